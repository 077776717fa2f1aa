#pragma once
// The event-loop side of a socket: readiness watch and the lookup context.
// Private to the socket's own source files.

#include "platform/WSocket.h"

#include <QObject>

#include <cstdint>
#include <memory>

// Every socket of the thread is watched through one epoll set, and the loop
// watches that set as one descriptor: a pass of the loop then costs the
// same however many connections lie idle, and a socket needs no notifier
// objects of its own. Readiness is level-triggered, as with a notifier.
class TWSocket::TNotifiers {
public:
    explicit TNotifiers(TWSocket& AOwner) : Owner(AOwner) {}
    ~TNotifiers() { Release(); }
    TNotifiers(const TNotifiers&) = delete;
    TNotifiers& operator=(const TNotifiers&) = delete;

    // Starts watching Handle for reading (writing off).
    void Watch(int Handle);
    void Release();
    // The handle is about to be closed, which takes it out of the set.
    void Forget();
    void SetRead(bool Enabled);
    void SetWrite(bool Enabled);
    // Lookups in flight die with it.
    QObject* LookupContext();

private:
    struct TSet;
    void Apply();

    TWSocket& Owner;
    std::uint64_t FId = 0; // 0 while nothing is watched
    int FHandle = -1;
    bool FRead = false;
    bool FWrite = false;
    std::uint32_t FInSet = 0; // the events the set holds for the handle, 0 when absent
    std::unique_ptr<QObject> FLookupContext;
};

// Runs a handler of this socket: counts it on the stack, and gives what
// escapes it to the background-exception handling.
template <typename F>
void TWSocket::Guarded(F&& Body)
{
    ++FHandlerDepth;
    try {
        Body();
    } catch (const std::exception& E) {
        HandleBackgroundException(E);
    }
    LeaveHandler();
}

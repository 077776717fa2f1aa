#pragma once
// The event-loop side of a socket: readiness watch and the lookup context.
// Private to the socket's own source files.

#include "platform/HandleWatch.h"
#include "platform/WSocket.h"

#include <QObject>

#include <memory>

class TWSocket::TNotifiers : public THandleWatch {
public:
    explicit TNotifiers(TWSocket& AOwner) : Owner(AOwner) {}

    // Lookups in flight die with it.
    QObject* LookupContext()
    {
        if (!FLookupContext)
            FLookupContext = std::make_unique<QObject>();
        return FLookupContext.get();
    }

protected:
    void Readable() override { Owner.HandleReadable(); }
    void Writable() override { Owner.HandleWritable(); }

private:
    TWSocket& Owner;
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

#pragma once
// The event-loop side of a socket: readiness watchers and the lookup context.
// Private to the socket's own source files.

#include "platform/WSocket.h"

#include <QObject>
#include <QSocketNotifier>

class TWSocket::TNotifiers {
public:
    ~TNotifiers() { Release(); }

    void Watch(int Handle, std::function<void()> OnReadable, std::function<void()> OnWritable)
    {
        Release();
        Read = new QSocketNotifier(Handle, QSocketNotifier::Read);
        Write = new QSocketNotifier(Handle, QSocketNotifier::Write);
        Write->setEnabled(false);
        QObject::connect(Read, &QSocketNotifier::activated, Read, [f = std::move(OnReadable)] { f(); });
        QObject::connect(Write, &QSocketNotifier::activated, Write, [f = std::move(OnWritable)] { f(); });
    }

    // A watcher may be released from inside its own signal: let the loop
    // delete it once the signal has returned.
    void Release()
    {
        for (QSocketNotifier** n : {&Read, &Write}) {
            if (*n) {
                (*n)->setEnabled(false);
                (*n)->disconnect();
                (*n)->deleteLater();
                *n = nullptr;
            }
        }
    }

    QSocketNotifier* Read = nullptr;
    QSocketNotifier* Write = nullptr;
    QObject LookupContext; // lookups in flight die with it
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

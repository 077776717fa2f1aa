/*
 * Routes SIGINT and SIGTERM to one shared handler through two listeners.
 */
#include "platform/loop/TerminationSignals.h"
#include "platform/loop/SignalEvents.h"

#include <csignal>

namespace {

std::function<void()> TerminationHandler;

void Terminate()
{
    std::function<void()> handler = TerminationHandler; // it may be replaced while it runs
    if (handler)
        handler();
}

} // namespace

void WatchTerminationSignals(std::function<void()> OnSignal)
{
    TerminationHandler = std::move(OnSignal);
    // Being static, the listeners are made on the first call only; later calls just swap the
    // handler.
    static const TSignalListener interrupt(SIGINT, Terminate);
    static const TSignalListener termination(SIGTERM, Terminate);
}

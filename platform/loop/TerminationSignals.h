#pragma once
// SIGINT and SIGTERM, taken from the signal context to the event loop.

#include <functional>

// From now on every SIGINT or SIGTERM calls OnSignal from the event loop
// instead of ending the process. A later call replaces OnSignal.
void WatchTerminationSignals(std::function<void()> OnSignal);

#pragma once
// How the loop runs an event handler, and how it ends. An exception that
// escapes a handler does not end the loop: it goes to the sink the
// application installs (until one is installed, its text goes to stderr),
// and the loop goes on.

#include <exception>
#include <functional>

using TExceptionSink = std::function<void(const std::exception& E)>;
void SetExceptionSink(TExceptionSink Sink);

// Runs Handler; an exception that leaves it is reported, and the caller goes on.
void CallHandler(const std::function<void()>& Handler);
void ReportException(const std::exception& E);

// Ends the loop, also one not yet started or one nested.
void EndLoop();
// Marks the loop ended without asking it to quit: it has returned already.
void MarkLoopEnded();
bool LoopEnded();

/*
 * Runs handlers behind a catch-all that hands failures to one replaceable sink, and keeps the flag
 * that tells whether the loop has ended.
 */
#include "platform/loop/HandlerCalls.h"

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

TExceptionSink& Sink()
{
    static TExceptionSink sink;
    return sink;
}

bool Ended = false;

} // namespace

void SetExceptionSink(TExceptionSink NewSink)
{
    Sink() = std::move(NewSink);
}

void ReportException(const std::exception& E)
{
    if (Sink()) {
        Sink()(E);
        return;
    }
    std::string line = std::string(E.what()) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void CallHandler(const std::function<void()>& Handler)
{
    try {
        Handler();
    } catch (const std::exception& E) {
        ReportException(E);
    } catch (...) {
        ReportException(std::runtime_error("Unknown exception"));
    }
}

void EndLoop()
{
    // The flag is needed besides exit(), which does nothing while no event loop is running: a loop
    // not yet started can still see it.
    Ended = true;
    QCoreApplication::exit(0);
}

void MarkLoopEnded()
{
    Ended = true;
}

bool LoopEnded()
{
    return Ended;
}

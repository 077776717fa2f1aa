/*
 * Carries signals into the event loop through a non-blocking pipe: the signal handler writes the
 * signal number as one byte, and the watch on the read end drains the pipe and notifies the
 * listeners of the numbers found. A listener opens the pipe before it has its signal caught, so
 * the handler has somewhere to write.
 */
#include "platform/loop/SignalEvents.h"

#include "platform/loop/DescriptorWatch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

int SignalPipe[2] = {-1, -1};
TDescriptorWatch* PipeWatch = nullptr; // as long as the pipe, which stays open
std::vector<TSignalListener*> Listeners;
std::set<int> CaughtSignals;

extern "C" void NoteSignal(int Signal)
{
    // write() may change errno, which the interrupted code could be about to read.
    int saved = errno;
    char byte = static_cast<char>(Signal);
    [[maybe_unused]] ssize_t ignored = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

// Signals that came together are one event for each of their listeners.
void TakeSignals()
{
    std::set<int> arrived;
    char bytes[64];
    ssize_t count;
    while ((count = ::read(SignalPipe[0], bytes, sizeof bytes)) > 0)
        arrived.insert(bytes, bytes + count);
    // A listener may come or go while another one runs.
    std::vector<TSignalListener*> listening = Listeners;
    // The copy may still hold a listener that an earlier one destroyed, so each pointer is looked
    // up in the current list before it is used.
    for (TSignalListener* listener : listening) {
        bool live = std::find(Listeners.begin(), Listeners.end(), listener) != Listeners.end();
        if (live && arrived.count(listener->Signal()))
            listener->Notify();
    }
}

void OpenSignalPipe()
{
    if (SignalPipe[0] >= 0 || ::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    PipeWatch = new TDescriptorWatch(SignalPipe[0], [] { TakeSignals(); });
}

void CatchSignal(int Signal)
{
    // Later listeners of the same signal find it in the set and share the handler already
    // installed, which stays after they go.
    if (!CaughtSignals.insert(Signal).second)
        return;
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(Signal, &action, nullptr);
}

} // namespace

TSignalListener::TSignalListener(int Signal, std::function<void()> OnSignal)
    : FSignal(Signal), FOnSignal(std::move(OnSignal))
{
    OpenSignalPipe();
    Listeners.push_back(this);
    CatchSignal(Signal);
}

TSignalListener::~TSignalListener()
{
    Listeners.erase(std::find(Listeners.begin(), Listeners.end(), this));
}

void TSignalListener::Notify() const
{
    if (FOnSignal)
        FOnSignal();
}

#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};
std::function<void()> SignalHandler;

extern "C" void NoteSignal(int)
{
    int saved = errno;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(SignalPipe[1], &byte, 1);
    errno = saved;
}

void TakeSignals()
{
    char bytes[64];
    while (::read(SignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    std::function<void()> handler = SignalHandler; // it may be replaced while it runs
    if (handler)
        handler();
}

} // namespace

void WatchTerminationSignals(std::function<void()> OnSignal)
{
    SignalHandler = std::move(OnSignal);
    if (SignalPipe[0] >= 0)
        return;
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] { TakeSignals(); });
    struct sigaction action {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

#include "platform/loop/Messages.h"

#include "platform/loop/Exception.h"
#include "platform/loop/HandleWatch.h"
#include "platform/loop/HandlerCalls.h"
#include "platform/loop/Timer.h"

#include <QCoreApplication>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <unordered_map>

void DispatchPostedMessage(HWND Wnd, TMessage& Msg);

namespace {

class TMessageHub;
TMessageHub& Hub();

struct TQueuedMessage {
    HWND Wnd;
    TMessage Msg;
    std::uint64_t Serial;
};

// Messages wait in a queue of their own, which is one more descriptor in the
// loop's watch set: it stays readable while messages wait, and the messages
// due run at the end of every pass, after the ready sockets. A message and
// the socket event that caused it are then handled in one pass, and posting
// costs a system call only when it wakes an idle queue.
class TMessageHub : public THandleWatch {
public:
    std::unordered_map<HWND, TMessageWindow*> Windows;
    HWND NextHandle = 1;

    void Enqueue(HWND Wnd, const TMessage& Msg)
    {
        FQueue.push_back({Wnd, Msg, FNextSerial++});
        Signal();
    }

    // Runs the messages queued before this call; those they post wait for
    // the next pass, so that the loop serves every socket in between. A
    // nested pump in one of them runs the rest.
    void RunDue()
    {
        const std::uint64_t due = FNextSerial;
        while (!FQueue.empty() && FQueue.front().Serial < due) {
            TQueuedMessage next = FQueue.front();
            FQueue.pop_front();
            DispatchPostedMessage(next.Wnd, next.Msg);
        }
        if (FQueue.empty() && FSignalled) {
            std::uint64_t count = 0;
            FSignalled = false;
            // A counter at 0 already fails the read, and leaves nothing to drain.
            [[maybe_unused]] const ssize_t drained = ::read(FWake, &count, sizeof count);
        }
    }

protected:
    void Readable() override {} // the end of the pass runs the messages
    void Writable() override {}

private:
    void Signal()
    {
        if (FSignalled)
            return;
        if (FWake < 0) {
            FWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            if (FWake < 0)
                throw Exception(std::string("eventfd: ") + std::strerror(errno));
            Watch(FWake);
            AtEndOfEachPass([] { Hub().RunDue(); });
        }
        const std::uint64_t one = 1;
        FSignalled = ::write(FWake, &one, sizeof one) == sizeof one;
    }

    std::deque<TQueuedMessage> FQueue;
    std::uint64_t FNextSerial = 0;
    int FWake = -1;
    bool FSignalled = false;
};

TMessageHub& Hub()
{
    static TMessageHub* hub = new TMessageHub; // lives as long as the thread's loop
    return *hub;
}

} // namespace

void DispatchPostedMessage(HWND Wnd, TMessage& Msg)
{
    auto it = Hub().Windows.find(Wnd);
    if (it == Hub().Windows.end())
        return;
    TMessageWindow::TWndProc proc = it->second->FWndProc; // the window may go while it runs
    try {
        proc(Msg);
    } catch (const std::exception& E) {
        ReportException(E);
    }
}

TMessageWindow::TMessageWindow(TWndProc AWndProc) : FWndProc(std::move(AWndProc)), FHandle(Hub().NextHandle++)
{
    Hub().Windows.emplace(FHandle, this);
}

TMessageWindow::~TMessageWindow()
{
    Hub().Windows.erase(FHandle);
}

bool WindowExists(HWND Wnd)
{
    return Hub().Windows.count(Wnd) > 0;
}

bool PostMessage(HWND Wnd, unsigned Msg, WPARAM WParam, LPARAM LParam)
{
    if (!Hub().Windows.count(Wnd))
        return false;
    TMessage message;
    message.Msg = Msg;
    message.WParam = WParam;
    message.LParam = LParam;
    Hub().Enqueue(Wnd, message);
    return true;
}

void ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitMessage(int TimeoutMs)
{
    TLoopTimer deadline([] {});
    deadline.Start(TimeoutMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::int64_t GetTickCount64()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

#include "platform/Messages.h"
#include "platform/Application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <unordered_map>

void DispatchPostedMessage(HWND Wnd, TMessage& Msg);

namespace {

const QEvent::Type DrainMessagesEvent = static_cast<QEvent::Type>(QEvent::User + 1);

struct TQueuedMessage {
    HWND Wnd;
    TMessage Msg;
};

// Messages wait in a queue of their own; the loop is told once per batch,
// not once per message, which spares an event allocation and a wake-up for
// each of the several messages every request posts.
class TMessageHub : public QObject {
public:
    std::unordered_map<HWND, TMessageWindow*> Windows;
    HWND NextHandle = 1;
    std::deque<TQueuedMessage> Queue;
    bool DrainPosted = false;

    void Enqueue(HWND Wnd, const TMessage& Msg)
    {
        Queue.push_back({Wnd, Msg});
        RequestDrain();
    }

protected:
    // Runs the messages queued before this pass; those they post wait for
    // the next pass, so that the loop serves every socket in between.
    void customEvent(QEvent* Event) override
    {
        if (Event->type() != DrainMessagesEvent)
            return;
        DrainPosted = false;
        for (std::size_t due = Queue.size(); due > 0 && !Queue.empty(); --due) {
            TQueuedMessage next = Queue.front();
            Queue.pop_front();
            if (!Queue.empty())
                RequestDrain(); // a nested pump in this handler runs the rest
            DispatchPostedMessage(next.Wnd, next.Msg);
        }
    }

private:
    void RequestDrain()
    {
        if (DrainPosted)
            return;
        DrainPosted = true;
        QCoreApplication::postEvent(this, new QEvent(DrainMessagesEvent));
    }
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
        Application->HandleException(E);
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
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(TimeoutMs < 0 ? 0 : TimeoutMs);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

std::int64_t GetTickCount64()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

#include "platform/Messages.h"
#include "platform/Application.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <unordered_map>

void DispatchPostedMessage(HWND Wnd, TMessage& Msg);

namespace {

const QEvent::Type PostedMessageEvent = static_cast<QEvent::Type>(QEvent::User + 1);

class TPostedMessage : public QEvent {
public:
    TPostedMessage(HWND AWnd, const TMessage& AMsg) : QEvent(PostedMessageEvent), Wnd(AWnd), Msg(AMsg) {}
    HWND Wnd;
    TMessage Msg;
};

class TMessageHub : public QObject {
public:
    std::unordered_map<HWND, TMessageWindow*> Windows;
    HWND NextHandle = 1;

protected:
    void customEvent(QEvent* Event) override
    {
        if (Event->type() != PostedMessageEvent)
            return;
        auto* posted = static_cast<TPostedMessage*>(Event);
        DispatchPostedMessage(posted->Wnd, posted->Msg);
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
    QCoreApplication::postEvent(&Hub(), new TPostedMessage(Wnd, message));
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

#pragma once
// Hidden windows and posted messages over the one event loop of the thread.
// A message posted to a window that no longer exists is dropped.

#include <cstdint>
#include <functional>

using HWND = std::uint64_t; // never reused, so stale messages find nothing
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

constexpr unsigned WM_USER = 0x0400;

struct TMessage {
    unsigned Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LPARAM Result = 0;
};

class TMessageWindow {
public:
    using TWndProc = std::function<void(TMessage&)>;

    explicit TMessageWindow(TWndProc AWndProc);
    ~TMessageWindow();
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    HWND Handle() const { return FHandle; }

private:
    friend void DispatchPostedMessage(HWND, TMessage&);
    TWndProc FWndProc;
    HWND FHandle;
};

// True while the window exists.
bool WindowExists(HWND Wnd);

// Queues a message for Wnd; false when no such window exists.
bool PostMessage(HWND Wnd, unsigned Msg, WPARAM WParam, LPARAM LParam);

// Runs every event that is pending now, then returns.
void ProcessMessages();

// Waits until at least one event has been handled or TimeoutMs has passed,
// without spinning; handles what arrives.
void WaitMessage(int TimeoutMs);

// Milliseconds from a monotonic clock.
std::int64_t GetTickCount64();

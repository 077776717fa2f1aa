#pragma once
// The loop's one way to wait for a time. TLoopTimer is one wait: its handler
// runs once from the loop (nested pumps included), a span after the last
// Start. TTimer is the window toolkit's periodic timer component, built on it.

#include "platform/loop/Component.h"

#include <functional>
#include <memory>

class TLoopTimer {
public:
    explicit TLoopTimer(std::function<void()> OnDue);
    // May be destroyed by its own handler.
    ~TLoopTimer();
    TLoopTimer(const TLoopTimer&) = delete;
    TLoopTimer& operator=(const TLoopTimer&) = delete;

    // Milliseconds from now; 0 is the loop's next turn. A running wait starts anew.
    void Start(int Ms);
    void Stop();
    // False again from the moment its handler is called.
    bool Active() const;

private:
    class TTicker;
    TTicker* FTicker; // goes when this does, or after its handler when that destroyed this
};

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner = nullptr);
    ~TTimer() override;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    // Milliseconds between ticks; a running timer starts its period anew.
    int Interval() const { return FInterval; }
    void SetInterval(int Value);

    TNotifyEvent OnTimer;

protected:
    virtual void Timer();

private:
    void Update();

    TLoopTimer FTicker;
    bool FEnabled = true;
    int FInterval = 1000;
};

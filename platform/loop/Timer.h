#pragma once
// TTimer: a periodic timer on the thread's event loop, the window toolkit's
// timer component. Ticks run from the loop, nested pumps included.

#include "platform/loop/Component.h"

#include <memory>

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
    class TTicker;

    void Update();

    std::unique_ptr<TTicker> FTicker;
    bool FEnabled = true;
    int FInterval = 1000;
};

#include "platform/loop/Timer.h"

#include <QTimer>

class TLoopTimer::TTicker : public QTimer {
public:
    explicit TTicker(std::function<void()> AOnDue) : OnDue(std::move(AOnDue))
    {
        setSingleShot(true);
        connect(this, &QTimer::timeout, [this] { Due(); });
    }

    // The handler and its captures must outlive its call, also when the
    // handler destroys the timer that called it.
    void Due()
    {
        Calling = true;
        OnDue();
        Calling = false;
        if (Orphaned)
            deleteLater();
    }

    std::function<void()> OnDue;
    bool Calling = false;
    bool Orphaned = false;
};

TLoopTimer::TLoopTimer(std::function<void()> OnDue) : FTicker(new TTicker(std::move(OnDue))) {}

TLoopTimer::~TLoopTimer()
{
    FTicker->stop();
    if (FTicker->Calling)
        FTicker->Orphaned = true;
    else
        delete FTicker;
}

void TLoopTimer::Start(int Ms)
{
    FTicker->start(Ms < 0 ? 0 : Ms);
}

void TLoopTimer::Stop()
{
    FTicker->stop();
}

bool TLoopTimer::Active() const
{
    return FTicker->isActive();
}

// Qt fires no timer again while that timer's own handler runs, as in a
// pump nested inside it: each tick first starts the next period afresh, so
// that ticks go on inside a handler that pumps.
TTimer::TTimer(TComponent* AOwner)
    : TComponent(AOwner), FTicker([this] {
          FTicker.Start(FInterval);
          Timer();
      })
{
    Update();
}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    Update();
}

void TTimer::SetInterval(int Value)
{
    if (Value == FInterval)
        return;
    FInterval = Value;
    Update();
}

void TTimer::Timer()
{
    Fire(OnTimer, this);
}

// Like the toolkit's timer, a zero interval never ticks.
void TTimer::Update()
{
    FTicker.Stop();
    if (FEnabled && FInterval > 0)
        FTicker.Start(FInterval);
}

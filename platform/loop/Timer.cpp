#include "platform/loop/Timer.h"

#include <QTimer>

// Qt fires no timer again while that timer's own handler runs, as in a
// pump nested inside it: each tick first starts the next period afresh, so
// that ticks go on inside a handler that pumps.
class TTimer::TTicker : public QTimer {
public:
    explicit TTicker(TTimer* ATimer)
    {
        connect(this, &QTimer::timeout, [this, ATimer] {
            start();
            ATimer->Timer();
        });
    }
};

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner), FTicker(std::make_unique<TTicker>(this))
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
    FTicker->stop();
    if (FEnabled && FInterval > 0)
        FTicker->start(FInterval);
}

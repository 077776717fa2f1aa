/*
 * Runs a repeating timer on the pumped loop and counts its ticks, first with a handler that pumps
 * the loop itself, then with one that switches the timer off.
 */
#include "platform/loop/Timer.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

TEST(Timer, TicksGoOnInsideAHandlerThatPumps)
{
    TTimer timer;
    timer.SetInterval(20);
    int ticks = 0;
    int nested = 0;
    bool pumping = false;
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        // Ticks that come while tick 1 still pumps end here, so the pumping never nests deeper.
        if (pumping) {
            ++nested;
            return;
        }
        if (ticks == 1) {
            pumping = true;
            PumpUntil([&] { return nested >= 3; }, 2000);
            pumping = false;
        }
    };
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 5; }, 5000));
    EXPECT_GE(nested, 3) << "no tick came while the first one pumped";

    // Switched off inside a tick, it stays off.
    timer.OnTimer = [&](TObject*) {
        ++ticks;
        timer.SetEnabled(false);
    };
    const int before = ticks;
    PumpFor(200);
    EXPECT_EQ(ticks, before + 1);
}

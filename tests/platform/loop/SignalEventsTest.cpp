/*
 * Raises real signals in the test's own process and pumps the loop until the expected callbacks
 * have run. A listener subscribes when it is constructed and must hear nothing once it is
 * destroyed, even when another listener's callback destroys it.
 */
#include "platform/loop/SignalEvents.h"
#include "tests/support/Pump.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

TEST(SignalEvents, EverySignalListenerHearsItFromTheLoopAndOnlyItsOwnSignal)
{
    int first = 0;
    int second = 0;
    int other = 0;
    TSignalListener hangup1(SIGHUP, [&] { ++first; });
    auto hangup2 = std::make_unique<TSignalListener>(SIGHUP, [&] { ++second; });
    TSignalListener user(SIGUSR1, [&] { ++other; });

    ::raise(SIGHUP);
    EXPECT_EQ(first, 0) << "a listener runs from the loop, never in the signal context";
    ASSERT_TRUE(PumpUntil([&] { return first == 1 && second == 1; }));
    // The wait above ends as soon as both counts are reached, so this gives a wrongly delivered
    // call time to show.
    PumpFor(50);
    EXPECT_EQ(other, 0);

    hangup2.reset();
    ::raise(SIGHUP);
    ::raise(SIGUSR1);
    ASSERT_TRUE(PumpUntil([&] { return first == 2 && other == 1; }));
    PumpFor(50);
    EXPECT_EQ(second, 1) << "a listener that has gone hears nothing";
}

TEST(SignalEvents, AListenerMayEndAnotherWhileItRuns)
{
    std::unique_ptr<TSignalListener> later;
    int laterCalls = 0;
    // Constructed first and expected to be called first: it destroys the other listener before
    // that one's turn, so laterCalls stays 0.
    TSignalListener ender(SIGUSR2, [&] { later.reset(); });
    later = std::make_unique<TSignalListener>(SIGUSR2, [&] { ++laterCalls; });
    ::raise(SIGUSR2);
    ASSERT_TRUE(PumpUntil([&] { return !later; }));
    PumpFor(50);
    EXPECT_EQ(laterCalls, 0);
}

} // namespace

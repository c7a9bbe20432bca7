/*
 * Checks the event queue of sim::Clock: events run in time order and, at one instant, in the order
 * they were scheduled; advanceTo runs everything due up to and including its target; cancel
 * ignores unknown or spent ids; runNext runs a single event and moves time to it; and time never
 * moves backwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/clock.hpp"

using sim::Clock;

TEST(Clock, RunsEventsInTimeOrderAndSameInstantInScheduleOrder)
{
    Clock c;
    std::string order;
    c.schedule(300, [&] { order += 'c'; });
    c.schedule(100, [&] { order += 'a'; });
    c.schedule(200, [&] { order += 'b'; });
    c.schedule(200, [&] { order += 'B'; });
    // Runs the event at 100 and both at 200, leaving the one at 300.
    c.advanceTo(250);
    EXPECT_EQ(order, "abB");
    EXPECT_EQ(c.now(), 250u);
    EXPECT_EQ(c.nextEventTime(), 300u);
    c.advanceTo(1000);
    EXPECT_EQ(order, "abBc");
    EXPECT_FALSE(c.hasEvents());
    EXPECT_EQ(c.nextEventTime(), sim::kNever);
}

TEST(Clock, CancelRemovesOnlyThatEventAndIgnoresStaleIds)
{
    Clock c;
    int fired = 0;
    const auto a = c.schedule(10, [&] { fired += 1; });
    c.schedule(10, [&] { fired += 10; });
    c.cancel(a);
    c.cancel(a);     // already cancelled
    c.cancel(12345); // never existed
    EXPECT_FALSE(c.pending(a));
    c.advanceTo(10);
    // Only the event that was not cancelled ran.
    EXPECT_EQ(fired, 10);
}

TEST(Clock, EventsScheduledFromEventsAndInThePastRunAtOrAfterNow)
{
    Clock c;
    std::string order;
    c.schedule(50, [&] {
        order += 'x';
        c.schedule(10, [&] { order += 'y'; }); // in the past: runs at now
        // Due at 55, after the 54 target, so it waits for runNext.
        c.scheduleIn(5, [&] { order += 'z'; });
    });
    c.advanceTo(54);
    EXPECT_EQ(order, "xy");
    EXPECT_TRUE(c.runNext());
    EXPECT_EQ(order, "xyz");
    EXPECT_EQ(c.now(), 55u);
    EXPECT_FALSE(c.runNext());
    c.advanceTo(10); // never backwards
    EXPECT_EQ(c.now(), 55u);
}

// Timers: tick conversion, restart, saturation, next expiry and the order in
// which expired timers are handed to the dispatcher. Builds for the host and
// for the emulated Cortex-M4F.
#include <gtest/gtest.h>

#include "wsf_test_support.hpp"

using namespace wsftest;

namespace
{

// Shared by all cases and rebuilt in SetUp. Each has handler 0 and its own message event 0xA0 +
// index, so a serviced timer can be told apart by its event.
wsfTimer_t timers[4];

class WsfTimer : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        resetAll();
        for (unsigned i = 0; i < 4; i++)
        {
            timers[i] = wsfTimer_t{};
            timers[i].handlerId = 0;
            timers[i].msg.event = static_cast<uint8_t>(0xA0 + i);
        }
    }
    void TearDown() override { resetAll(); }

    // Lets a case ignore the running flag; the local flag starts as FALSE before the call.
    static wsfTimerTicks_t next(bool_t *running = nullptr)
    {
        bool_t r = FALSE;
        wsfTimerTicks_t t = WsfTimerNextExpiration(&r);
        if (running != nullptr)
        {
            *running = r;
        }
        return t;
    }
};

} // namespace

TEST_F(WsfTimer, MillisecondsTruncateToTicksButNeverToZero)
{
    struct Case
    {
        wsfTimerTicks_t ms;
        wsfTimerTicks_t ticks;
    };
    // Ticks are milliseconds / 10 rounded down, and raised to 1 when that gives 0. So 25 ms gives
    // 2, 5 ms gives 1, and 0xFFFFFFFF ms gives 429496729 with no overflow.
    static const Case cases[] = {
        {1, 1},  {5, 1},      {9, 1},
        {10, 1}, {19, 1},     {20, 2},
        {25, 2}, {1000, 100}, {0xFFFFFFFFu, 429496729u},
    };
    for (const Case &c : cases)
    {
        WsfTimerStartMs(&timers[0], c.ms);
        bool_t running = FALSE;
        EXPECT_EQ(c.ticks, next(&running)) << c.ms << " ms";
        EXPECT_TRUE(running) << c.ms << " ms";
        EXPECT_EQ(c.ticks, timers[0].ticks) << c.ms << " ms";
        EXPECT_TRUE(timers[0].isStarted);
    }
}

TEST_F(WsfTimer, SecondsAreHundredTicksAndSaturate)
{
    struct Case
    {
        wsfTimerTicks_t sec;
        wsfTimerTicks_t ticks;
    };
    // Seconds multiply by 100 and clamp. 42949672 s gives 4294967200, the largest exact product.
    // 42949673 s would need 4294967300, so it stops at 0xFFFFFFFF.
    static const Case cases[] = {
        {1, 100},
        {2, 200},
        {42949672u, 4294967200u},
        {42949673u, 0xFFFFFFFFu},
        {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Case &c : cases)
    {
        WsfTimerStartSec(&timers[0], c.sec);
        EXPECT_EQ(c.ticks, next()) << c.sec << " s";
    }
}

TEST_F(WsfTimer, ASubTickTimerKeepsTheShellsWakeUpArmed)
{
    // The shell sleeps for the next expiry, or its longest wait when that is
    // 0. A 5 ms timer must not look like "no timer".
    WsfTimerStartMs(&timers[0], 5);
    bool_t running = FALSE;
    EXPECT_EQ(1u, next(&running));
    EXPECT_TRUE(running);
    // A single tick expires the 5 ms timer, because its start was rounded up to 1 tick.
    WsfTimerUpdate(1);
    EXPECT_EQ(&timers[0], WsfTimerServiceExpired(0));
}

TEST_F(WsfTimer, ZeroTimeExpiresAtOnce)
{
    WsfTimerStartMs(&timers[0], 0);
    // A zero start posts the timer event at once, with no WsfTimerUpdate.
    EXPECT_EQ(WSF_TIMER_EVENT, wsfOs.task.taskEventMask);
    EXPECT_EQ(&timers[0], WsfTimerServiceExpired(0));
    EXPECT_FALSE(timers[0].isStarted);

    WsfTimerStartSec(&timers[1], 0);
    EXPECT_EQ(&timers[1], WsfTimerServiceExpired(0));
}

TEST_F(WsfTimer, NextExpiryIsTheSoonestRunningTimer)
{
    bool_t running = TRUE;
    EXPECT_EQ(0u, next(&running));
    EXPECT_FALSE(running);

    WsfTimerStartMs(&timers[0], 300);
    WsfTimerStartMs(&timers[1], 100);
    WsfTimerStartMs(&timers[2], 200);
    // With 300, 100 and 200 ms running, the soonest is 100 ms, which is 10 ticks.
    EXPECT_EQ(10u, next(&running));
    EXPECT_TRUE(running);

    WsfTimerUpdate(4);
    EXPECT_EQ(6u, next());
    WsfTimerStop(&timers[1]);
    EXPECT_FALSE(timers[1].isStarted);
    // After 4 ticks, timers[0] has 30 - 4 = 26 left and timers[2] has 20 - 4 = 16. With timers[1]
    // stopped, the soonest is 16.
    EXPECT_EQ(16u, next());
    WsfTimerStop(&timers[1]); // stopping a stopped timer changes nothing
    EXPECT_EQ(16u, next());
    WsfTimerStop(&timers[2]);
    WsfTimerStop(&timers[0]);
    EXPECT_EQ(0u, next(&running));
    EXPECT_FALSE(running);

    // A NULL flag is allowed.
    WsfTimerStartMs(&timers[3], 70);
    EXPECT_EQ(7u, WsfTimerNextExpiration(nullptr));
}

TEST_F(WsfTimer, StartingARunningTimerRestartsIt)
{
    WsfTimerStartMs(&timers[0], 500);
    WsfTimerStartMs(&timers[1], 200);
    WsfTimerUpdate(10);
    WsfTimerStartMs(&timers[0], 50); // now sooner than timers[1]
    // After 10 ticks, timers[1] has 20 - 10 = 10 left. Restarting timers[0] at 5 ticks replaces
    // its remaining 40. Restarting it at 500 ticks makes timers[1] the soonest again at 10.
    EXPECT_EQ(5u, next());
    WsfTimerStartMs(&timers[0], 5000);
    EXPECT_EQ(10u, next());

    // Restarting an expired timer before it was serviced takes it back.
    WsfTimerUpdate(10);
    // The update above brought timers[1] to 0. Restarting it at 3 ticks keeps it out of the
    // expired set until 3 more ticks pass.
    WsfTimerStartMs(&timers[1], 30);
    EXPECT_EQ(nullptr, WsfTimerServiceExpired(0));
    WsfTimerUpdate(3);
    EXPECT_EQ(&timers[1], WsfTimerServiceExpired(0));
    EXPECT_EQ(nullptr, WsfTimerServiceExpired(0)); // each timer once
    // timers[0] was restarted at 500 ticks and has seen 10 + 3 ticks since: 500 - 13 = 487.
    EXPECT_EQ(487u, next());
}

TEST_F(WsfTimer, UpdateSaturatesAtZeroAndPostsOnlyWhenATimerRunsOut)
{
    WsfTimerStartMs(&timers[0], 30);
    WsfTimerStartSec(&timers[1], 0xFFFFFFFFu);

    WsfTimerUpdate(2);
    // Neither timer reached zero after 2 ticks, so nothing is posted; timers[0] went from 3 ticks
    // to 1.
    EXPECT_EQ(0, wsfOs.task.taskEventMask);
    EXPECT_EQ(1u, timers[0].ticks);
    // The seconds timer started clamped at 0xFFFFFFFF and counts down like any other: minus 2
    // gives 0xFFFFFFFD.
    EXPECT_EQ(0xFFFFFFFDu, timers[1].ticks);

    WsfTimerUpdate(1000);
    EXPECT_EQ(0u, timers[0].ticks); // not wrapped to a huge value
    EXPECT_EQ(0xFFFFFFFDu - 1000u, timers[1].ticks);
    EXPECT_EQ(WSF_TIMER_EVENT, wsfOs.task.taskEventMask);
    EXPECT_EQ(&timers[0], WsfTimerServiceExpired(0));
    EXPECT_EQ(nullptr, WsfTimerServiceExpired(0));
}

TEST_F(WsfTimer, ExpiredTimersComeOutSoonestFirstAndInStartOrderWhenEqual)
{
    WsfTimerStartMs(&timers[0], 50);
    WsfTimerStartMs(&timers[1], 20);
    WsfTimerStartMs(&timers[2], 50);
    WsfTimerStartMs(&timers[3], 90);
    WsfTimerUpdate(5);

    // After 5 ticks, timers[1] (2 ticks) ran out first. Then come timers[0] and timers[2] (5 ticks
    // each) in start order. timers[3] (9 ticks) keeps running with 4 left.
    static const unsigned order[] = {1, 0, 2};
    for (unsigned i : order)
    {
        wsfTimer_t *t = WsfTimerServiceExpired(0);
        ASSERT_EQ(&timers[i], t);
        EXPECT_FALSE(t->isStarted);
        EXPECT_EQ(0u, t->ticks);
        EXPECT_EQ(0xA0 + i, t->msg.event);
    }
    EXPECT_EQ(nullptr, WsfTimerServiceExpired(0));
    bool_t running = FALSE;
    EXPECT_EQ(4u, next(&running));
    EXPECT_TRUE(running);
}

TEST_F(WsfTimer, InitForgetsEveryTimer)
{
    WsfTimerStartMs(&timers[0], 10);
    // Init drops the running timer before it expires, so 5 later ticks expire nothing.
    WsfTimerInit();
    bool_t running = TRUE;
    EXPECT_EQ(0u, next(&running));
    EXPECT_FALSE(running);
    WsfTimerUpdate(5);
    EXPECT_EQ(nullptr, WsfTimerServiceExpired(0));
}

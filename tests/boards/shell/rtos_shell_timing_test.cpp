// The RTOS shell's scheduler time on the kernel's host port (Orvane3 chip):
// update_scheduler_timers on the kernel's tick count, set_next_wakeup with
// the one-shot "WSF Timer", and the radio task's loop sleeping on its event
// group. A test task stands in for the radio task: it makes the event group
// and the scheduler's timer service as the shell's set-up and bring-up do.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "firmware_state.hpp"
#include "mv_rtos_shell.h"
#include "rtos_test_support.hpp"
#include "wsf_timer.h"

using rtos_test::kTickNs;
using rtos_test::RtosBoard;

namespace
{

constexpr UBaseType_t kRadioPriority = MV_RTOS_SHELL_TASK_PRIORITY;

struct Delivery
{
    wsfEventMask_t event;
    bool timer;
    TickType_t tick;
};
std::vector<Delivery> g_deliveries;
wsfTimer_t g_timer;
wsfHandlerId_t g_handlerId;

void handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    g_deliveries.push_back({event, pMsg == &g_timer.msg, xTaskGetTickCount()});
}

// What the shell does before the radio task's loop: the event group handed
// to the scheduler, "WSF Timer" and the scheduler's timers, a handler.
void radioSetUp()
{
    xRadioEventHandle = xEventGroupCreate();
    wsfOsSetEventObject(xRadioEventHandle);
    scheduler_timer_init();
    WsfTimerInit();
    g_handlerId = WsfOsSetNextHandler(handler);
    g_timer.handlerId = g_handlerId;
}

// The scheduler timer started for `ticks` scheduler ticks.
void startTimerTicks(wsfTimerTicks_t ticks)
{
    WsfTimerStartMs(&g_timer, ticks * WSF_MS_PER_TICK);
}

wsfTimerTicks_t remaining()
{
    bool_t running = FALSE;
    return WsfTimerNextExpiration(&running);
}

class RtosShellTiming : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testsupport::resetFirmwareState();
        g_deliveries.clear();
        g_timer = wsfTimer_t{};
    }
    void TearDown() override { testsupport::resetFirmwareState(); }

    // Runs `body` in a task at the radio task's priority, after radioSetUp().
    sim::Outcome run(RtosBoard &rb, sim::Time duration, std::function<void()> body)
    {
        rb.task("RadioTask", kRadioPriority,
                [body = std::move(body)]
                {
                    radioSetUp();
                    body();
                    vTaskSuspend(nullptr);
                });
        return rb.runFor(duration);
    }
};

TEST_F(RtosShellTiming, ElapsedTicksBecomeSchedulerTicksAndTheRestCarries)
{
    // The Part's cases: a tick count that wraps between two updates, 19
    // ticks that pass one scheduler tick and keep 9, and the time the radio
    // took to boot, which timers started at the bring-up must not lose.
    struct Case
    {
        const char *what;
        TickType_t initialTickCount;
        TickType_t delayBeforeInit;
        std::vector<TickType_t> delays; // kernel ticks before each update
        std::vector<wsfTimerTicks_t> remainingAfter;
    };
    const Case cases[] = {
        {"the tick count wraps between two updates", 0xFFFFFFF0u, 0, {30}, {7}},
        {"19 ticks: one scheduler tick, 9 carried", 0, 0, {19, 1}, {9, 8}},
        {"9 ticks, then 9 more", 0, 0, {9, 9}, {10, 9}},
        {"the boot's ticks before the bring-up", 0, 700, {0, 10}, {10, 9}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::resetFirmwareState();
        RtosBoard rb(c.initialTickCount);
        TickType_t start = 0;
        std::vector<wsfTimerTicks_t> seen;
        std::vector<uint32_t> lastTimes;
        rb.task("RadioTask", kRadioPriority,
                [&]
                {
                    vTaskDelay(c.delayBeforeInit);
                    radioSetUp();
                    start = g_ui32LastTime;
                    startTimerTicks(10);
                    for (TickType_t delay : c.delays)
                    {
                        vTaskDelay(delay);
                        update_scheduler_timers();
                        seen.push_back(remaining());
                        lastTimes.push_back(g_ui32LastTime - start);
                    }
                    vTaskSuspend(nullptr);
                });
        ASSERT_EQ(rb.runFor(2 * sim::kNsPerSec), sim::Outcome::Deadline);
        EXPECT_EQ(seen, c.remainingAfter);
        // The last update is where scheduler time stands: whole scheduler ticks
        // after the start, wherever the tick count wrapped.
        ASSERT_FALSE(lastTimes.empty());
        EXPECT_EQ(lastTimes.back(), (10u - c.remainingAfter.back()) * 10u);
        if (c.initialTickCount != 0)
        {
            EXPECT_LT(g_ui32LastTime, start) << "the tick count wrapped";
        }
    }
}

TEST_F(RtosShellTiming, WithNoSchedulerTimerTheRadioTaskSleepsUntilAPosting)
{
    RtosBoard rb;
    rtos_test::hooks().onTestIrq = [] { WsfSetEvent(g_handlerId, 0x04); };
    const sim::Time postAt = 800 * kTickNs + kTickNs / 2;
    rb.testIrqAt(postAt);
    ASSERT_EQ(run(rb, 1000 * kTickNs, [] { mv_rtos_shell_loop(); }), sim::Outcome::Deadline);

    // "WSF Timer" never started: no command reached it.
    EXPECT_EQ(xTimerIsTimerActive(xWsfTimer), pdFALSE);
    EXPECT_EQ(xTimerGetPeriod(xWsfTimer), MV_RTOS_SHELL_TIMER_INITIAL_PERIOD);
    // One wake-up, for the posting: the handler runs once, in the tick of the
    // interrupt.
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_EQ(g_deliveries[0].event, 0x04);
    EXPECT_EQ(g_deliveries[0].tick, 800u);
    // Until then the core slept in one stretch: the idle task's first sleep
    // lasted until the interrupt.
    ASSERT_GE(rtos_test::hooks().sleeps.size(), 1u);
    EXPECT_GT(rtos_test::hooks().sleeps[0], 800u);
}

TEST_F(RtosShellTiming, ANextExpiryOfThreeTicksWakesTheRadioTaskThirtyKernelTicksLater)
{
    RtosBoard rb;
    uint32_t start = 0;
    ASSERT_EQ(run(rb, 200 * kTickNs,
                  [&]
                  {
                      startTimerTicks(3);
                      start = g_ui32LastTime;
                      mv_rtos_shell_loop();
                  }),
              sim::Outcome::Deadline);
    EXPECT_EQ(xTimerGetPeriod(xWsfTimer), 30u);
    ASSERT_EQ(g_deliveries.size(), 1u);
    EXPECT_TRUE(g_deliveries[0].timer);
    EXPECT_EQ(g_deliveries[0].tick - start, 30u);
    // A one-shot: with no scheduler timer left it is not started again.
    EXPECT_EQ(xTimerIsTimerActive(xWsfTimer), pdFALSE);
}

TEST_F(RtosShellTiming, ThePeriodIsTenKernelTicksAnExpiryTickUpToTheKernelsLongest)
{
    // The scheduler ticks to the next expiry and the period "WSF Timer" gets.
    // Ticks x 10000 / 1000 in 32 bits would give 2 for the second case and
    // 0, which the kernel refuses, for the third.
    struct Case
    {
        wsfTimerTicks_t ms;  // the timer started with ms...
        wsfTimerTicks_t sec; // ...or with seconds
        TickType_t period;
    };
    const Case cases[] = {
        {30, 0, 30},
        {4294970, 0, 4294970},
        {17179870, 0, 17179870},
        {4294967290u, 0, 4294967290u},
        {0, 4294968, portMAX_DELAY},
        {0, 42949672, portMAX_DELAY},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.ms != 0 ? c.ms : c.sec);
        testsupport::resetFirmwareState();
        RtosBoard rb;
        TickType_t period = 0;
        ASSERT_EQ(run(rb, 10 * kTickNs,
                      [&]
                      {
                          if (c.ms != 0)
                          {
                              WsfTimerStartMs(&g_timer, c.ms);
                          }
                          else
                          {
                              WsfTimerStartSec(&g_timer, c.sec);
                          }
                          set_next_wakeup();
                          // The timer service task runs first: the command is
                          // done.
                          period = xTimerGetPeriod(xWsfTimer);
                      }),
                  sim::Outcome::Deadline);
        EXPECT_EQ(period, c.period);
        EXPECT_EQ(xTimerIsTimerActive(xWsfTimer), pdTRUE);
    }
}

TEST_F(RtosShellTiming, APeriodChangeTheTimerServiceCannotTakeEndsInANamedHalt)
{
    RtosBoard rb;
    TickType_t tried = 0;
    const sim::Outcome o =
        run(rb, 1000 * kTickNs,
            [&]
            {
                // The service task never runs again and its
                // queue is full.
                vTaskSuspend(xTimerGetTimerDaemonTaskHandle());
                while (xTimerGenericCommand(xWsfTimer, tmrCOMMAND_STOP, 0, nullptr, 0) == pdPASS)
                {
                }
                startTimerTicks(1);
                tried = xTaskGetTickCount();
                set_next_wakeup();
            });
    ASSERT_EQ(o, sim::Outcome::Halted);
    EXPECT_EQ(rb.board().haltName(), MV_RTOS_SHELL_HALT_PERIOD);
    // After waiting the block time for room on the queue.
    EXPECT_EQ(xTaskGetTickCount() - tried, MV_RTOS_SHELL_TIMER_BLOCK_TICKS);
}

} // namespace

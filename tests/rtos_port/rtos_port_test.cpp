// The port on the virtual chip (built once per chip, RTOS_TEST_CHIP): what
// the start sets up, the tick from system-timer compare 0 with its catch-up
// of late interrupts, and the tickless sleep's arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsis_cm4.h"
#include "freertos_heap.h"
#include "hw/hw_bootrom.h"
#include "rtos_test_support.hpp"

// An image's own heap size (the voice image's is 163840 bytes).
FREERTOS_HEAP_DEFINE(24576);

using rtos_test::kCountsPerTick;
using rtos_test::kTickNs;
using rtos_test::RtosBoard;

namespace
{

// Runs `body` in a task at priority 3, which starts right after a tick
// boundary. Returns the outcome of a run of `duration`.
sim::Outcome runInTask(RtosBoard &rb, sim::Time duration, std::function<void()> body)
{
    rb.task("port test", 3,
            [body = std::move(body)]
            {
                vTaskDelay(1);
                body();
                vTaskSuspend(nullptr);
            });
    return rb.runFor(duration);
}

// Waits with interrupts masked until the system timer is `counts` past the
// last tick boundary, in steps of a fifth of a count.
void maskedUntil(RtosBoard &rb, uint32_t counts)
{
    while (rb.stimerCounter() - g_lastSTimerVal < counts)
    {
        hw_bootrom()->delay(100);
    }
}

TEST(RtosPort, StartSetsUpTheCoreAndTheTick)
{
    RtosBoard rb;
    uint32_t basepriBeforeStart = 0;
    uint32_t nestingBeforeStart = 0;
    struct
    {
        uint32_t shpr3, cpacr, fpccr, basepri, nesting, systCsr, firstPriority;
        uint8_t tickPriority;
        bool tickEnabled;
        uint32_t stimerConfig, compare, last;
    } seen{};
    rb.task("probe", 3,
            [&]
            {
                seen.shpr3 = hw_read32(CM4_SCB_SHPR3);
                seen.cpacr = hw_read32(CM4_SCB_CPACR);
                seen.fpccr = hw_read32(CM4_FPCCR);
                seen.basepri = __get_BASEPRI();
                seen.nesting = uxCriticalNesting;
                seen.systCsr = hw_read32(CM4_SYST_CSR);
                seen.firstPriority = hw_read8(CM4_NVIC_IPR(0));
                seen.tickPriority = hw_read8(CM4_NVIC_IPR(rtos_test::kStimerIrq));
                seen.tickEnabled = NVIC_GetEnableIRQ(rtos_test::kStimerIrq) != 0;
                seen.stimerConfig = rb.chip().stimer().config();
                seen.compare = rb.stimerCompare0();
                seen.last = g_lastSTimerVal;
                vTaskSuspend(nullptr);
            });
    ASSERT_EQ(rb.runFor(3 * kTickNs,
                        [&]
                        {
                            // Kernel calls before the start keep the ceiling raised.
                            (void)xEventGroupCreate();
                            basepriBeforeStart = __get_BASEPRI();
                            nestingBeforeStart = uxCriticalNesting;
                        }),
              sim::Outcome::Deadline);

    EXPECT_EQ(basepriBeforeStart, 0x80u);
    EXPECT_EQ(nestingBeforeStart, 0xAAAAAAAAu);
    EXPECT_EQ(seen.shpr3 >> 16, 0xE0E0u); // PendSV and SysTick lowest
    EXPECT_EQ(seen.cpacr & (0xFu << 20), 0xFu << 20);
    EXPECT_EQ(seen.fpccr & 0xC0000000u, 0xC0000000u);
    EXPECT_EQ(seen.basepri, 0u);
    EXPECT_EQ(seen.nesting, 0u);
    EXPECT_EQ(seen.systCsr & CM4_SYST_CSR_ENABLE, 0u); // the tick is not SysTick's
    EXPECT_EQ(seen.firstPriority, 0u);                 // restored after probing the bits
    EXPECT_EQ(ucMaxSysCallPriority, 0x80u);
    EXPECT_EQ(ulMaxPRIGROUPValue, 0x400u); // three implemented bits
    EXPECT_EQ(seen.tickPriority, 0xE0u);
    EXPECT_TRUE(seen.tickEnabled);
    EXPECT_EQ(seen.stimerConfig, 0x103u); // running, 32768 Hz, compare 0 on
    EXPECT_EQ(seen.compare - seen.last, kCountsPerTick);
    EXPECT_EQ(ulTimerCountsForOneTick, 32u);
    EXPECT_EQ(xMaximumPossibleSuppressedTicks, 134217727u);
}

TEST(RtosPort, TheImagesHeapDefinitionReplacesTheDefault)
{
    RtosBoard rb;
    size_t freeBytes = 0;
    ASSERT_EQ(rb.board().runFor(
                  [&]
                  {
                      vPortFree(pvPortMalloc(8));
                      freeBytes = xPortGetFreeHeapSize();
                  },
                  sim::kNsPerSec),
              sim::Outcome::Returned);
    EXPECT_EQ(sizeof(ucHeap), 24576u);
    EXPECT_LE(freeBytes, 24576u);
    EXPECT_GT(freeBytes, 24576u - 64u);
}

struct LateTick
{
    uint32_t countsLate;
    uint32_t ticks;
    uint32_t carry;
};

// A tick interrupt served late counts every whole tick since the last
// boundary; the fraction carries into the next tick.
TEST(RtosPort, LateTickInterruptCatchesUp)
{
    const std::vector<LateTick> cases = {
        {32, 1, 0}, {63, 1, 31}, {64, 2, 0}, {70, 2, 6}, {100, 3, 4}};
    for (const LateTick &c : cases)
    {
        RtosBoard rb;
        uint32_t boundary = 0, now = 0, newBoundary = 0, compare = 0, ticks = 0;
        ASSERT_EQ(runInTask(rb, 10 * kTickNs,
                            [&]
                            {
                                boundary = g_lastSTimerVal;
                                const TickType_t before = xTaskGetTickCount();
                                __disable_irq();
                                maskedUntil(rb, c.countsLate);
                                now = rb.stimerCounter();
                                __enable_irq(); // the tick interrupt runs here
                                ticks = xTaskGetTickCount() - before;
                                newBoundary = g_lastSTimerVal;
                                compare = rb.stimerCompare0();
                            }),
                  sim::Outcome::Deadline);
        EXPECT_EQ(now - boundary, c.countsLate) << c.countsLate;
        EXPECT_EQ(ticks, c.ticks) << c.countsLate;
        EXPECT_EQ(now - newBoundary, c.carry) << c.countsLate;
        EXPECT_EQ(compare - now, kCountsPerTick) << c.countsLate;
    }
}

// One tick of expected idle: nothing to gain, the sleep is refused and the
// tick goes on.
TEST(RtosPort, TicklessSleepRefusedForOneTick)
{
    RtosBoard rb;
    uint32_t compareBefore = 0, compareAfter = 0, primask = 1;
    TickType_t before = 0, after = 0;
    std::size_t sleeps = 99, wakeups = 99;
    ASSERT_EQ(runInTask(rb, 5 * kTickNs,
                        [&]
                        {
                            before = xTaskGetTickCount();
                            compareBefore = rb.stimerCompare0();
                            vPortSuppressTicksAndSleep(1);
                            compareAfter = rb.stimerCompare0();
                            primask = __get_PRIMASK();
                            after = xTaskGetTickCount();
                            sleeps = rtos_test::hooks().sleeps.size();
                            wakeups = rtos_test::hooks().wakeups.size();
                        }),
              sim::Outcome::Deadline);
    EXPECT_EQ(sleeps, 0u);
    EXPECT_EQ(wakeups, 0u);
    EXPECT_EQ(compareAfter, compareBefore);
    EXPECT_EQ(primask, 0u);
    EXPECT_EQ(after, before);
}

// Two ticks with part of the current one gone: the sleep would be shorter
// than a tick, and is refused too.
TEST(RtosPort, TicklessSleepRefusedWhenLessThanATickWouldRemain)
{
    RtosBoard rb;
    std::size_t sleeps = 99;
    ASSERT_EQ(runInTask(rb, 5 * kTickNs,
                        [&]
                        {
                            __disable_irq();
                            maskedUntil(rb, 5);
                            __enable_irq();
                            vPortSuppressTicksAndSleep(2);
                            sleeps = rtos_test::hooks().sleeps.size();
                        }),
              sim::Outcome::Deadline);
    EXPECT_EQ(sleeps, 0u);
}

// The sleep ends one tick early on compare 0; the whole ticks slept are
// stepped at once and the next tick interrupt counts the last one. Whether
// the image's hook sleeps itself (returns 0) or leaves the WFI to the port,
// the outcome is the same, with exactly one WFI.
TEST(RtosPort, TicklessSleepStepsTheTicksSlept)
{
    for (unsigned long hookResult : {0ul, 1ul})
    {
        RtosBoard rb;
        rtos_test::hooks().sleepResult = hookResult;
        uint32_t boundary = 0, newBoundary = 0, compareAfter = 0, now = 0;
        TickType_t before = 0, stepped = 0, afterNextTick = 0;
        unsigned wfis = 0;
        sim::Time slept = 0;
        std::vector<unsigned long> sleeps, wakeups;
        ASSERT_EQ(runInTask(rb, 30 * kTickNs,
                            [&]
                            {
                                boundary = g_lastSTimerVal;
                                before = xTaskGetTickCount();
                                const unsigned wfiBefore = rb.board().cpu().wfiCount();
                                const sim::Time start = rb.now();
                                vPortSuppressTicksAndSleep(10);
                                slept = rb.now() - start;
                                wfis = rb.board().cpu().wfiCount() - wfiBefore;
                                sleeps = rtos_test::hooks().sleeps;
                                wakeups = rtos_test::hooks().wakeups;
                                stepped = xTaskGetTickCount() - before;
                                newBoundary = g_lastSTimerVal;
                                now = rb.stimerCounter();
                                compareAfter = rb.stimerCompare0();
                                vTaskDelay(1);
                                afterNextTick = xTaskGetTickCount() - before;
                            }),
                  sim::Outcome::Deadline);
        EXPECT_EQ(sleeps, (std::vector<unsigned long>{10})) << hookResult;
        EXPECT_EQ(wakeups, (std::vector<unsigned long>{10})) << hookResult;
        EXPECT_EQ(wfis, 1u) << hookResult;
        EXPECT_EQ(stepped, 9u) << hookResult;
        EXPECT_EQ(newBoundary - boundary, 9 * kCountsPerTick) << hookResult;
        EXPECT_EQ(compareAfter - now, kCountsPerTick) << hookResult;
        EXPECT_NEAR(static_cast<double>(slept), 9.0 * kTickNs, kTickNs / 8.0) << hookResult;
        EXPECT_EQ(afterNextTick, 10u) << hookResult;
    }
}

// An interrupt ends the sleep early: only the whole ticks that passed are
// stepped, and the interrupt runs once the port unmasks.
TEST(RtosPort, InterruptEndsTicklessSleepEarly)
{
    RtosBoard rb;
    std::vector<std::string> order;
    TickType_t stepped = 0;
    uint32_t boundary = 0, newBoundary = 0;
    rtos_test::hooks().onTestIrq = [&]
    { order.push_back("irq " + std::to_string(rtos_test::hooks().wakeups.size())); };
    ASSERT_EQ(runInTask(rb, 60 * kTickNs,
                        [&]
                        {
                            boundary = g_lastSTimerVal;
                            const TickType_t before = xTaskGetTickCount();
                            rb.testIrqAt(rb.now() + 40 * kTickNs + kTickNs / 2);
                            vPortSuppressTicksAndSleep(100);
                            order.push_back("returned");
                            stepped = xTaskGetTickCount() - before;
                            newBoundary = g_lastSTimerVal;
                        }),
              sim::Outcome::Deadline);
    EXPECT_EQ(order, (std::vector<std::string>{"irq 1", "returned"}));
    EXPECT_EQ(stepped, 40u);
    EXPECT_EQ(newBoundary - boundary, 40 * kCountsPerTick);
}

// The longest sleep is what fits the 32-bit timer: the expected idle time is
// clamped to it.
TEST(RtosPort, TicklessSleepIsClampedToTheTimerRange)
{
    RtosBoard rb;
    uint32_t boundary = 0, armed = 0;
    std::vector<unsigned long> sleeps;
    rtos_test::hooks().onSleep = [&]
    {
        if (armed == 0)
        {
            armed = rb.stimerCompare0();
        }
    };
    ASSERT_EQ(runInTask(rb, 20 * kTickNs,
                        [&]
                        {
                            boundary = g_lastSTimerVal;
                            rb.testIrqAt(rb.now() + 3 * kTickNs);
                            vPortSuppressTicksAndSleep(portMAX_DELAY);
                            sleeps = rtos_test::hooks().sleeps;
                        }),
              sim::Outcome::Deadline);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 134217727ul);
    // 32 x (134217727 - 1) counts after the boundary, modulo 2^32.
    EXPECT_EQ(armed - boundary, 32u * (134217727u - 1u));
}

} // namespace

// System timer driver against the system timer model: the RTOS tick's
// compare-0 pattern, compare deltas, freeze and the clock request.
#include <gtest/gtest.h>

#include <vector>

#include "cmsis_cm4.h"
#include "mv_hal_flash.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_stimer.h"
#include "mv_hal_sysctrl.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

// Each tick is 32 counts, so 1024 ticks make one second at 32768 Hz.
constexpr uint32_t kTickCounts = 32; // one kernel tick at 32768 Hz
// One count lasts about 30517.6 ns, so a 32-count tick is 976562.5 ns.
constexpr double kCountNs = 1e9 / 32768.0;

class Orvane2Stimer : public Orvane2Test
{
};

struct Tick
{
    sim::Time at;
    uint32_t counter;
};
// Filled by tickIsr and cleared at the start of the test.
std::vector<Tick> g_ticks;

// The kernel tick's shape: clear compare 0, arm it 32 counts ahead.
void tickIsr()
{
    // Reads the raw status (false), so the flag is seen here whatever the enable mask holds.
    if (mv_hal_stimer_int_status_get(false) & MV_HAL_STIMER_INT_COMPARE(0))
    {
        // Cleared before re-arming; the delta counts from the counter at the time of the write,
        // which keeps ticks 32 counts apart.
        mv_hal_stimer_int_clear(MV_HAL_STIMER_INT_COMPARE(0));
        mv_hal_stimer_compare_delta_set(0, kTickCounts);
        g_ticks.push_back({sim::Board::current()->clock().now(), mv_hal_stimer_counter_get()});
    }
}

TEST_F(Orvane2Stimer, CompareZeroFiresEveryThirtyTwoCounts)
{
    g_ticks.clear();
    vectors::set(MV_HAL_INTERRUPT_STIMER_CMPR0, tickIsr);
    // 99 so that a value the firmware never wrote fails both checks.
    uint32_t previous = 99, frozenWord = 99;
    runFirmware(
        [&]
        {
            vectors::install();
            // The RTOS port's start: interrupt on at the lowest priority,
            // timer frozen while compare 0 is armed, then running at 32 kHz.
            mv_hal_stimer_int_enable(MV_HAL_STIMER_INT_COMPARE(0));
            mv_hal_interrupt_priority_set(MV_HAL_INTERRUPT_STIMER_CMPR0, 0xE0);
            mv_hal_interrupt_enable(MV_HAL_INTERRUPT_STIMER_CMPR0);
            // Freezes the timer first; the call returns the previous word, which is 0 from the
            // power-on state.
            previous = mv_hal_stimer_config(MV_HAL_STIMER_CFG_FREEZE);
            mv_hal_stimer_compare_delta_set(0, kTickCounts);
            // Returns the word set by the freeze call above, which is why frozenWord is expected
            // to equal MV_HAL_STIMER_CFG_FREEZE.
            frozenWord = mv_hal_stimer_config((MV_HAL_STIMER_CFG_FREEZE & 0x7FFFFFF0u) |
                                              MV_HAL_STIMER_CFG_COMPARE_ENABLE(0) |
                                              MV_HAL_STIMER_XTAL_32KHZ);
            // Deep sleep between ticks: the counter keeps running.
            while (g_ticks.size() < 50)
            {
                // The loop wakes on each compare interrupt and stops once 50 ticks are recorded.
                mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
            }
        },
        200 * sim::kNsPerMs);
    EXPECT_EQ(previous, 0u);
    EXPECT_EQ(frozenWord, MV_HAL_STIMER_CFG_FREEZE);
    // ASSERT, so the loop below never indexes a short vector.
    ASSERT_EQ(g_ticks.size(), 50u);
    for (size_t i = 1; i < g_ticks.size(); i++)
    {
        SCOPED_TRACE(i);
        // Unsigned subtraction stays correct if the counter wraps between ticks.
        EXPECT_EQ(g_ticks[i].counter - g_ticks[i - 1].counter, kTickCounts);
        EXPECT_NEAR(static_cast<double>(g_ticks[i].at - g_ticks[i - 1].at), kTickCounts * kCountNs,
                    1.0);
    }
    // 49 ticks of 32/32768 s.
    EXPECT_NEAR(static_cast<double>(g_ticks.back().at - g_ticks.front().at),
                49 * kTickCounts * kCountNs, 1.0);
    // At least one deep sleep per tick, because the loop sleeps until each interrupt arrives.
    EXPECT_GE(board.cpu().deepSleepCount(), 50u);
    // The kernel tick keeps the high-frequency clock unrequested.
    EXPECT_NE(chip.pwrctrl().clockRequest() & ORVANE2_PWRCTRL_CLKREQ_NO_HFRC, 0u);
}

TEST_F(Orvane2Stimer, CompareDeltas)
{
    // configBefore is the raw configuration word; written says whether a compare register should
    // take the delta.
    struct Case
    {
        const char *what;
        uint32_t compare;
        uint32_t configBefore;
        uint32_t delta;
        bool written;
    };
    // Only compares 0 to 7 exist, so 8 and 9 must leave every compare register unwritten.
    const Case cases[] = {
        {"compare 0 enabled", 0, 0x103, 32, true},
        {"compare 0 disabled stays disabled", 0, 0x003, 500, true},
        {"compare 7 enabled, others kept", 7, 0x8103, 0x10000, true},
        {"compare 3 disabled, 1 kept", 3, 0x203, 7, true},
        {"compare 8 does nothing", 8, 0x103, 5, false},
        {"compare 9 does nothing", 9, 0x103, 5, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Resets the timer model so that each case starts with zero compare writes.
        chip.timers().reset();
        uint32_t countAtWrite = 0;
        runFirmware(
            [&]
            {
                hw_write32(ORVANE2_STIMER_CFG, c.configBefore);
                mv_hal_flash_delay(16000); // a millisecond of counting
                countAtWrite = mv_hal_stimer_counter_get();
                mv_hal_stimer_compare_delta_set(c.compare, c.delta);
            });
        // Setting a delta must not change the configuration word, so it neither enables nor
        // disables a comparator.
        EXPECT_EQ(chip.stimer().config(), c.configBefore);
        // Checks all eight registers, so exactly one write lands, and only in the requested
        // register.
        for (unsigned n = 0; n < 8; n++)
        {
            const bool target = c.written && n == c.compare;
            EXPECT_EQ(chip.stimer().compareWrites(n), target ? 1u : 0u) << n;
            if (target)
            {
                // Counted from the count at the write (a tick or so after
                // the read above).
                EXPECT_GE(chip.stimer().compare(n), countAtWrite + c.delta);
                // Allows one count of slip between the read and the write: a count of 32 with
                // delta 32 gives 64 or 65.
                EXPECT_LE(chip.stimer().compare(n), countAtWrite + c.delta + 1);
            }
        }
    }
}

TEST_F(Orvane2Stimer, StatusIsStickyAndEnablesOnlyGateTheLine)
{
    uint32_t raw = 0, enabledOnly = 0, later = 0, cleared = 0;
    runFirmware(
        [&]
        {
            // Only compare 2 is enabled. It fires 10 counts later, and 16 counts have passed by
            // the time of the first status read.
            mv_hal_stimer_config(MV_HAL_STIMER_XTAL_32KHZ | MV_HAL_STIMER_CFG_COMPARE_ENABLE(2));
            mv_hal_stimer_compare_delta_set(2, 10);
            mv_hal_stimer_compare_delta_set(3, 5); // compare 3 is off: no status
            mv_hal_flash_delay(8000);              // 0.5 ms = 16 counts
            raw = mv_hal_stimer_int_status_get(false);
            // Enabled-only status is 0 because no stimer interrupt was enabled, even though the
            // raw flag is set.
            enabledOnly = mv_hal_stimer_int_status_get(true);
            // Another 5 ms with no clear: the flag is still set, so it is sticky.
            mv_hal_flash_delay(80000);
            later = mv_hal_stimer_int_status_get(false);
            mv_hal_stimer_int_clear(MV_HAL_STIMER_INT_COMPARE(2));
            cleared = mv_hal_stimer_int_status_get(false);
        });
    EXPECT_EQ(raw, MV_HAL_STIMER_INT_COMPARE(2));
    EXPECT_EQ(enabledOnly, 0u);
    EXPECT_EQ(later, MV_HAL_STIMER_INT_COMPARE(2));
    EXPECT_EQ(cleared, 0u);
    // The line stays low because the compare-2 interrupt was never enabled.
    EXPECT_FALSE(board.cpu().irqLine(ORVANE2_IRQ_STIMER_CMPR(2)));
}

TEST_F(Orvane2Stimer, FreezeHoldsTheCounterAndSelectsSetTheClockRequest)
{
    // countsPerMs is 0 for a frozen timer and for one with no clock.
    struct Step
    {
        uint32_t config;
        double countsPerMs; // 0: frozen
        bool requestSet;
    };
    const Step steps[] = {
        {MV_HAL_STIMER_XTAL_32KHZ, 32.768, true},
        {MV_HAL_STIMER_CFG_FREEZE | MV_HAL_STIMER_XTAL_32KHZ, 0, true},
        {MV_HAL_STIMER_HFRC_3MHZ, 3000, false},
        {MV_HAL_STIMER_HFRC_187_5KHZ, 187.5, false},
        {MV_HAL_STIMER_XTAL_1KHZ, 1.024, true},
        {MV_HAL_STIMER_NO_CLK, 0, true},
    };
    // Steps run in order within one test, so each config call returns the word set by the step
    // before, and 0 for the first.
    uint32_t previous = 0;
    for (const Step &s : steps)
    {
        SCOPED_TRACE(s.config);
        uint32_t returned = 99, before = 0, after = 0;
        runFirmware(
            [&]
            {
                returned = mv_hal_stimer_config(s.config);
                before = mv_hal_stimer_counter_get();
                mv_hal_flash_delay(160000); // 10 ms
                after = mv_hal_stimer_counter_get();
            });
        EXPECT_EQ(returned, previous);
        previous = s.config;
        // The tolerance is one count plus 1%: at 3000 counts/ms, 10 ms must give 30000 ± 31.
        EXPECT_NEAR(after - before, s.countsPerMs * 10.0, 1.0 + s.countsPerMs * 0.01);
        // The no-HFRC request bit is set for crystal, frozen and no-clock settings, and clear for
        // both HFRC sources.
        EXPECT_EQ((chip.pwrctrl().clockRequest() & ORVANE2_PWRCTRL_CLKREQ_NO_HFRC) != 0,
                  s.requestSet);
    }
}

} // namespace

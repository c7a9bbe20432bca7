// Counter/timer driver against the counter/timer model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsis_cm4.h"
#include "mv_hal_ctimer.h"
#include "mv_hal_flash.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_stimer.h"
#include "mv_hal_sysctrl.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

// Short names for the segment arguments used below.
constexpr uint32_t A = MV_HAL_CTIMER_SEGMENT_A;
constexpr uint32_t B = MV_HAL_CTIMER_SEGMENT_B;
constexpr uint32_t LINKED = MV_HAL_CTIMER_SEGMENT_LINKED;

// The bare-metal shell's segment words: 512 Hz one-shot with its compare
// interrupt, and 512 Hz continuous.
constexpr uint32_t kWakeWord = 0x214;
// 1,000,000,000 ns divided by 512 gives 1953125 ns, one period of the 512 Hz clock.
constexpr uint32_t kTimeBaseWord = 0x114;
constexpr sim::Time k512HzEdgeNs = 1953125;

class Orvane2Ctimer : public Orvane2Test
{
};

// ---- Glitch-free read --------------------------------------------------------

TEST_F(Orvane2Ctimer, ThreeReadsResolveACounterCaughtMidUpdate)
{
    struct Case
    {
        const char *what;
        uint32_t segment;
        std::vector<uint32_t> raw;
        uint32_t result;
    };
    // Each case injects three raw count reads and expects one value. Segment A takes the low 16
    // bits, B the high 16 and LINKED all 32. A result is accepted when two reads agree
    // (100,101,101 gives 101) or when the reads step by one (100,101,102 gives 102; 0xFFFFFFFF,0,1
    // gives 1). In 5,9,6 the third read is one past the first, so 6 is taken.
    const Case cases[] = {
        {"steady", A, {100, 100, 101}, 100},
        {"moved after the first read", A, {100, 101, 101}, 101},
        {"moving on", A, {100, 101, 102}, 102},
        {"third follows the first", A, {5, 9, 6}, 6},
        {"wrap of a 16-bit segment", A, {0xFFFF, 0, 0}, 0},
        {"segment A ignores the B half", A, {0x7777FFFF, 0x12340000, 0x99990000}, 0},
        {"segment B", B, {0x0064ABCD, 0x00651111, 0x00652222}, 0x65},
        {"segment B wraps", B, {0xFFFF0000, 0x00000000, 0x00001234}, 0},
        {"linked carries into the upper half",
         LINKED,
         {0x0001FFFF, 0x00020000, 0x00020000},
         0x20000},
        {"linked wrap", LINKED, {0xFFFFFFFF, 0, 1}, 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        chip.ctimer().injectCountReads(2, c.raw);
        const unsigned before = chip.ctimer().countReads(2);
        uint32_t value = 0;
        runFirmware([&] { value = mv_hal_ctimer_read(2, c.segment); });
        EXPECT_EQ(value, c.result);
        // Every read costs exactly three count register reads, whatever the values.
        EXPECT_EQ(chip.ctimer().countReads(2) - before, 3u);
    }
}

TEST_F(Orvane2Ctimer, AnUnexplainedReadStops)
{
    // Jumps such as 100,150,200, a skip such as 100,101,103 and 7,3,9 fit none of the accepted
    // patterns, and each must stop with the message.
    const std::vector<std::vector<uint32_t>> bad = {{100, 150, 200}, {100, 101, 103}, {7, 3, 9}};
    for (const auto &raw : bad)
    {
        chip.ctimer().injectCountReads(1, raw);
        expectSinkStop([] { mv_hal_ctimer_read(1, MV_HAL_CTIMER_SEGMENT_A); }, "Bad CTIMER read");
    }
}

// ---- Configuration and period ------------------------------------------------

TEST_F(Orvane2Ctimer, SegmentConfigurationKeepsTheOtherSegment)
{
    // Segment A's word goes in the low half of control and B's in the high half. A write to one
    // keeps the other: A 0x0215 then B 0x0043 gives 0x00430215, and rewriting A as 0x0114 gives
    // 0x00430114. LINKED also sets bit 31.
    uint32_t afterB = 0, afterA = 0, afterLinked = 0;
    runFirmware(
        [&]
        {
            mv_hal_ctimer_config_single(3, A, 0x0215);
            mv_hal_ctimer_config_single(3, B, 0x0043);
            afterB = chip.ctimer().control(3);
            mv_hal_ctimer_config_single(3, A, 0x0114);
            afterA = chip.ctimer().control(3);
            mv_hal_ctimer_config_single(0, LINKED, 0x0103);
            afterLinked = chip.ctimer().control(0);
        });
    EXPECT_EQ(afterB, 0x00430215u);
    EXPECT_EQ(afterA, 0x00430114u);
    EXPECT_EQ(afterLinked, 0x80000103u);
}

// The clock-request bit must be set exactly when no timer segment and no system-timer select needs
// the fast clock. The steps build on each other, so each expectation covers every timer configured
// so far.
TEST_F(Orvane2Ctimer, ClockRequestFollowsEveryTimersClockSelect)
{
    struct Case
    {
        const char *what;
        uint32_t timer;
        uint32_t segment;
        uint32_t word;
        uint32_t stimerSelect;
        bool requestSet; // set: no timer needs the high-frequency clock
    };
    // Each step keeps what the steps before configured.
    const Case steps[] = {
        {"512 Hz only", 0, A, kWakeWord, 3, true},
        {"timer 2 B at 3 MHz", 2, B, MV_HAL_CTIMER_HFRC_3MHZ, 3, false},
        {"timer 2 B to 32 kHz", 2, B, MV_HAL_CTIMER_XT_32_768KHZ, 3, true},
        {"timer 3 A at select 5", 3, A, MV_HAL_CTIMER_CLK(5), 3, false},
        {"timer 3 A at select 6", 3, A, MV_HAL_CTIMER_CLK(6), 3, true},
        {"system timer at 187.5 kHz", 1, A, kTimeBaseWord, 2, false},
        {"system timer at 32 kHz", 1, A, kTimeBaseWord, 3, true},
    };
    for (const Case &c : steps)
    {
        SCOPED_TRACE(c.what);
        runFirmware(
            [&]
            {
                hw_write32(ORVANE2_STIMER_CFG, c.stimerSelect);
                mv_hal_ctimer_config_single(c.timer, c.segment, c.word);
            });
        EXPECT_EQ((chip.pwrctrl().clockRequest() & ORVANE2_PWRCTRL_CLKREQ_NO_HFRC) != 0,
                  c.requestSet);
    }
}

TEST_F(Orvane2Ctimer, PeriodToCompareValues)
{
    struct Case
    {
        const char *what;
        uint32_t controlA; // segment A word
        uint32_t controlB; // segment B word
        uint32_t segment;
        uint32_t period;
        uint32_t onTime;
        uint32_t compareA;
        uint32_t compareB;
    };
    // Pulse functions write (period << 16) | (period − on-time), so 1000 with 300 gives
    // (1000<<16)|700. Count functions write the period alone. Only the chosen segment's compare
    // changes. LINKED splits the value: 0x12345 puts 0x2345 in compare A and 0x0001 in compare B.
    // With an on-time of 0x345, 0x12000 is split into the lower halves.
    const Case cases[] = {
        {"A pulse: 1000 with 300 on", MV_HAL_CTIMER_FN_PWM_REPEAT, 0, A, 1000, 300,
         (1000u << 16) | 700u, 0xBBBBBBBB},
        {"A count: 1000", MV_HAL_CTIMER_FN_REPEAT, 0, A, 1000, 300, 1000u, 0xBBBBBBBB},
        {"A pulse once", MV_HAL_CTIMER_FN_PWM_ONCE, 0, A, 40, 10, (40u << 16) | 30u, 0xBBBBBBBB},
        {"B follows B's function", MV_HAL_CTIMER_FN_PWM_REPEAT, MV_HAL_CTIMER_FN_ONCE, B, 500, 100,
         0xAAAAAAAA, 500u},
        {"B pulse", 0, MV_HAL_CTIMER_FN_PWM_ONCE, B, 500, 100, 0xAAAAAAAA, (500u << 16) | 400u},
        {"linked count 0x12345", MV_HAL_CTIMER_FN_ONCE, 0, LINKED, 0x12345, 0, 0x00002345u,
         0x00000001u},
        {"linked pulse", MV_HAL_CTIMER_FN_PWM_REPEAT, 0, LINKED, 0x12345, 0x345, 0x23452000u,
         0x00010001u},
        {"continuous ignores the on-time", MV_HAL_CTIMER_FN_CONTINUOUS, 0, A, 77, 7, 77u,
         0xBBBBBBBB},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        runFirmware(
            [&]
            {
                // The marker values show which compare register period_set left untouched.
                // Clearing control stops the previous case's functions from carrying over.
                hw_write32(ORVANE2_CTIMER_CMPRA(1), 0xAAAAAAAAu);
                hw_write32(ORVANE2_CTIMER_CMPRB(1), 0xBBBBBBBBu);
                hw_write32(ORVANE2_CTIMER_CTRL(1), 0);
                if (c.segment == LINKED)
                {
                    mv_hal_ctimer_config_single(1, LINKED, c.controlA);
                }
                else
                {
                    mv_hal_ctimer_config_single(1, A, c.controlA);
                    mv_hal_ctimer_config_single(1, B, c.controlB);
                }
                mv_hal_ctimer_period_set(1, c.segment, c.period, c.onTime);
            });
        EXPECT_EQ(chip.ctimer().compareA(1), c.compareA);
        EXPECT_EQ(chip.ctimer().compareB(1), c.compareB);
    }
}

// ---- Counting -------------------------------------------------------------------

TEST_F(Orvane2Ctimer, StartStopAndClearPerSegment)
{
    // Timer 2 counts both segments at 512 Hz. A runs about one second, about 512 counts, while B
    // has not started. Then A holds while B runs half a second. Clearing B holds it at zero, and
    // restarting A continues from its held value.
    uint32_t a1 = 0, b1 = 0, a2 = 0, b2 = 0, a3 = 0, b3 = 0, a4 = 0;
    runFirmware(
        [&]
        {
            mv_hal_ctimer_config_single(2, A, kTimeBaseWord);
            mv_hal_ctimer_config_single(2, B, kTimeBaseWord);
            mv_hal_ctimer_clear(2, A | B);
            mv_hal_ctimer_start(2, A);
            mv_hal_flash_delay(16000000); // one second at 48 MHz
            a1 = mv_hal_ctimer_read(2, A);
            b1 = mv_hal_ctimer_read(2, B);
            mv_hal_ctimer_start(2, B);
            mv_hal_ctimer_stop(2, A);
            mv_hal_flash_delay(8000000);
            a2 = mv_hal_ctimer_read(2, A);
            b2 = mv_hal_ctimer_read(2, B);
            mv_hal_ctimer_clear(2, B);
            mv_hal_flash_delay(8000000);
            a3 = mv_hal_ctimer_read(2, A);
            b3 = mv_hal_ctimer_read(2, B);
            mv_hal_ctimer_start(2, A);
            mv_hal_flash_delay(8000000);
            a4 = mv_hal_ctimer_read(2, A);
        },
        5 * sim::kNsPerSec);
    EXPECT_NEAR(a1, 512.0, 1.0);
    EXPECT_EQ(b1, 0u); // never started
    EXPECT_EQ(a2, a1); // stopped: holds
    EXPECT_NEAR(b2, 256.0, 1.0);
    EXPECT_EQ(a3, a1);
    EXPECT_EQ(b3, 0u); // cleared: held at 0 and not running
    EXPECT_NEAR(a4, a1 + 256.0, 1.0);
    // Start clears the clear bit and sets the enable of its segments only.
    EXPECT_EQ(chip.ctimer().control(2) & 0x08010801u, 0x08010001u);
}

// A linked 12 MHz counter running 10 ms reaches about 120000, past 16 bits. The expected count
// comes from the simulated time, so 10,000,000 ns gives 120000. B's reading is the upper half, and
// A is read a little later so it may have moved on.
TEST_F(Orvane2Ctimer, LinkedTimersCountPastSixteenBits)
{
    uint32_t linked = 0, low = 0, high = 0;
    sim::Time started = 0, read = 0;
    runFirmware(
        [&]
        {
            mv_hal_ctimer_config_single(0, LINKED,
                                        MV_HAL_CTIMER_HFRC_12MHZ | MV_HAL_CTIMER_FN_CONTINUOUS);
            mv_hal_ctimer_clear(0, LINKED);
            started = board.clock().now();
            mv_hal_ctimer_start(0, LINKED);
            mv_hal_flash_delay(160000); // 10 ms
            read = board.clock().now();
            linked = mv_hal_ctimer_read(0, LINKED);
            low = mv_hal_ctimer_read(0, A);
            high = mv_hal_ctimer_read(0, B);
        });
    const double expected = static_cast<double>(read - started) * 12e6 / 1e9;
    EXPECT_GT(linked, 0xFFFFu);
    EXPECT_NEAR(linked, expected, 4.0);
    EXPECT_EQ(high, linked >> 16);
    EXPECT_NEAR(low, linked & 0xFFFFu, 20.0); // read a little later
    EXPECT_EQ(chip.ctimer().control(0) & ORVANE2_CTIMER_CTRL_LINK, ORVANE2_CTIMER_CTRL_LINK);
}

// ---- Interrupts ---------------------------------------------------------------------

std::vector<int> g_order;
// Each handler instance appends its own N, which makes the order of the calls visible.
template <int N> void slot()
{
    g_order.push_back(N);
}

// Service calls the handlers of the set status bits from bit 15 down to bit 0. Bits above 15 and
// bits with no handler are skipped. The handler array is global, so these entries stay set after
// this test.
TEST_F(Orvane2Ctimer, ServiceCallsSetSlotsHighestFirst)
{
    struct Case
    {
        uint32_t status;
        std::vector<int> order;
    };
    const Case cases[] = {
        {0x8001, {15, 0}},
        {0x8009 | 0xFFFF0000u, {15, 3, 0}}, // bits above 15 have no slot
        {0x0002, {}},                       // empty slot skipped
        {0x0000, {}},
    };
    mv_hal_ctimer_ppfnHandlers[0] = slot<0>;
    mv_hal_ctimer_ppfnHandlers[3] = slot<3>;
    mv_hal_ctimer_ppfnHandlers[15] = slot<15>;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.status);
        g_order.clear();
        mv_hal_ctimer_int_service(c.status);
        EXPECT_EQ(g_order, c.order);
    }
}

TEST_F(Orvane2Ctimer, InterruptEnableStatusAndClear)
{
    // Timer 1 B counts once to 3 at 512 Hz while only the A0 and A2 interrupts are enabled. B1's
    // status still sets in the raw read, stays hidden in the enabled read and is gone after the
    // clear. The line stays low because B1 is not enabled.
    uint32_t raw = 0, enabled = 0, afterClear = 0;
    runFirmware(
        [&]
        {
            // Timer 1 segment B: 512 Hz count once to 3, compare interrupt on.
            mv_hal_ctimer_config_single(1, B, kWakeWord);
            mv_hal_ctimer_clear(1, B);
            mv_hal_ctimer_period_set(1, B, 3, 0);
            mv_hal_ctimer_int_enable(MV_HAL_CTIMER_INT_TIMERA0);
            mv_hal_ctimer_int_enable(MV_HAL_CTIMER_INT_TIMERA2);
            mv_hal_ctimer_start(1, B);
            mv_hal_flash_delay(200000); // 12.5 ms: past the fourth edge
            raw = mv_hal_ctimer_int_status_get(false);
            enabled = mv_hal_ctimer_int_status_get(true);
            mv_hal_ctimer_int_clear(MV_HAL_CTIMER_INT_TIMERB1);
            afterClear = mv_hal_ctimer_int_status_get(false);
        });
    EXPECT_EQ(raw, MV_HAL_CTIMER_INT_TIMERB1); // set whatever the enables
    EXPECT_EQ(enabled, 0u);
    EXPECT_EQ(afterClear, 0u);
    EXPECT_EQ(chip.ctimer().interruptEnable(),
              MV_HAL_CTIMER_INT_TIMERA0 | MV_HAL_CTIMER_INT_TIMERA2);
    EXPECT_FALSE(chip.ctimer().lineHigh());
    // A one-shot holds at its end: no second match.
    EXPECT_EQ(chip.ctimer().count(1) >> 16, 3u);
}

// Simulated time at each handler run, and the OR of every status the handler cleared.
std::vector<sim::Time> g_wakes;
uint32_t g_isrStatus = 0;
void ctimerIsr()
{
    // The shell's handler: clear exactly the enabled status; that is all.
    const uint32_t status = mv_hal_ctimer_int_status_get(true);
    mv_hal_ctimer_int_clear(status);
    g_isrStatus |= status;
    g_wakes.push_back(sim::Board::current()->clock().now());
}

// Timer 0 B runs continuously at 512 Hz as a time base, and A is rearmed each round as a one-shot
// for ticks×5 edges. The core deep-sleeps with PRIMASK set. The handler runs only after master_set
// restores the mask, so g_wakes records the time just after each wake.
TEST_F(Orvane2Ctimer, OneShotAt512HzWakesADeepSleep)
{
    g_wakes.clear();
    g_isrStatus = 0;
    vectors::set(MV_HAL_INTERRUPT_CTIMER, ctimerIsr);
    struct Wake
    {
        uint32_t ticks;
        sim::Time asleep;
        uint32_t baseBefore;
        uint32_t baseAfter;
    };
    std::vector<Wake> wakes;
    runFirmware(
        [&]
        {
            vectors::install();
            // The shell's timer set-up.
            mv_hal_ctimer_clear(0, A);
            mv_hal_ctimer_config_single(0, A, kWakeWord);
            mv_hal_ctimer_clear(0, B);
            mv_hal_ctimer_config_single(0, B, kTimeBaseWord);
            mv_hal_ctimer_start(0, B);
            mv_hal_ctimer_int_enable(MV_HAL_CTIMER_INT_TIMERA0);
            mv_hal_interrupt_enable(MV_HAL_INTERRUPT_CTIMER);
            for (uint32_t ticks : {3u, 1u, 20u})
            {
                // The shell's next wake-up, then a deep sleep with the mask on.
                mv_hal_ctimer_stop(0, A);
                mv_hal_ctimer_clear(0, A);
                mv_hal_ctimer_period_set(0, A, ticks * 5, 0);
                mv_hal_ctimer_start(0, A);
                const uint32_t before = mv_hal_ctimer_read(0, B);
                const sim::Time asleep = board.clock().now();
                const uint32_t mask = mv_hal_interrupt_master_disable();
                mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
                mv_hal_interrupt_master_set(mask);
                wakes.push_back({ticks, asleep, before, mv_hal_ctimer_read(0, B)});
            }
        },
        2 * sim::kNsPerSec);
    ASSERT_EQ(g_wakes.size(), 3u);
    EXPECT_EQ(g_isrStatus, MV_HAL_CTIMER_INT_TIMERA0);
    for (size_t i = 0; i < wakes.size(); i++)
    {
        SCOPED_TRACE(wakes[i].ticks);
        // The wake-up comes at the (ticks x 5)th edge of the 512 Hz clock
        // after the start: within one edge period of ticks x 5 periods.
        const sim::Time slept = g_wakes[i] - wakes[i].asleep;
        // For ticks 3 that is 15 × 1953125 = 29296875 ns, so the sleep must be longer than
        // 27343750 ns and at most 29296875 ns.
        const sim::Time periods = wakes[i].ticks * 5 * k512HzEdgeNs;
        EXPECT_LE(slept, periods);
        EXPECT_GT(slept, periods - k512HzEdgeNs);
        // The time base runs from the same 512 Hz clock, so during the sleeps it advances exactly
        // 15, 5 and 100.
        EXPECT_EQ(wakes[i].baseAfter - wakes[i].baseBefore, wakes[i].ticks * 5);
    }
    // One deep sleep per wake, and no extra sleeps.
    EXPECT_EQ(board.cpu().deepSleepCount(), 3u);
}

} // namespace

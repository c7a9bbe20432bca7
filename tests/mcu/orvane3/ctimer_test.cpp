// Counter/timers: control words, periods, reads, handler table, and the
// scheduler wake-up of the bare-metal images.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

// Segment selectors passed to every mv_hal_ctimer_* call; kLinked treats both halves of one timer
// as a single 32-bit counter, so its reads and periods span the whole word.
constexpr uint32_t kSegA = MV_HAL_CTIMER_SEGMENT_A;
constexpr uint32_t kSegB = MV_HAL_CTIMER_SEGMENT_B;
constexpr uint32_t kLinked = MV_HAL_CTIMER_SEGMENT_LINKED;

// Builds a 16-bit control word for one segment by placing the clock source and the function at
// their field shifts and OR-ing in extra bits such as the interrupt enables.
constexpr uint32_t cfg(uint32_t clk, uint32_t fn, uint32_t extra = 0)
{
    return (clk << O3_CTIMER_CTRL_CLK_SHIFT) | (fn << O3_CTIMER_CTRL_FN_SHIFT) | extra;
}

// Records the order in which the handler table runs its slots; the fixture constructor empties it
// before each test.
std::vector<int> g_calls;
void slot0()
{
    g_calls.push_back(0);
}
void slot5()
{
    g_calls.push_back(5);
}
void slot31()
{
    g_calls.push_back(31);
}

class CTimerTest : public Orvane3Test
{
  protected:
    CTimerTest() { g_calls.clear(); }

    // Advances virtual time outside any firmware run.
    void advance(sim::Time ns) { board.clock().advanceTo(board.clock().now() + ns); }

    // Moves just past an edge of the 512 Hz clock (also an edge of every
    // crystal-derived clock), so counters started right after it are
    // nowhere near their next edge.
    void alignToSlowEdge()
    {
        // 1e9 / 512 is exactly 1953125 ns, so slow-clock edges fall on whole multiples of this
        // period.
        constexpr sim::Time kPeriod = sim::kNsPerSec / 512;
        // Rounds down to the current edge, steps one period forward and adds 1 ns; from now = 0
        // the clock lands at 1953126.
        board.clock().advanceTo((board.clock().now() / kPeriod + 1) * kPeriod + 1);
    }

    // `k` periods of a clock at `hz` after `from`, rounded down.
    static sim::Time after(sim::Time from, uint64_t k, uint64_t hz)
    {
        // Multiplying before dividing keeps the fractional part until the end: after(start, 70,
        // 32768) is start + 70e9 / 32768, which is start + 2136230 ns.
        return from + k * sim::kNsPerSec / hz;
    }
};

// Each one-bit mask fills the slot of that bit; service walks the status word from bit 31 down to
// bit 0 and calls only the slots that have a handler.
TEST_F(CTimerTest, ServiceCallsHighestBitFirstAndSkipsEmptySlots)
{
    mv_hal_ctimer_int_register(1u << 0, slot0);
    mv_hal_ctimer_int_register(1u << 31, slot31);
    mv_hal_ctimer_int_register(1u << 5, slot5);
    // Bits 31 and 0 are set, so slot 5 stays silent even though it is registered.
    mv_hal_ctimer_int_service(0x80000001u);
    EXPECT_EQ(g_calls, (std::vector<int>{31, 0}));

    g_calls.clear();
    mv_hal_ctimer_int_service(0x80000023u); // slot 1 is empty
    EXPECT_EQ(g_calls, (std::vector<int>{31, 5, 0}));

    g_calls.clear();
    // A zero status calls nothing.
    mv_hal_ctimer_int_service(0);
    EXPECT_TRUE(g_calls.empty());
}

// A mask of 0x3 has two bits and 0x0 has none; both stop the firmware in the debug error routine
// instead of returning.
TEST_F(CTimerTest, RegisteringWithMoreOrLessThanOneBitFailsTheAssertion)
{
    for (const uint32_t mask : {0x3u, 0x0u})
    {
        // runOutcome runs the call as firmware, so the halt is captured as an outcome and the test
        // continues.
        const sim::Outcome o = runOutcome([mask] { mv_hal_ctimer_int_register(mask, slot0); });
        EXPECT_EQ(o, sim::Outcome::Halted) << mask;
        EXPECT_EQ(board.haltName(), "mv_hal_debug_error");
        EXPECT_STREQ(g_sMvHalDebugRecord.pcMessage, "CTimer interrupt number out of range.");
    }
    // Neither refused registration wrote a slot, so the whole table is still null.
    for (mv_hal_ctimer_handler_t h : g_mv_hal_ctimer_ppfnHandlers)
    {
        EXPECT_EQ(h, nullptr);
    }
}

TEST_F(CTimerTest, ConfigureSegmentsAndCacheTheirClockSource)
{
    // The lower half is preset so the test can see that a segment B write keeps it.
    hw_write32(O3_CTIMER_CTRL(3), 0x00001234u);
    // Segment B takes the upper 16 bits of the control register and leaves 0x1234 in the lower
    // half.
    ASSERT_EQ(mv_hal_ctimer_config_single(3, kSegB, 0x0043), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.ctimer().control(3), 0x00431234u);
    EXPECT_EQ(g_ui8ClkSrc[3][1], 0x01u);
    // 0xFF marks a segment whose clock source has not been cached; configuring segment B leaves
    // segment A's entry unknown.
    EXPECT_EQ(g_ui8ClkSrc[3][0], 0xFFu);

    // A segment A write replaces the whole lower half, including the preset 0x1234, and keeps the
    // upper half.
    ASSERT_EQ(mv_hal_ctimer_config_single(3, kSegA, cfg(O3_CTIMER_CLK_XT, 1)),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.ctimer().control(3), 0x0043004Cu);
    EXPECT_EQ(g_ui8ClkSrc[3][0], O3_CTIMER_CLK_XT);

    // Linked configuration writes the lower-half fields and sets bit 31 of the control register.
    // It caches the clock in the segment A entry.
    ASSERT_EQ(mv_hal_ctimer_config_single(4, kLinked, cfg(O3_CTIMER_CLK_LFRC, 6)),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.ctimer().control(4), 0x8000019Au);
    EXPECT_EQ(g_ui8ClkSrc[4][0], O3_CTIMER_CLK_LFRC);
}

// Clear sets bit 11 of each segment's half, so 0x018C becomes 0x098C.
TEST_F(CTimerTest, StartStopAndClearTouchOnlyTheirSegment)
{
    mv_hal_ctimer_config_single(2, kSegA, cfg(O3_CTIMER_CLK_XT, 6));
    mv_hal_ctimer_config_single(2, kSegB, cfg(O3_CTIMER_CLK_XT, 6));
    mv_hal_ctimer_clear(2, kSegA);
    mv_hal_ctimer_clear(2, kSegB);
    EXPECT_EQ(chip.ctimer().control(2), 0x098C098Cu);

    // Start sets bit 0 of its half and drops that half's clear bit, while the other half keeps its
    // clear bit.
    mv_hal_ctimer_start(2, kSegA);
    EXPECT_EQ(chip.ctimer().control(2), 0x098C018Du);
    mv_hal_ctimer_start(2, kSegB);
    EXPECT_EQ(chip.ctimer().control(2), 0x018D018Du);
    // Stop drops only bit 0; the clear bit is not set again.
    mv_hal_ctimer_stop(2, kSegB);
    EXPECT_EQ(chip.ctimer().control(2), 0x018C018Du);
}

// The alignment puts both counters just after a shared edge, so the counts come out exact.
TEST_F(CTimerTest, ReadsCountTheSegmentClocks)
{
    alignToSlowEdge();
    mv_hal_ctimer_config_single(1, kSegA, cfg(O3_CTIMER_CLK_XT, 6));        // 32768 Hz
    mv_hal_ctimer_config_single(1, kSegB, cfg(O3_CTIMER_CLK_LFRC_DIV2, 6)); // 512 Hz
    mv_hal_ctimer_start(1, kSegA);
    mv_hal_ctimer_start(1, kSegB);
    // 1/8 s gives 32768 / 8 = 4096 counts on segment A and 512 / 8 = 64 on segment B.
    advance(sim::kNsPerSec / 8);
    EXPECT_EQ(mv_hal_ctimer_read(1, kSegA), 4096u);
    EXPECT_EQ(mv_hal_ctimer_read(1, kSegB), 64u);

    // Segment A wraps at 16 bits.
    advance(2 * sim::kNsPerSec);
    // Segment A reaches 4096 + 65536 = 69632 after two more seconds, which is 4096 modulo 2^16.
    // Segment B reaches 64 + 1024 = 1088.
    EXPECT_EQ(mv_hal_ctimer_read(1, kSegA), 4096u);
    EXPECT_EQ(mv_hal_ctimer_read(1, kSegB), 1088u);

    // The linked timer counts 32 bits (12 MHz; the reads themselves take a
    // few ticks).
    mv_hal_ctimer_config_single(5, kLinked, cfg(O3_CTIMER_CLK_HFRC_DIV4, 6));
    mv_hal_ctimer_start(5, kLinked);
    // 10 ms at 12 MHz is 120000 counts, more than 16 bits can hold.
    advance(sim::kNsPerSec / 100);
    const uint32_t linked = mv_hal_ctimer_read(5, kLinked);
    EXPECT_GE(linked, 120000u);
    EXPECT_LE(linked, 120004u);
}

TEST_F(CTimerTest, SegmentBReadReturnsTheUpperHalfShiftedDown)
{
    mv_hal_ctimer_config_single(2, kSegA, cfg(O3_CTIMER_CLK_XT, 6));
    mv_hal_ctimer_config_single(2, kSegB, cfg(O3_CTIMER_CLK_XT, 6));
    // Three equal readings are queued so the result holds however many times the driver reads this
    // clock.
    chip.ctimer().injectCountReads(2, {0xABCD1234u, 0xABCD1234u, 0xABCD1234u});
    EXPECT_EQ(mv_hal_ctimer_read(2, kSegB), 0xABCDu);
    EXPECT_EQ(mv_hal_ctimer_read(2, kSegA), 0x1234u);
    EXPECT_EQ(mv_hal_ctimer_read(2, kLinked), 0xABCD1234u);
}

// One glitch-filter case: burst chooses whether burst mode is entered first, readings are the
// successive count values the model returns, and expected is the value the read must pick.
struct GlitchCase
{
    bool burst;
    std::vector<uint32_t> readings;
    uint32_t expected;
};

// gtest prints parameters with this in failure output; it reads readings[0..2], so each case needs
// at least three readings.
void PrintTo(const GlitchCase &c, std::ostream *os)
{
    *os << (c.burst ? "burst" : "normal") << std::hex << " 0x" << c.readings[0] << " 0x"
        << c.readings[1] << " 0x" << c.readings[2];
}

class CTimerGlitchTest : public CTimerTest, public ::testing::WithParamInterface<GlitchCase>
{
};

// From the cases, the driver compares the first two readings with the low bits masked off. If they
// agree it returns the second; if not it returns the third.
TEST_P(CTimerGlitchTest, AnAsynchronousClockPicksAStableReading)
{
    const GlitchCase &c = GetParam();
    if (c.burst)
    {
        enterBurst();
    }
    // 3 MHz from the RC oscillator: the low two bits may ripple.
    mv_hal_ctimer_config_single(6, kSegA, cfg(O3_CTIMER_CLK_HFRC_DIV16, 6));
    chip.ctimer().injectCountReads(6, c.readings);
    EXPECT_EQ(mv_hal_ctimer_read(6, kSegA), c.expected);
    // The count register is read three times in every case, even when the first two readings
    // agree.
    EXPECT_EQ(chip.ctimer().countReads(6), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, CTimerGlitchTest,
    ::testing::Values(
        GlitchCase{false, {0x0100, 0x0104, 0x0105}, 0x0105}, // first two differ: the third
        GlitchCase{false, {0x0101, 0x0102, 0x0200}, 0x0102}, // agree above bit 1: the second
        GlitchCase{false, {0x0100, 0x0104, 0x0300}, 0x0300},
        GlitchCase{true, {0x0100, 0x0104, 0x0300}, 0x0104})); // burst widens the mask

// A count on the 512 Hz clock is read once and returned as is; the queued 0x9999 values are never
// consumed.
TEST_F(CTimerTest, ASynchronousClockIsReadOnce)
{
    mv_hal_ctimer_config_single(7, kSegA, cfg(O3_CTIMER_CLK_LFRC_DIV2, 6));
    chip.ctimer().injectCountReads(7, {0x0042, 0x9999, 0x9999});
    EXPECT_EQ(mv_hal_ctimer_read(7, kSegA), 0x42u);
    EXPECT_EQ(chip.ctimer().countReads(7), 1u);
}

TEST_F(CTimerTest, AnUnknownClockSourceIsLearntFromTheControlRegister)
{
    // Writing the control register directly bypasses config_single, so the cached clock of segment
    // B stays unknown until the read looks it up.
    hw_write32(O3_CTIMER_CTRL(0), cfg(O3_CTIMER_CLK_HFRC_DIV16, 6) << 16);
    chip.ctimer().injectCountReads(0, {0x00010000, 0x00050000, 0x00060000});
    // The read learns the asynchronous clock from the upper control half and filters the upper
    // count halves 1, 5 and 6. Since 1 and 5 differ above bit 1, it returns the third value.
    EXPECT_EQ(mv_hal_ctimer_read(0, kSegB), 0x0006u);
    EXPECT_EQ(g_ui8ClkSrc[0][1], O3_CTIMER_CLK_HFRC_DIV16);
}

// In pulse modes the compare word holds the period in the upper 16 bits and period minus on-time
// in the lower: 100 and 30 give (100 << 16) | 70.
TEST_F(CTimerTest, PeriodInPulseModeSetsBothCompares)
{
    mv_hal_ctimer_config_single(1, kSegA, cfg(O3_CTIMER_CLK_XT, O3_CTIMER_FN_PULSE_CONT));
    mv_hal_ctimer_config_single(1, kSegB, cfg(O3_CTIMER_CLK_XT, O3_CTIMER_FN_PULSE_ONCE));
    ASSERT_EQ(mv_hal_ctimer_period_set(1, kSegA, 100, 30), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.ctimer().compareA(1), (100u << 16) | 70u);
    ASSERT_EQ(mv_hal_ctimer_period_set(1, kSegB, 1000, 300), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.ctimer().compareB(1), (1000u << 16) | 700u);

    // In repeat-count mode only the period is written.
    mv_hal_ctimer_config_single(2, kSegA, cfg(O3_CTIMER_CLK_XT, O3_CTIMER_FN_REPEAT_COUNT));
    ASSERT_EQ(mv_hal_ctimer_period_set(2, kSegA, 100, 30), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.ctimer().compareA(2), 100u);

    mv_hal_ctimer_config_single(3, kLinked, cfg(O3_CTIMER_CLK_XT, O3_CTIMER_FN_REPEAT_COUNT));
    // A linked period is split across both compare registers: the low 16 bits 0x2345 go to compare
    // A and the upper bits 0x0001 to compare B.
    ASSERT_EQ(mv_hal_ctimer_period_set(3, kLinked, 0x12345, 0), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.ctimer().compareA(3), 0x2345u);
    EXPECT_EQ(chip.ctimer().compareB(3), 0x0001u);
}

TEST_F(CTimerTest, PulseModeRaisesCompareZeroAtTheOnEdgeAndCompareOneAtThePeriod)
{
    alignToSlowEdge();
    // The counter is cleared before configuration and start so it begins at 0.
    mv_hal_ctimer_clear(1, kSegA);
    mv_hal_ctimer_config_single(
        1, kSegA,
        cfg(O3_CTIMER_CLK_XT, O3_CTIMER_FN_PULSE_CONT, O3_CTIMER_CTRL_IE0 | O3_CTIMER_CTRL_IE1));
    mv_hal_ctimer_period_set(1, kSegA, 100, 30);
    mv_hal_ctimer_start(1, kSegA);
    const sim::Time start = board.clock().now();
    // Status bits of timer 1 segment A's compare 0 and compare 1 interrupts.
    const uint32_t cmp0 = O3_CTIMER_INT_CMP0(1, 0);
    const uint32_t cmp1 = O3_CTIMER_INT_CMP1(1, 0);

    // Compare 0 fires when the count reaches period minus on-time, 100 - 30 = 70, so nothing is
    // pending one count earlier.
    board.clock().advanceTo(after(start, 69, 32768));
    EXPECT_EQ(mv_hal_ctimer_int_status_get(false), 0u);
    board.clock().advanceTo(after(start, 70, 32768));
    EXPECT_EQ(mv_hal_ctimer_int_status_get(false), cmp0);
    board.clock().advanceTo(after(start, 99, 32768));
    EXPECT_EQ(mv_hal_ctimer_int_status_get(false), cmp0);
    board.clock().advanceTo(after(start, 100, 32768)); // the period ends at 100
    EXPECT_EQ(mv_hal_ctimer_int_status_get(false), cmp0 | cmp1);

    // It restarts from 0: the next on edge is 101 + 70 counts from the start.
    mv_hal_ctimer_int_clear(cmp0 | cmp1);
    board.clock().advanceTo(after(start, 170, 32768));
    EXPECT_EQ(mv_hal_ctimer_int_status_get(false), 0u);
    board.clock().advanceTo(after(start, 171, 32768));
    EXPECT_EQ(mv_hal_ctimer_int_status_get(false), cmp0);
}

// INTSET raises status bits 0 and 1 directly, but while they are disabled neither the enabled
// status nor the CPU line shows them.
TEST_F(CTimerTest, InterruptEnableGatesTheLineAndTheEnabledStatus)
{
    hw_write32(O3_CTIMER_INTSET, 0x3u);
    EXPECT_EQ(mv_hal_ctimer_int_status_get(true), 0u);
    EXPECT_FALSE(board.cpu().irqLine(O3_IRQ_CTIMER));
    mv_hal_ctimer_int_enable(0x2u);
    // The enabled status is the raw status masked by the enables, so only bit 1 appears here while
    // the raw status still has both bits.
    EXPECT_EQ(mv_hal_ctimer_int_status_get(true), 0x2u);
    EXPECT_EQ(mv_hal_ctimer_int_status_get(false), 0x3u);
    EXPECT_TRUE(board.cpu().irqLine(O3_IRQ_CTIMER));
    mv_hal_ctimer_int_clear(0x2u);
    // With bit 1 cleared, the still-pending bit 0 is not enabled, so the line drops.
    EXPECT_FALSE(board.cpu().irqLine(O3_IRQ_CTIMER));
}

TEST_F(CTimerTest, ATimerOutsideTheTableIsRefusedAndNothingIsWritten)
{
    for (uint32_t t = 0; t < MV_HAL_CTIMER_TIMER_COUNT; ++t)
    {
        // Every valid timer is preset to a known pattern so any stray write from a refused call
        // would show.
        hw_write32(O3_CTIMER_CTRL(t), 0x00050005u);
    }
    for (const uint32_t timer : {8u, 9u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(mv_hal_ctimer_config_single(timer, kSegA, 0x7), MV_HAL_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(mv_hal_ctimer_start(timer, kSegA), MV_HAL_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(mv_hal_ctimer_stop(timer, kSegA), MV_HAL_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(mv_hal_ctimer_clear(timer, kSegA), MV_HAL_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(mv_hal_ctimer_period_set(timer, kSegA, 10, 0), MV_HAL_STATUS_OUT_OF_RANGE);
        // A refused read returns 0 instead of a status.
        EXPECT_EQ(mv_hal_ctimer_read(timer, kSegA), 0u);
    }
    for (uint32_t t = 0; t < MV_HAL_CTIMER_TIMER_COUNT; ++t)
    {
        EXPECT_EQ(chip.ctimer().control(t), 0x00050005u) << t;
        EXPECT_EQ(chip.ctimer().compareA(t), 0u) << t;
        // A refused configuration caches no clock source in any timer entry.
        EXPECT_EQ(g_ui8ClkSrc[t][0], 0xFFu) << t;
        EXPECT_EQ(g_ui8ClkSrc[t][1], 0xFFu) << t;
    }
}

// The bare-metal images' scheduler timer: segment A one-shot on the 512 Hz
// clock wakes the core from deep sleep through the handler table.
int g_radioTimerCalls = 0;
// Counts calls made through the handler table slot registered below.
void radioTimerHandler()
{
    ++g_radioTimerCalls;
}

TEST_F(CTimerTest, AWaitForInterruptEndsAtTimerZeroSegmentACompareZero)
{
    installVectors();
    g_radioTimerCalls = 0;
    // The CPU handler takes the enabled status, clears those bits and then dispatches them through
    // the handler table. The final check of the raw status depends on this clear.
    onIrq[O3_IRQ_CTIMER] = []
    {
        const uint32_t status = mv_hal_ctimer_int_status_get(true);
        mv_hal_ctimer_int_clear(status);
        mv_hal_ctimer_int_service(status);
    };
    constexpr uint32_t kCounts = 15; // three scheduler ticks of five counts

    sim::Time slept = 0;
    uint32_t timeBase = 0;
    runFirmware(
        [&]
        {
            // Segment A is cleared and configured with a raw control word. Segment B is then
            // configured and started as a free-running time base.
            mv_hal_ctimer_clear(0, kSegA);
            mv_hal_ctimer_config_single(0, kSegA, 0x214);
            mv_hal_ctimer_clear(0, kSegB);
            mv_hal_ctimer_config_single(0, kSegB, 0x194);
            mv_hal_ctimer_start(0, kSegB);
            // Mask 1 is bit 0, the compare 0 interrupt of timer 0 segment A named in the test.
            mv_hal_ctimer_int_register(1, radioTimerHandler);
            mv_hal_ctimer_int_enable(1);
            NVIC_EnableIRQ(O3_IRQ_CTIMER);

            // Segment A is stopped and cleared before its period is set, so the one-shot count
            // starts from 0 when it is started.
            mv_hal_ctimer_stop(0, kSegA);
            mv_hal_ctimer_clear(0, kSegA);
            mv_hal_ctimer_period_set(0, kSegA, kCounts, 0);
            mv_hal_ctimer_start(0, kSegA);

            const sim::Time start = board.clock().now();
            // With interrupts masked, the pending timer interrupt still ends the deep sleep, but
            // the handler runs only after the master enable below. The measured sleep therefore
            // excludes it.
            mv_hal_interrupt_master_disable();
            mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
            slept = board.clock().now() - start;
            mv_hal_interrupt_master_enable();
            // Segment B counted on alongside segment A, so it should read close to kCounts.
            timeBase = mv_hal_ctimer_read(0, kSegB);
        });

    // The one-shot fires once and the core entered deep sleep exactly once.
    EXPECT_EQ(g_radioTimerCalls, 1);
    EXPECT_EQ(board.cpu().deepSleepCount(), 1u);
    // Fifteen edges of the 512 Hz clock after the start of segment A.
    EXPECT_GT(slept, (kCounts - 1) * sim::kNsPerSec / 512 - sim::kNsPerUs);
    EXPECT_LE(slept, kCounts * sim::kNsPerSec / 512);
    EXPECT_GE(timeBase, kCounts - 1);
    EXPECT_LE(timeBase, kCounts + 1);
    EXPECT_EQ(mv_hal_ctimer_int_status_get(false), 0u);
}

} // namespace

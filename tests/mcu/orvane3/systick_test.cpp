// SysTick: register helpers, tick waits and microsecond delays.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

class SysTickTest : public Orvane3Test
{
  protected:
    // Current SysTick reload value, read from RVR.
    uint32_t reload() { return hw_read32(CM4_SYST_RVR); }

    // A wait of `ticks` SysTick counts lasts that many reference ticks (half
    // the core clock) and a little call time.
    void expectWaitOf(uint64_t ticks, sim::Time took)
    {
        // A SysTick count here lasts two core cycles, so the least time is twice the time of ticks
        // cycles. Two microseconds of slack allow for the call itself.
        const sim::Time atReference = 2 * board.cpu().timeAfterCycles(0, ticks);
        EXPECT_GE(took, atReference);
        EXPECT_LT(took, atReference + 2 * sim::kNsPerUs);
    }
};

TEST_F(SysTickTest, RegisterHelpers)
{
    mv_hal_systick_load(1000);
    EXPECT_EQ(reload(), 1000u);
    EXPECT_EQ(mv_hal_systick_count(), 0u);
    mv_hal_systick_int_enable();
    mv_hal_systick_start();
    EXPECT_EQ(hw_read32(CM4_SYST_CSR) & 0x3u, 0x3u);
    mv_hal_systick_int_disable();
    EXPECT_EQ(hw_read32(CM4_SYST_CSR) & 0x3u, 0x1u);
    // Once started, the count has moved off 0 but stays within the reload of 1000.
    const uint32_t counted = mv_hal_systick_count();
    EXPECT_GT(counted, 0u);
    EXPECT_LE(counted, 1000u);
    mv_hal_systick_stop();
    EXPECT_EQ(hw_read32(CM4_SYST_CSR) & 0x1u, 0u);
    mv_hal_systick_reset();
    // Reset clears the enable, interrupt and clock-source bits together.
    EXPECT_EQ(hw_read32(CM4_SYST_CSR) & 0x7u, 0u);
}

TEST_F(SysTickTest, WaitTicksRunsOneReloadPeriodAndStopsTheTimer)
{
    const sim::Time start = board.clock().now();
    // The wait loads the reload with the tick count, runs one period, stops the timer and consumes
    // the count flag.
    mv_hal_systick_wait_ticks(4800);
    const sim::Time took = board.clock().now() - start;
    EXPECT_EQ(reload(), 4800u);
    expectWaitOf(4800, took);
    EXPECT_EQ(hw_read32(CM4_SYST_CSR) & CM4_SYST_CSR_ENABLE, 0u);
    EXPECT_EQ(mv_hal_systick_int_status_get(), 0u); // the flag was consumed by the wait

    // A zero-tick wait still loads a reload of 1.
    mv_hal_systick_wait_ticks(0);
    EXPECT_EQ(reload(), 1u);
}

struct DelayCase
{
    bool clock24MHz;
    uint32_t us;
    // The reload written for the final, shortest period of the delay.
    uint32_t lastReload;
};

void PrintTo(const DelayCase &c, std::ostream *os)
{
    *os << c.us << " us at " << (c.clock24MHz ? 24 : 48) << " MHz";
}

class SysTickDelayTest : public SysTickTest, public ::testing::WithParamInterface<DelayCase>
{
};

TEST_P(SysTickDelayTest, ReloadFollowsTheClockAndTheCallOverhead)
{
    const DelayCase &c = GetParam();
    if (c.clock24MHz)
    {
        mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_24MHZ, nullptr);
    }
    mv_hal_systick_delay_us(c.us);
    EXPECT_EQ(reload(), c.lastReload);
}

// At 48 MHz there are 24 ticks per us, less a 48-tick overhead: 1000 us gives 24000 − 48 = 23952,
// 3 us gives 24, and 2 us or less floors at 1. At 24 MHz there are 12 per us, less 24: 1000 us
// gives 11976.
INSTANTIATE_TEST_SUITE_P(Delays, SysTickDelayTest,
                         ::testing::Values(DelayCase{false, 0, 1}, DelayCase{false, 1, 1},
                                           DelayCase{false, 2, 1}, DelayCase{false, 3, 24},
                                           DelayCase{false, 1000, 23952},
                                           DelayCase{true, 1000, 11976}, DelayCase{true, 2, 1}));

TEST_F(SysTickTest, DelayOfAMillisecondWaitsItsTicks)
{
    const sim::Time start = board.clock().now();
    mv_hal_systick_delay_us(1000);
    const sim::Time took = board.clock().now() - start;
    EXPECT_EQ(reload(), 23952u);
    expectWaitOf(23952, took);
}

TEST_F(SysTickTest, ADividerAboveTwoWaitsOneTick)
{
    // With CCTRL set to 2 between unlocking and relocking the clock key, the delay loads only a
    // single tick.
    hw_write32(O3_CLKGEN_CLKKEY, O3_CLKGEN_CLKKEY_VALUE);
    hw_write32(O3_CLKGEN_CCTRL, 0x2u);
    hw_write32(O3_CLKGEN_CLKKEY, 0);
    mv_hal_systick_delay_us(1000);
    EXPECT_EQ(reload(), 1u);
}

TEST_F(SysTickTest, LongDelaysRunFullReloadsThenTheRest)
{
    // maxUs at 48 MHz is 0xFFFFFF / 24 = 699050.
    const sim::Time start = board.clock().now();
    // 699150 us runs one full reload, waiting 0x1000000 ticks, then a rest of 100 us: 2400 − 48 =
    // 2352 = 24 × 98.
    mv_hal_systick_delay_us(699050 + 100);
    const sim::Time took = board.clock().now() - start;
    EXPECT_EQ(reload(), 24u * 98u);
    expectWaitOf(0x01000000u + 24u * 98u, took);
}

TEST_F(SysTickTest, ALongDelayWithARestBelowTheOverheadEndsWithOneTick)
{
    // 699051 us: one full reload and a rest of 1 us, which must not wrap
    // into a reload of most of a second.
    const sim::Time start = board.clock().now();
    // A 1 us rest gives 24 − 48, below zero, so the reload floors at 1 instead of wrapping.
    mv_hal_systick_delay_us(699051);
    const sim::Time took = board.clock().now() - start;
    EXPECT_EQ(reload(), 1u);
    expectWaitOf(0x01000000u + 1u, took);
}

} // namespace

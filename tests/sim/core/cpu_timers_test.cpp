// SysTick and the DWT cycle counter run at the core clock in virtual time.
#include <gtest/gtest.h>

#include "cmsis_cm4.h"
#include "hw/hw_bootrom.h"
#include "sim/board.hpp"

namespace
{

// Counts SysTick exceptions; systick fills exception 15, the last of the 16 system slots.
unsigned g_ticks = 0;
void systick() { g_ticks++; }

const hw_vector_t kVectors[16] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, systick};

} // namespace

TEST(CoreTimers, SysTickInterruptsEveryReloadPlusOneCycles)
{
    sim::Board board; // 48 MHz
    g_ticks = 0;
    const auto outcome = board.runFor(
        [] {
            hw_write32(CM4_SCB_VTOR, hw_vector_table_address(kVectors, 16));
            hw_write32(CM4_SYST_RVR, 48000 - 1); // 1 ms
            hw_write32(CM4_SYST_CVR, 0);
            // CLKSOURCE selects the core clock, and TICKINT makes each wrap pend SysTick.
            hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE | CM4_SYST_CSR_TICKINT | CM4_SYST_CSR_CLKSOURCE);
            for (;;)
            {
                __WFI();
            }
        },
        10 * sim::kNsPerMs + 500 * sim::kNsPerUs);
    // The 10.5 ms deadline falls between the tenth and eleventh wrap.
    EXPECT_EQ(outcome, sim::Outcome::Deadline);
    // The first wrap comes one reload after the zero start, then every 1 ms.
    EXPECT_EQ(g_ticks, 10u);
    // Each tick wakes the WFI loop, so there is at least one WFI per tick.
    EXPECT_GE(board.cpu().wfiCount(), 10u);
}

TEST(CoreTimers, SysTickCountsDownAndCountflagClearsOnRead)
{
    sim::BoardConfig cfg;
    cfg.coreClockHz = 1'000'000; // one cycle per microsecond
    // With zero access cost, register accesses take no virtual time, so the counts depend only on
    // advanceTo.
    cfg.accessCostNs = 0;
    sim::Board board(cfg);
    hw_write32(CM4_SYST_RVR, 999);
    hw_write32(CM4_SYST_CVR, 123); // any write clears the counter
    EXPECT_EQ(hw_read32(CM4_SYST_CVR), 0u);
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE | CM4_SYST_CSR_CLKSOURCE);
    board.clock().advanceTo(board.clock().now() + 1 * sim::kNsPerUs);
    EXPECT_EQ(hw_read32(CM4_SYST_CVR), 999u); // reloaded after one cycle
    board.clock().advanceTo(board.clock().now() + 400 * sim::kNsPerUs);
    // 400 cycles down from 999 gives 599; the count has not reached zero, so COUNTFLAG is clear.
    EXPECT_EQ(hw_read32(CM4_SYST_CVR), 599u);
    EXPECT_EQ(hw_read32(CM4_SYST_CSR) & CM4_SYST_CSR_COUNTFLAG, 0u);
    board.clock().advanceTo(board.clock().now() + 700 * sim::kNsPerUs);
    // The next 700 cycles pass zero after 599, setting COUNTFLAG; the read that sees it also
    // clears it.
    EXPECT_NE(hw_read32(CM4_SYST_CSR) & CM4_SYST_CSR_COUNTFLAG, 0u);
    EXPECT_EQ(hw_read32(CM4_SYST_CSR) & CM4_SYST_CSR_COUNTFLAG, 0u);
    // Without TICKINT nothing pends.
    EXPECT_EQ(hw_read32(CM4_SCB_ICSR) & CM4_ICSR_PENDSTSET, 0u);
}

TEST(CoreTimers, CycleCounterRunsOnlyWhenTraceAndCounterAreEnabled)
{
    sim::BoardConfig cfg;
    cfg.accessCostNs = 0;
    sim::Board board(cfg); // 48 MHz
    hw_write32(CM4_DWT_CTRL, CM4_DWT_CTRL_CYCCNTENA);
    board.clock().advanceTo(board.clock().now() + sim::kNsPerMs);
    EXPECT_EQ(hw_read32(CM4_DWT_CYCCNT), 0u); // TRCENA still clear

    hw_set_bits32(CM4_DEMCR, CM4_DEMCR_TRCENA);
    board.clock().advanceTo(board.clock().now() + sim::kNsPerMs);
    // 1 ms at 48 MHz is 48000 cycles.
    EXPECT_EQ(hw_read32(CM4_DWT_CYCCNT), 48000u);

    hw_write32(CM4_DWT_CTRL, 0);
    board.clock().advanceTo(board.clock().now() + sim::kNsPerMs);
    // Clearing CYCCNTENA freezes the count.
    EXPECT_EQ(hw_read32(CM4_DWT_CYCCNT), 48000u);

    hw_write32(CM4_DWT_CYCCNT, 0xFFFFFFF0u);
    hw_write32(CM4_DWT_CTRL, CM4_DWT_CTRL_CYCCNTENA);
    // The counter follows the new core clock, so 1 us now adds 96 cycles.
    board.cpu().setCoreClockHz(96'000'000);
    board.clock().advanceTo(board.clock().now() + sim::kNsPerUs);
    EXPECT_EQ(hw_read32(CM4_DWT_CYCCNT), 0xFFFFFFF0u + 96u); // wraps modulo 2^32
}

TEST(CoreTimers, BootRomDelayCostsThreeCyclesPerCount)
{
    sim::BoardConfig cfg;
    cfg.accessCostNs = 0;
    sim::Board board(cfg);
    hw_bootrom()->delay(16000); // 48000 cycles at 48 MHz
    // Lands on exactly 1 ms because the access cost is zero and only the delay's cycles move time.
    EXPECT_EQ(board.clock().now(), sim::kNsPerMs);
}

TEST(CoreTimers, SysTickRunsFromTheReferenceClockWhenClksourceIsClear)
{
    sim::BoardConfig cfg;
    cfg.accessCostNs = 0;
    sim::Board board(cfg); // 48 MHz
    // Bit 31 of CALIB reads set while no reference clock is given.
    EXPECT_NE(hw_read32(CM4_SYST_CALIB) & (1u << 31), 0u); // no reference yet
    board.cpu().setSystickReferenceHz(24'000'000);
    // TENMS is ten milliseconds of reference ticks less one: 24,000,000 / 100 - 1 = 239999.
    EXPECT_EQ(hw_read32(CM4_SYST_CALIB), 240000u - 1u); // TENMS of the reference
    hw_write32(CM4_SYST_RVR, 0x00FFFFFF);
    hw_write32(CM4_SYST_CVR, 0);
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE);                           // reference: 24 per us
    // 11 us at 24 MHz is 264 ticks.
    board.clock().advanceTo(board.clock().now() + 11 * sim::kNsPerUs);
    // 264 ticks: the first reloads from zero, the other 263 count down.
    EXPECT_EQ(hw_read32(CM4_SYST_CVR), 0x00FFFFFFu - 263u);
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE | CM4_SYST_CSR_CLKSOURCE); // core: 48 per us
    const uint32_t before = hw_read32(CM4_SYST_CVR);
    board.clock().advanceTo(board.clock().now() + 10 * sim::kNsPerUs);
    // After switching CLKSOURCE, 10 us at 48 MHz counts down by 480.
    EXPECT_EQ(before - hw_read32(CM4_SYST_CVR), 480u);
}

TEST(CoreTimers, WritingControlKeepsCountflag)
{
    sim::BoardConfig cfg;
    cfg.accessCostNs = 0;
    sim::Board board(cfg);
    hw_write32(CM4_SYST_RVR, 99);
    hw_write32(CM4_SYST_CVR, 0);
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE | CM4_SYST_CSR_CLKSOURCE);
    // The reload of 99 gives a period of 100 cycles, and 10 us at 48 MHz is 480 cycles, so four
    // wraps set COUNTFLAG.
    board.clock().advanceTo(board.clock().now() + 10 * sim::kNsPerUs); // several wraps
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE | CM4_SYST_CSR_CLKSOURCE | CM4_SYST_CSR_TICKINT);
    EXPECT_NE(hw_read32(CM4_SYST_CSR) & CM4_SYST_CSR_COUNTFLAG, 0u); // a write kept it
    EXPECT_EQ(hw_read32(CM4_SYST_CSR) & CM4_SYST_CSR_COUNTFLAG, 0u); // the read cleared it
}

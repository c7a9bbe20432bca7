// Sleep and floating-point set-up.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

// The line the sleep cases use as their wake source.
constexpr unsigned kWakeIrq = O3_IRQ_VCOMP;

class SleepTest : public Orvane3Test
{
  protected:
    SleepTest()
    {
        installVectors();
        // The handler counts each entry and lowers the line so that it is not taken again on
        // return.
        onIrq[kWakeIrq] = [this]
        {
            ++taken;
            board.cpu().setIrqLine(kWakeIrq, false);
        };
        NVIC_EnableIRQ(kWakeIrq);
    }

    // Raises the wake line `after` ns from now.
    void wakeIn(sim::Time after)
    {
        // The line is raised from a scheduled clock event, so it arrives while the firmware
        // sleeps.
        board.clock().scheduleIn(after, [this] { board.cpu().setIrqLine(kWakeIrq, true); });
    }

    int taken = 0;
};

TEST_F(SleepTest, DeepSleepUnlessTheTracePortIsOn)
{
    // A known reset status lets the case check that sleeping leaves gMvHalResetStatus unchanged.
    chip.resetGenerator().setResetStatus(O3_RSTGEN_STAT_EXTERNAL);
    for (const bool tracePort : {false, true})
    {
        // With the trace-port enable bit set, the driver sleeps normally and leaves SLEEPDEEP
        // clear. Without it, the driver sleeps deeply.
        hw_write32(O3_MCUCTRL_DEBUG_CTRL, tracePort ? O3_MCUCTRL_DEBUG_CTRL_TPIU_EN : 0u);
        const unsigned wfis = board.cpu().wfiCount();
        const unsigned deep = board.cpu().deepSleepCount();
        wakeIn(50 * sim::kNsPerUs);
        const sim::Time start = board.clock().now();
        runFirmware(
            []
            {
                // With interrupts masked around the sleep, the handler runs only after the unmask,
                // after the sleep has returned.
                mv_hal_interrupt_master_disable();
                mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
                mv_hal_interrupt_master_enable();
            });
        EXPECT_EQ(board.cpu().wfiCount(), wfis + 1) << tracePort;
        EXPECT_EQ(board.cpu().deepSleepCount(), deep + (tracePort ? 0u : 1u)) << tracePort;
        EXPECT_GE(board.clock().now() - start, 50 * sim::kNsPerUs);
        EXPECT_EQ(hw_read32(CM4_SCB_SCR) & CM4_SCR_SLEEPDEEP, tracePort ? 0u : CM4_SCR_SLEEPDEEP);
    }
    // Two passes each take the wake interrupt once.
    EXPECT_EQ(taken, 2);
    EXPECT_EQ(gMvHalResetStatus, O3_RSTGEN_STAT_EXTERNAL);
}

TEST_F(SleepTest, APendingInterruptEndsTheSleepButWaitsForTheUnmask)
{
    wakeIn(10 * sim::kNsPerUs);
    int takenBeforeUnmask = -1;
    uint32_t maskAfterSleep = 0;
    runFirmware(
        [&]
        {
            mv_hal_interrupt_master_disable();
            mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_NORMAL_SLEEP);
            maskAfterSleep = board.cpu().primask();
            takenBeforeUnmask = taken;
            mv_hal_interrupt_master_enable();
        });
    // PRIMASK is still 1 after the wake: the pending line ends the WFI, but the handler waits
    // until master enable.
    EXPECT_EQ(maskAfterSleep, 1u);
    EXPECT_EQ(takenBeforeUnmask, 0);
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(board.cpu().deepSleepCount(), 0u);
}

TEST_F(SleepTest, SleepingWithInterruptsOpenTakesTheInterruptInside)
{
    wakeIn(10 * sim::kNsPerUs);
    int takenAfterSleep = -1;
    runFirmware(
        [&]
        {
            // With interrupts open, the handler runs inside the sleep call, before it returns.
            mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_NORMAL_SLEEP);
            takenAfterSleep = taken;
        });
    EXPECT_EQ(takenAfterSleep, 1);
    EXPECT_EQ(board.cpu().primask(), 0u);
}

using FpuTest = Orvane3Test;

TEST_F(FpuTest, EnableAndStacking)
{
    mv_hal_sysctrl_fpu_enable();
    // 0x00F00000 sets CPACR bits 20 to 23, giving full access to coprocessors 10 and 11.
    EXPECT_EQ(hw_read32(CM4_SCB_CPACR), 0x00F00000u);

    mv_hal_sysctrl_fpu_stacking_enable(false);
    // With false only FPCCR bit 31 (automatic state preservation) is set; with true bit 30 (lazy
    // preservation) is set as well.
    EXPECT_EQ(hw_read32(CM4_FPCCR) & 0xC0000000u, 0x80000000u);
    mv_hal_sysctrl_fpu_stacking_enable(true);
    EXPECT_EQ(hw_read32(CM4_FPCCR) & 0xC0000000u, 0xC0000000u);
}

} // namespace

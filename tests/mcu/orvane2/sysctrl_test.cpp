// Sleep entry and FPU settings against the core model.
#include <gtest/gtest.h>

#include "cmsis_cm4.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_sysctrl.h"
#include "mv_hal_tpiu.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

int g_wakeups = 0;
// Read inside the handler, which runs right after waking, so it shows whether the sleep left
// SLEEPDEEP set.
uint32_t g_scrAtWake = 0;

void wakeHandler()
{
    g_wakeups++;
    g_scrAtWake = hw_read32(CM4_SCB_SCR);
}

class Orvane2Sysctrl : public Orvane2Test
{
  protected:
    void SetUp() override
    {
        Orvane2Test::SetUp();
        g_wakeups = 0;
        vectors::set(CM4_EXC_IRQ0 + ORVANE2_IRQ_CTIMER, wakeHandler);
    }

    // Sleeps once; an interrupt wakes the core 1 ms later.
    void sleepOnce(uint32_t mode, bool traceOn)
    {
        // Scheduled before the run starts, so the interrupt pends 1 ms into the run.
        board.clock().scheduleIn(sim::kNsPerMs,
                                 [this] { board.cpu().pendIrq(ORVANE2_IRQ_CTIMER); });
        runFirmware(
            [&]
            {
                vectors::install();
                // Writes the trace-port control directly: SWO when trace is on, otherwise 0.
                hw_write32(ORVANE2_MCUCTRL_TPIUCTRL, traceOn ? ORVANE2_MCUCTRL_TPIUCTRL_SWO : 0u);
                mv_hal_interrupt_enable(CM4_EXC_IRQ0 + ORVANE2_IRQ_CTIMER);
                mv_hal_sysctrl_sleep(mode);
            });
    }
};

TEST_F(Orvane2Sysctrl, DeepSleepOnlyWhileTheTracePortIsOff)
{
    struct Case
    {
        const char *what;
        uint32_t mode;
        bool traceOn;
        bool deep;
    };
    // Each sleep follows the one before, so a deep-sleep bit left set shows.
    const Case cases[] = {
        {"deep, trace off", MV_HAL_SYSCTRL_DEEP_SLEEP, false, true},
        {"deep, trace on", MV_HAL_SYSCTRL_DEEP_SLEEP, true, false},
        {"deep, trace off again", MV_HAL_SYSCTRL_DEEP_SLEEP, false, true},
        {"normal", MV_HAL_SYSCTRL_NORMAL_SLEEP, false, false},
    };
    // Cases share one board in order, so a SLEEPDEEP bit left over from one case would show in the
    // next.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Snapshots the counters, so each case checks only its own increments.
        const unsigned wfi = board.cpu().wfiCount();
        const unsigned deep = board.cpu().deepSleepCount();
        const int wakeups = g_wakeups;
        const sim::Time start = board.clock().now();
        sleepOnce(c.mode, c.traceOn);
        EXPECT_EQ(board.cpu().wfiCount(), wfi + 1);
        EXPECT_EQ(board.cpu().deepSleepCount(), deep + (c.deep ? 1u : 0u));
        // SLEEPDEEP at wake-up matches whether the sleep was deep, so trace-on and normal sleeps
        // must leave it clear.
        EXPECT_EQ((g_scrAtWake & CM4_SCR_SLEEPDEEP) != 0, c.deep);
        // Woken by the interrupt, which was taken once the mask came back.
        EXPECT_EQ(g_wakeups, wakeups + 1);
        // At least 1 ms, because the wake interrupt pends 1 ms after scheduling.
        EXPECT_GE(board.clock().now() - start, sim::kNsPerMs);
    }
}

TEST_F(Orvane2Sysctrl, SleepKeepsTheCallersInterruptMask)
{
    board.clock().scheduleIn(sim::kNsPerMs, [this] { board.cpu().pendIrq(ORVANE2_IRQ_CTIMER); });
    uint32_t maskAfter = 0;
    int wakeupsInside = -1;
    runFirmware(
        [&]
        {
            vectors::install();
            mv_hal_interrupt_enable(CM4_EXC_IRQ0 + ORVANE2_IRQ_CTIMER);
            // Returns the previous mask, which is restored once the checks are read.
            const uint32_t outer = mv_hal_interrupt_master_disable();
            mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_NORMAL_SLEEP);
            // PRIMASK is still 1, so the sleep call did not unmask interrupts.
            maskAfter = __get_PRIMASK();
            wakeupsInside = g_wakeups;
            mv_hal_interrupt_master_set(outer);
        });
    EXPECT_EQ(maskAfter, 1u);
    // WFI wakes on a pending interrupt while PRIMASK is set, but the handler runs only after the
    // mask is lifted.
    EXPECT_EQ(wakeupsInside, 0); // woke without taking it
    EXPECT_EQ(g_wakeups, 1);     // taken when the caller unmasked
}

TEST_F(Orvane2Sysctrl, FpuAccessAndStacking)
{
    uint32_t cpacr = 0, lazy = 0, eager = 0;
    runFirmware(
        [&]
        {
            mv_hal_sysctrl_fpu_enable();
            cpacr = hw_read32(CM4_SCB_CPACR);
            mv_hal_sysctrl_fpu_stacking_enable(true);
            lazy = hw_read32(CM4_FPCCR);
            mv_hal_sysctrl_fpu_stacking_enable(false);
            eager = hw_read32(CM4_FPCCR);
        });
    // Bits 20 to 23 of CPACR give full access to CP10 and CP11, the FPU.
    EXPECT_EQ(cpacr, 0x00F00000u);
    // The top two FPCCR bits are ASPEN and LSPEN: lazy stacking sets both, and eager stacking
    // keeps only ASPEN.
    EXPECT_EQ(lazy & 0xC0000000u, 0xC0000000u);
    EXPECT_EQ(eager & 0xC0000000u, 0x80000000u);
}

} // namespace

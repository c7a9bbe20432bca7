// Sleep entry and floating-point unit settings.
#include "mv_hal_sysctrl.h"

#include "cmsis_cm4.h"
#include "mv_hal_interrupt.h"
#include "orvane2_regs.h"

extern "C" void mv_hal_sysctrl_sleep(uint32_t bSleepDeep)
{
    // Interrupts stay masked from the decision to the WFI so that a wake-up
    // arriving in between is not lost; WFI still wakes on it.
    const uint32_t state = mv_hal_interrupt_master_disable();

    // Deep sleep stops the trace port's clock, so it is only used while the
    // trace port is off.
    const bool traceOn =
        (hw_read32(ORVANE2_MCUCTRL_TPIUCTRL) & ORVANE2_MCUCTRL_TPIUCTRL_ENABLE) != 0u;
    if (bSleepDeep == MV_HAL_SYSCTRL_DEEP_SLEEP && !traceOn)
    {
        hw_set_bits32(CM4_SCB_SCR, CM4_SCR_SLEEPDEEP);
    }
    else
    {
        hw_clear_bits32(CM4_SCB_SCR, CM4_SCR_SLEEPDEEP);
    }

    __DSB();
    __WFI();
    __ISB();

    // The interrupt that woke the core is taken here.
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_sysctrl_fpu_enable(void)
{
    hw_write32(CM4_SCB_CPACR, CM4_CPACR_CP10_CP11_FULL);
}

extern "C" void mv_hal_sysctrl_fpu_stacking_enable(bool bLazy)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_modify32(CM4_FPCCR, CM4_FPCCR_ASPEN | CM4_FPCCR_LSPEN,
                bLazy ? (CM4_FPCCR_ASPEN | CM4_FPCCR_LSPEN) : CM4_FPCCR_ASPEN);
    mv_hal_interrupt_master_set(state);
}

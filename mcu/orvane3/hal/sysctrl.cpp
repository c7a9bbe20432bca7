// Sleep and floating-point set-up.

#include "cmsis_cm4.h"
#include "hal_internal.hpp"
#include "mv_hal_reset.h"
#include "mv_hal_sysctrl.h"

namespace
{
constexpr uint32_t kCpacrFull = 0x00F00000u;
constexpr uint32_t kFpccrStackingMask = CM4_FPCCR_ASPEN | CM4_FPCCR_LSPEN;
} // namespace

extern "C"
{

    volatile uint32_t g_ui32BusWriteFlush;

    void mv_hal_sysctrl_sleep(bool deep)
    {
        const uint32_t saved = mv_hal_interrupt_master_disable();

        // The trace port needs the clocks deep sleep would stop, so a deep
        // request becomes a normal sleep while it is on.
        if (deep && (hw_read32(O3_MCUCTRL_DEBUG_CTRL) & O3_MCUCTRL_DEBUG_CTRL_TPIU_EN) == 0u)
        {
            mv_hal_reset_status_capture();
            hw_set_bits32(CM4_SCB_SCR, CM4_SCR_SLEEPDEEP);
        }
        else
        {
            hw_clear_bits32(CM4_SCB_SCR, CM4_SCR_SLEEPDEEP);
        }

        __DSB();
        g_ui32BusWriteFlush = hw_read32(O3_BUS_WRITE_FLUSH);
        __WFI();
        __ISB();

        mv_hal_interrupt_master_set(saved);
    }

    void mv_hal_sysctrl_fpu_enable(void)
    {
        hw_write32(CM4_SCB_CPACR, kCpacrFull);
    }

    void mv_hal_sysctrl_fpu_stacking_enable(bool lazy)
    {
        mv_hal::modifyLocked(CM4_FPCCR, kFpccrStackingMask,
                             lazy ? (CM4_FPCCR_ASPEN | CM4_FPCCR_LSPEN) : CM4_FPCCR_ASPEN);
    }

} // extern "C"

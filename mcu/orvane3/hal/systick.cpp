// SysTick on the reference clock: tick and microsecond waits.

#include "cmsis_cm4.h"
#include "hal_internal.hpp"
#include "mv_hal_systick.h"

namespace
{
constexpr uint32_t kTicksPerUs48MHz = 24u;
// Microseconds the call itself costs, taken off every wait.
constexpr uint32_t kCallOverheadUs = 2u;

// The count flag comes after `ticks` reference ticks; each poll takes at
// least one reference tick's worth of core cycles at the fastest clock
// ratio, so this bound only ends a wait on a timer that is not counting.
constexpr uint32_t pollBound(uint32_t ticks)
{
    return (ticks & MV_HAL_SYSTICK_MAX_RELOAD) * 4u + 64u;
}

void waitTicks(uint32_t ticks)
{
    hw_write32(CM4_SYST_RVR, ticks);
    hw_write32(CM4_SYST_CVR, 0u);
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE);
    for (uint32_t polls = pollBound(ticks); polls != 0u; --polls)
    {
        if ((hw_read32(CM4_SYST_CSR) & CM4_SYST_CSR_COUNTFLAG) != 0u)
        {
            break;
        }
        // Nothing on silicon; on the virtual board it lets time run to the
        // timer's wrap instead of polling through every tick.
        hw_spin_hint();
    }
    hw_write32(CM4_SYST_CSR, 0u);
}

// ticksPerUs * (us - 2), at least one tick.
uint32_t ticksFor(uint32_t us, uint32_t ticksPerUs)
{
    if (us <= kCallOverheadUs)
    {
        return 1u;
    }
    return ticksPerUs * (us - kCallOverheadUs);
}
} // namespace

extern "C"
{

    void mv_hal_systick_start(void)
    {
        hw_set_bits32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE);
    }

    void mv_hal_systick_stop(void)
    {
        hw_clear_bits32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE);
    }

    void mv_hal_systick_int_enable(void)
    {
        hw_set_bits32(CM4_SYST_CSR, CM4_SYST_CSR_TICKINT);
    }

    void mv_hal_systick_int_disable(void)
    {
        hw_clear_bits32(CM4_SYST_CSR, CM4_SYST_CSR_TICKINT);
    }

    uint32_t mv_hal_systick_int_status_get(void)
    {
        return hw_read32(CM4_SYST_CSR) & CM4_SYST_CSR_COUNTFLAG;
    }

    void mv_hal_systick_reset(void)
    {
        hw_write32(CM4_SYST_CSR, 0u);
    }

    void mv_hal_systick_load(uint32_t reload)
    {
        hw_write32(CM4_SYST_RVR, reload);
        hw_write32(CM4_SYST_CVR, 0u);
    }

    uint32_t mv_hal_systick_count(void)
    {
        return hw_read32(CM4_SYST_CVR);
    }

    void mv_hal_systick_wait_ticks(uint32_t ticks)
    {
        waitTicks(ticks != 0u ? ticks : 1u);
    }

    void mv_hal_systick_delay_us(uint32_t us)
    {
        const uint32_t divider = hw_read32(O3_CLKGEN_CCTRL) & O3_CLKGEN_CCTRL_CORESEL_MASK;
        if (divider > 1u || us <= 1u)
        {
            waitTicks(1u);
            return;
        }

        const uint32_t ticksPerUs = kTicksPerUs48MHz >> divider;
        const uint32_t maxUs = MV_HAL_SYSTICK_MAX_RELOAD / ticksPerUs;
        if (us <= maxUs)
        {
            waitTicks(ticksFor(us, ticksPerUs));
            return;
        }

        const uint32_t loops = us / maxUs;
        const uint32_t rest = us - loops * maxUs;
        for (uint32_t i = 0; i < loops; ++i)
        {
            waitTicks(MV_HAL_SYSTICK_MAX_RELOAD);
        }
        // A remainder of 0 or 1 microseconds is one tick, not a wrapped
        // (us - 2) that would add most of a second.
        waitTicks(ticksFor(rest, ticksPerUs));
    }

} // extern "C"

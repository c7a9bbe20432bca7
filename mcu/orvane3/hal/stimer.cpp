// System timer: configuration, counter, compare deltas, interrupts.

#include "hal_internal.hpp"
#include "mv_hal_stimer.h"

using mv_hal::CriticalSection;

extern "C"
{

    uint32_t mv_hal_stimer_config(uint32_t config)
    {
        const uint32_t previous = hw_read32(O3_STIMER_CFG);
        hw_write32(O3_STIMER_CFG, config);
        return previous;
    }

    uint32_t mv_hal_stimer_counter_get(void)
    {
        return hw_read32(O3_STIMER_COUNTER);
    }

    void mv_hal_stimer_compare_delta_set(uint32_t compare, uint32_t delta)
    {
        if (compare >= MV_HAL_STIMER_COMPARE_COUNT)
        {
            return;
        }
        const uint32_t enableBit = O3_STIMER_CFG_COMPARE_EN(compare);

        CriticalSection cs;
        const uint32_t saved = hw_read32(O3_STIMER_CFG);
        // Disabled while it is rewritten, so a half-updated compare cannot fire.
        hw_write32(O3_STIMER_CFG, saved & ~enableBit);

        // The hardware adds the delta to the count it sees at the write; a
        // read-back more than a few counts off means the write straddled a
        // counter update badly, so it is made again.
        for (uint32_t attempt = 0; attempt < MV_HAL_STIMER_COMPARE_ATTEMPTS; ++attempt)
        {
            const uint32_t expected = hw_read32(O3_STIMER_COUNTER) + delta;
            hw_write32(O3_STIMER_CMPR(compare), delta);
            const int32_t late =
                static_cast<int32_t>(hw_read32(O3_STIMER_CMPR(compare)) - expected);
            if (late >= 0 && late <= MV_HAL_STIMER_COMPARE_WINDOW)
            {
                break;
            }
        }

        if ((saved & enableBit) != 0u)
        {
            hw_set_bits32(O3_STIMER_CFG, enableBit);
        }
    }

    void mv_hal_stimer_int_enable(uint32_t mask)
    {
        hw_set_bits32(O3_STIMER_INTEN, mask);
    }

    void mv_hal_stimer_int_clear(uint32_t mask)
    {
        hw_write32(O3_STIMER_INTCLR, mask);
    }

    uint32_t mv_hal_stimer_int_status_get(bool enabledOnly)
    {
        uint32_t status = hw_read32(O3_STIMER_INTSTAT);
        if (enabledOnly)
        {
            status &= hw_read32(O3_STIMER_INTEN);
        }
        return status;
    }

} // extern "C"

// Trace port interface unit beyond enable: raw configuration, clock and
// port width.

#include "hal_internal.hpp"
#include "mv_hal_tpiu.h"

namespace
{
// Only 1 to 32 name a bit of the 32-bit port-size register. With 0 or 33, the shift below would
// fall outside the word.
bool validWidth(uint32_t width)
{
    return width >= 1u && width <= 32u;
}

// 1 + the index of the lowest set bit, 0 for none.
uint32_t widthOf(uint32_t oneHot)
{
    // For example, 0x8 has its lowest set bit at index 3, so the width is 4.
    return oneHot == 0u ? 0u : static_cast<uint32_t>(__builtin_ctz(oneHot)) + 1u;
}
} // namespace

extern "C"
{

    void mv_hal_tpiu_configure(const mv_hal_tpiu_config_t *psConfig)
    {
        if (psConfig == nullptr)
        {
            return;
        }
        // An invalid ui32PortWidth is ignored by port_width_set, so the previous port size stays
        // in place.
        mv_hal::setLocked(O3_MCUCTRL_DEBUG_CTRL, psConfig->ui32McuTraceCtrl);
        hw_write32(O3_TPIU_SPPR, psConfig->ui32Protocol);
        mv_hal_tpiu_port_width_set(psConfig->ui32PortWidth);
        hw_write32(O3_TPIU_ACPR, psConfig->ui32Prescaler);
    }

    void mv_hal_tpiu_disable(void)
    {
        // Clears the whole debug-control register, not only TPIU_EN as clock_disable does.
        hw_write32(O3_MCUCTRL_DEBUG_CTRL, 0u);
    }

    void mv_hal_tpiu_clock_enable(void)
    {
        mv_hal::setLocked(O3_MCUCTRL_DEBUG_CTRL, O3_MCUCTRL_DEBUG_CTRL_TPIU_EN);
    }

    void mv_hal_tpiu_clock_disable(void)
    {
        mv_hal::clearLocked(O3_MCUCTRL_DEBUG_CTRL, O3_MCUCTRL_DEBUG_CTRL_TPIU_EN);
    }

    void mv_hal_tpiu_port_width_set(uint32_t ui32PortWidth)
    {
        if (validWidth(ui32PortWidth))
        {
            hw_write32(O3_TPIU_CSPSR, 1u << (ui32PortWidth - 1u));
        }
    }

    uint32_t mv_hal_tpiu_port_width_get(void)
    {
        return widthOf(hw_read32(O3_TPIU_CSPSR));
    }

    uint32_t mv_hal_tpiu_supported_port_width_get(void)
    {
        const uint32_t sizes = hw_read32(O3_TPIU_SSPSR);
        // A width is reported only when exactly one bit is set. For example, 0x8 gives 4, while
        // 0xB, which lists several widths, gives 1.
        const bool single = sizes != 0u && (sizes & (sizes - 1u)) == 0u;
        return single ? widthOf(sizes) : 1u;
    }

} // extern "C"

// Voltage comparator: a thin register interface, no critical sections (the
// comparator's registers are not shared with other modules).

#include "hal_internal.hpp"
#include "mv_hal_vcomp.h"

extern "C"
{

    void mv_hal_vcomp_config(const mv_hal_vcomp_config_t *psConfig)
    {
        if (psConfig == nullptr)
        {
            return;
        }
        // Overwrites the whole register with the three fields ORed together. The fields are not
        // masked, and any other bits become zero.
        hw_write32(O3_VCOMP_CFG,
                   psConfig->ui32LevelSelect | psConfig->ui32PosInput | psConfig->ui32NegInput);
    }

    void mv_hal_vcomp_dac_level_set(uint32_t ui32Level)
    {
        // Only the level field changes. Bits of ui32Level outside the mask are dropped.
        hw_modify32(O3_VCOMP_CFG, O3_VCOMP_CFG_LVLSEL_MASK, ui32Level & O3_VCOMP_CFG_LVLSEL_MASK);
    }

    uint32_t mv_hal_vcomp_read(void)
    {
        return hw_read32(O3_VCOMP_STAT) & O3_VCOMP_STAT_CMPOUT;
    }

    void mv_hal_vcomp_enable(void)
    {
        // Zero in the key register enables the comparator, and the key value disables it, so
        // disable and enable are opposite writes to one register.
        hw_write32(O3_VCOMP_PWDKEY, 0u);
    }

    void mv_hal_vcomp_disable(void)
    {
        hw_write32(O3_VCOMP_PWDKEY, O3_VCOMP_PWDKEY_VALUE);
    }

    void mv_hal_vcomp_int_enable(uint32_t ui32Mask)
    {
        hw_set_bits32(O3_VCOMP_INTEN, ui32Mask);
    }

    void mv_hal_vcomp_int_disable(uint32_t ui32Mask)
    {
        hw_clear_bits32(O3_VCOMP_INTEN, ui32Mask);
    }

    uint32_t mv_hal_vcomp_int_enable_get(void)
    {
        return hw_read32(O3_VCOMP_INTEN);
    }

    uint32_t mv_hal_vcomp_int_status_get(bool bEnabledOnly)
    {
        const uint32_t status = hw_read32(O3_VCOMP_INTSTAT);
        // With bEnabledOnly set, a pending interrupt whose enable bit is clear is hidden from the
        // result.
        return bEnabledOnly ? status & hw_read32(O3_VCOMP_INTEN) : status;
    }

    void mv_hal_vcomp_int_set(uint32_t ui32Mask)
    {
        // The mask is written as given, with no read of the register first, unlike the
        // read-modify-write used for INTEN.
        hw_write32(O3_VCOMP_INTSET, ui32Mask);
    }

    void mv_hal_vcomp_int_clear(uint32_t ui32Mask)
    {
        hw_write32(O3_VCOMP_INTCLR, ui32Mask);
    }

} // extern "C"

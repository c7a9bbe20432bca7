// Watchdog: configuration, keys, consistency-checked counter read.

#include "hal_internal.hpp"
#include "mv_hal_debug.h"
#include "mv_hal_wdt.h"

using mv_hal::CriticalSection;

namespace
{
// Both count fields are cleared from the caller's ui32Config, so only ui16CountA and ui16CountB
// set the counts.
constexpr uint32_t kCountsMask = O3_WDT_CFG_INTVAL_MASK | O3_WDT_CFG_RESVAL_MASK;
// Applied only when the clock-select field comes out zero after the caller's configuration is
// taken.
constexpr uint32_t kSelectDefault = 1u << 24;
} // namespace

extern "C"
{

    uint32_t mv_hal_wdt_init(const mv_hal_wdt_config_t *pConfig)
    {
        if (pConfig == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        const uint32_t cfg = pConfig->ui32Config;

        // The interrupt-enable and reset-enable bits are each set or cleared from their flags,
        // under lock, before the configuration register is written.
        mv_hal::modifyLocked(O3_WDT_INTEN, O3_WDT_INT,
                             (cfg & MV_HAL_WDT_ENABLE_INTERRUPT) != 0u ? O3_WDT_INT : 0u);
        mv_hal::modifyLocked(O3_RSTGEN_CFG, O3_RSTGEN_CFG_WDREN,
                             (cfg & MV_HAL_WDT_ENABLE_RESET) != 0u ? O3_RSTGEN_CFG_WDREN : 0u);

        // CountA goes to the reset-value field and CountB to the interrupt-value field.
        uint32_t value = (cfg & ~kCountsMask) |
                         hw_field_put(pConfig->ui16CountA, O3_WDT_CFG_RESVAL_MASK) |
                         hw_field_put(pConfig->ui16CountB, O3_WDT_CFG_INTVAL_MASK);
        if ((value & O3_WDT_CFG_CLKSEL_MASK) == 0u)
        {
            value |= kSelectDefault;
        }
        hw_write32(O3_WDT_CFG, value);
        return MV_HAL_STATUS_SUCCESS;
    }

    void mv_hal_wdt_start(void)
    {
        mv_hal::setLocked(O3_WDT_CFG, O3_WDT_CFG_EN);
        // The restart key is written after the enable bit is set.
        hw_write32(O3_WDT_RSTRT, O3_WDT_RSTRT_KEY);
    }

    void mv_hal_wdt_halt(void)
    {
        mv_hal::clearLocked(O3_WDT_CFG, O3_WDT_CFG_EN);
    }

    void mv_hal_wdt_lock_and_start(void)
    {
        // Writes only the lock key; the enable bit is not set here.
        hw_write32(O3_WDT_LOCK, O3_WDT_LOCK_KEY);
    }

    uint32_t mv_hal_wdt_counter_get(void)
    {
        // The counter runs from its own slow clock; three readings show whether
        // one of them caught it mid-change.
        uint32_t values[3];
        mv_hal_triple_read(O3_WDT_COUNT, values);
        // Only the low 8 bits of each reading are compared and returned.
        const uint32_t a = values[0] & 0xFFu;
        const uint32_t b = values[1] & 0xFFu;
        const uint32_t c = values[2] & 0xFFu;

        if (a == b)
        {
            return b;
        }
        // A later reading is accepted when it equals or is one past an earlier one, or has wrapped
        // to 0. For example, readings 4, 9, 5 give 5 through a + 1 == c. Any other case still
        // returns c after the debug assert.
        if (b == c || b + 1u == c || c == 0u || a + 1u == c)
        {
            return c;
        }
        MV_ASSERT_DEBUG(false, "Bad CDT read");
        return c;
    }

    void mv_hal_wdt_int_enable(void)
    {
        mv_hal::setLocked(O3_WDT_INTEN, O3_WDT_INT);
    }

    void mv_hal_wdt_int_disable(void)
    {
        mv_hal::clearLocked(O3_WDT_INTEN, O3_WDT_INT);
    }

    uint32_t mv_hal_wdt_int_enable_get(void)
    {
        return hw_read32(O3_WDT_INTEN);
    }

    void mv_hal_wdt_int_clear(void)
    {
        hw_write32(O3_WDT_INTCLR, O3_WDT_INT);
    }

    void mv_hal_wdt_int_set(void)
    {
        hw_write32(O3_WDT_INTSET, O3_WDT_INT);
    }

    uint32_t mv_hal_wdt_int_status_get(bool enabledOnly)
    {
        if (!enabledOnly)
        {
            return hw_read32(O3_WDT_INTSTAT);
        }
        // The lock keeps INTEN from changing between the two reads, so the status is masked by the
        // enables that were in force when it was read.
        CriticalSection cs;
        return hw_read32(O3_WDT_INTSTAT) & hw_read32(O3_WDT_INTEN);
    }

} // extern "C"

// Flash cache and flash timing controller.

#include "hal_internal.hpp"
#include "mv_hal_cachectrl.h"

using mv_hal::CriticalSection;

namespace
{
constexpr uint32_t kFlashCfgFixed = 7u << 8; // bits 8..10 are always written 7
// Both region addresses are ORed and tested against this mask, so each must be a multiple of 16
// and below 0x08000000; 0x00100010 passes, 0x00100004 fails.
constexpr uint32_t kRegionAddrMustBeClear = 0xF800000Fu;

// One flash-timing field change: read through the ROM loader and written
// from RAM, because flash may not be read while its timing changes.
void flashTimingField(uint32_t fieldMask, uint32_t value)
{
    // The critical section keeps interrupt handlers from running code out of flash between the
    // load and the store.
    CriticalSection cs;
    uint32_t cfg = mv_hal_flash_load_ui32(O3_CACHECTRL_FLASHCFG);
    // The fixed bits are masked out and ORed back as 7, so whatever they read as, they are written
    // as 7; only the named field changes besides them.
    cfg = (cfg & ~(fieldMask | O3_CACHECTRL_FLASHCFG_FIXED_MASK)) | hw_field_put(value, fieldMask) |
          kFlashCfgFixed;
    mv_hal_flash_store_ui32(O3_CACHECTRL_FLASHCFG, cfg);
}

// Three separate read-modify-write passes, in the order mode, delay, wait, each in its own
// critical section.
void flashTimingSteps(uint32_t mode, uint32_t delay, uint32_t wait)
{
    flashTimingField(O3_CACHECTRL_FLASHCFG_MODE_MASK, mode);
    flashTimingField(O3_CACHECTRL_FLASHCFG_DELAY_MASK, delay);
    flashTimingField(O3_CACHECTRL_FLASHCFG_WAIT_MASK, wait);
}

// Reads one uint32_t from pArgs; a null pointer gives INVALID_ARG, a value above the field's limit
// gives FAIL and leaves the register untouched.
uint32_t flashTimingFromArg(const void *pArgs, uint32_t fieldMask, uint32_t limit)
{
    if (pArgs == nullptr)
    {
        return MV_HAL_STATUS_INVALID_ARG;
    }
    const uint32_t value = *static_cast<const uint32_t *>(pArgs);
    if (value > limit)
    {
        return MV_HAL_STATUS_FAIL;
    }
    flashTimingField(fieldMask, value);
    return MV_HAL_STATUS_SUCCESS;
}

uint32_t regionSet(const void *pArgs)
{
    if (pArgs == nullptr)
    {
        return MV_HAL_STATUS_INVALID_ARG;
    }
    const auto *range = static_cast<const mv_hal_cachectrl_range_t *>(pArgs);
    // Only regions 0 and 1 exist; any other number, or a misaligned or too-high address, is
    // rejected before any register is written.
    if (range->ui8RegionNum > 1u ||
        ((range->ui32StartAddr | range->ui32EndAddr) & kRegionAddrMustBeClear) != 0u)
    {
        return MV_HAL_STATUS_INVALID_ARG;
    }
    // Region 1 selects the second start, end and enable registers; region 0 selects the first set.
    const bool second = range->ui8RegionNum == 1u;
    hw_write32(second ? O3_CACHECTRL_NCR1START : O3_CACHECTRL_NCR0START, range->ui32StartAddr);
    hw_write32(second ? O3_CACHECTRL_NCR1END : O3_CACHECTRL_NCR0END, range->ui32EndAddr);
    const uint32_t enableBit = second ? O3_CACHECTRL_CACHECFG_NC1_EN : O3_CACHECTRL_CACHECFG_NC0_EN;
    // Only this region's enable bit changes; the other region's enable and the rest of the cache
    // configuration are left as they are.
    mv_hal::modifyLocked(O3_CACHECTRL_CACHECFG, enableBit, range->ui8Enable != 0u ? enableBit : 0u);
    return MV_HAL_STATUS_SUCCESS;
}
} // namespace

extern "C"
{

    const mv_hal_cachectrl_config_t mv_hal_cachectrl_defaults = {8u, 3u, false};

    uint32_t mv_hal_cachectrl_config(const mv_hal_cachectrl_config_t *pConfig)
    {
        if (pConfig == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        CriticalSection cs;
        // The enable-mode field is cleared on its own before the register is rewritten, so the new
        // configuration is not written while the old enable mode is still set.
        hw_clear_bits32(O3_CACHECTRL_CACHECFG, O3_CACHECTRL_CACHECFG_ENMODE_MASK);
        // The whole register is replaced: the configuration field from bits 4 upward, LRU, and the
        // enable mode from bit 8, each masked to its field, plus both instruction and data cache
        // enables. Any other bit, the monitor bit included, ends up cleared.
        hw_write32(O3_CACHECTRL_CACHECFG,
                   ((static_cast<uint32_t>(pConfig->ui8CacheConfig) << 4) &
                    O3_CACHECTRL_CACHECFG_CONFIG_MASK) |
                       (pConfig->bLRU ? O3_CACHECTRL_CACHECFG_LRU : 0u) |
                       ((static_cast<uint32_t>(pConfig->ui8EnableMode) << 8) &
                        O3_CACHECTRL_CACHECFG_ENMODE_MASK) |
                       O3_CACHECTRL_CACHECFG_ICACHE_EN | O3_CACHECTRL_CACHECFG_DCACHE_EN);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_cachectrl_enable(void)
    {
        mv_hal::setLocked(O3_CACHECTRL_CACHECFG, O3_CACHECTRL_CACHECFG_ENABLE);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_cachectrl_control(uint32_t request, void *pArgs)
    {
        // Requests 3..8: command words of the cache control register.
        static constexpr uint32_t kCommands[] = {0x440u, 0x220u, 0x40u, 0x20u, 0x400u, 0x200u};

        switch (request)
        {
            case MV_HAL_CACHECTRL_CONTROL_INVALIDATE:
                hw_write32(O3_CACHECTRL_CTRL, O3_CACHECTRL_CTRL_INVALIDATE);
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_CACHECTRL_CONTROL_STATISTICS_RESET:
                // Statistics reset is refused unless the monitor has been enabled in the cache
                // configuration.
                if ((hw_read32(O3_CACHECTRL_CACHECFG) & O3_CACHECTRL_CACHECFG_MONITOR) == 0u)
                {
                    return MV_HAL_STATUS_INVALID_OPERATION;
                }
                hw_write32(O3_CACHECTRL_CTRL, O3_CACHECTRL_CTRL_RESET_STAT);
                return MV_HAL_STATUS_SUCCESS;
            case 3u:
            case 4u:
            case 5u:
            case 6u:
            case 7u:
            case 8u:
                // Request minus 3 indexes the table, so request 3 writes kCommands[0] and request
                // 8 writes kCommands[5].
                hw_write32(O3_CACHECTRL_CTRL, kCommands[request - 3u]);
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_CACHECTRL_CONTROL_MONITOR_ENABLE:
                mv_hal::setLocked(O3_CACHECTRL_CACHECFG, O3_CACHECTRL_CACHECFG_MONITOR);
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_CACHECTRL_CONTROL_MONITOR_DISABLE:
                mv_hal::clearLocked(O3_CACHECTRL_CACHECFG, O3_CACHECTRL_CACHECFG_MONITOR);
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_CACHECTRL_CONTROL_FLASH_TIMING_0:
                // The three preset timings write mode, delay and wait through the same per-field
                // path as the single-field requests below.
                flashTimingSteps(0u, 7u, 3u);
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_CACHECTRL_CONTROL_FLASH_TIMING_1:
                flashTimingSteps(1u, 5u, 1u);
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_CACHECTRL_CONTROL_FLASH_TIMING_2:
                flashTimingSteps(1u, 6u, 1u);
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_CACHECTRL_CONTROL_FLASH_MODE_SET:
                // Limits are 3 for mode, 7 for delay and 15 for wait.
                return flashTimingFromArg(pArgs, O3_CACHECTRL_FLASHCFG_MODE_MASK, 3u);
            case MV_HAL_CACHECTRL_CONTROL_FLASH_DELAY_SET:
                return flashTimingFromArg(pArgs, O3_CACHECTRL_FLASHCFG_DELAY_MASK, 7u);
            case MV_HAL_CACHECTRL_CONTROL_FLASH_WAIT_SET:
                return flashTimingFromArg(pArgs, O3_CACHECTRL_FLASHCFG_WAIT_MASK, 15u);
            case MV_HAL_CACHECTRL_CONTROL_REGION_SET:
                return regionSet(pArgs);
            default:
                return MV_HAL_STATUS_INVALID_ARG;
        }
    }

} // extern "C"

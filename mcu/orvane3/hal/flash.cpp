// Boot-ROM delay, bounded register polls and the word load/store helpers
// used while flash timing or the clock changes.

#include "hal_internal.hpp"
#include "hw/hw_bootrom.h"
#include "mv_hal_core.h"

namespace
{
// Cost of getting into the ROM routine, in its own counts.
constexpr uint32_t kOverheadNormal = 11u;
constexpr uint32_t kOverheadBurst = 14u;
} // namespace

extern "C"
{

    void mv_hal_flash_delay(uint32_t count)
    {
        uint64_t counts = count;
        uint32_t overhead = kOverheadNormal;
        if ((hw_read32(O3_CLKGEN_FREQCTRL) & O3_CLKGEN_FREQCTRL_BURST_STATUS) != 0u)
        {
            // The core runs at twice the clock: twice the counts for the same time.
            counts <<= 1;
            overhead = kOverheadBurst;
        }
        if (counts <= overhead)
        {
            return;
        }
        counts -= overhead;
        // A doubled request above the ROM's 32-bit count is run in pieces rather
        // than wrapped to a shorter wait.
        while (counts > UINT32_MAX)
        {
            hw_bootrom()->delay(UINT32_MAX);
            counts -= UINT32_MAX;
        }
        hw_bootrom()->delay(static_cast<uint32_t>(counts));
    }

    uint32_t mv_hal_flash_delay_status_check(uint32_t maxPolls, uint32_t address, uint32_t mask,
                                             uint32_t value, bool waitForEqual)
    {
        for (;;)
        {
            const bool equal = (hw_read32(address) & mask) == value;
            if (equal == waitForEqual)
            {
                return MV_HAL_STATUS_SUCCESS;
            }
            if (maxPolls == 0u)
            {
                return MV_HAL_STATUS_TIMEOUT;
            }
            --maxPolls;
            mv_hal_flash_delay(mv_hal::kDelay1us);
        }
    }

    uint32_t mv_hal_flash_load_ui32(uint32_t address)
    {
        return hw_bootrom()->load_word(address);
    }

    uint32_t mv_hal_flash_store_ui32(uint32_t address, uint32_t value)
    {
        // Runs from RAM: the store may change flash timing under the very
        // fetches that would otherwise come from flash. The read-back completes
        // only once the new setting is in effect.
        return hw_store32_from_ram(address, value);
    }

} // extern "C"

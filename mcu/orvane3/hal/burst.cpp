// Burst mode: the doubled processor clock, granted by the feature handshake
// and switched by the clock generator's request/acknowledge pair.

#include "hal_internal.hpp"
#include "mv_hal_burst.h"

using mv_hal::CriticalSection;

namespace
{
// Chip revision byte compared against mv_hal::chipRevision(); from this revision on, the BLE-buck
// supply case needs the extra clock-generator write in initialisation.
constexpr uint32_t kRev12 = 0x12u;
// The grant needs both bits: acknowledge alone, without the available bit, still counts as
// refused.
constexpr uint32_t kBurstGranted = O3_MCUCTRL_FEATURE_BURST_ACK | O3_MCUCTRL_FEATURE_BURST_AVAIL;

// Set by a successful initialisation; cleared by every failed one.
bool burstAvailable = false;

// Shared exit for every refusal after the argument check: clears burstAvailable, so a failed
// re-initialisation also blocks a later enable, reports not available, and passes the status
// through.
uint32_t notAvailable(uint8_t *pAvail, uint32_t status)
{
    burstAvailable = false;
    *pAvail = MV_HAL_BURST_NOTAVAIL;
    return status;
}

uint8_t modeFromStatus()
{
    return (hw_read32(O3_CLKGEN_FREQCTRL) & O3_CLKGEN_FREQCTRL_BURST_STATUS) != 0u
               ? MV_HAL_BURST_MODE
               : MV_HAL_NORMAL_MODE;
}
} // namespace

extern "C"
{

    uint32_t mv_hal_burst_mode_initialize(uint8_t *pAvail)
    {
        if (pAvail == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        // Parts whose SKU lacks the burst bit are refused before any register is touched.
        if ((hw_read32(O3_MCUCTRL_SKU) & O3_MCUCTRL_SKU_BURST) == 0u)
        {
            return notAvailable(pAvail, MV_HAL_STATUS_INVALID_OPERATION);
        }

        // Burst is allowed in the power controller before the feature request is raised.
        mv_hal::setLocked(O3_PWRCTRL_BURST, O3_PWRCTRL_BURST_ALLOWED);
        if ((hw_read32(O3_PWRCTRL_SUPPLYSRC) & O3_PWRCTRL_SUPPLYSRC_BLEBUCK) != 0u &&
            mv_hal::chipRevision() >= kRev12)
        {
            hw_write32(O3_CLKGEN_MISC, O3_CLKGEN_MISC_REV12_VALUE);
        }

        // Handshake: raise the request, then poll up to kHandshakePolls for the acknowledge bit to
        // read back set.
        mv_hal::setLocked(O3_MCUCTRL_FEATURE_ENABLE, O3_MCUCTRL_FEATURE_BURST_REQ);
        if (mv_hal_flash_delay_status_check(
                mv_hal::kHandshakePolls, O3_MCUCTRL_FEATURE_ENABLE, O3_MCUCTRL_FEATURE_BURST_ACK,
                O3_MCUCTRL_FEATURE_BURST_ACK, true) != MV_HAL_STATUS_SUCCESS)
        {
            return notAvailable(pAvail, MV_HAL_STATUS_TIMEOUT);
        }
        // An acknowledged request can still be refused; the granted state is checked separately.
        if ((hw_read32(O3_MCUCTRL_FEATURE_ENABLE) & kBurstGranted) != kBurstGranted)
        {
            return notAvailable(pAvail, MV_HAL_STATUS_INVALID_OPERATION);
        }

        burstAvailable = true;
        *pAvail = MV_HAL_BURST_AVAIL;
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_burst_mode_enable(uint8_t *pMode)
    {
        if (pMode == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        // Only a successful mv_hal_burst_mode_initialize since the last reset_state or failed
        // initialisation unlocks this path.
        if (!burstAvailable)
        {
            *pMode = MV_HAL_NORMAL_MODE;
            return MV_HAL_STATUS_INVALID_OPERATION;
        }

        // Request the doubled clock, wait for the status bit to rise, then confirm the acknowledge
        // bit before reporting.
        mv_hal::setLocked(O3_CLKGEN_FREQCTRL, O3_CLKGEN_FREQCTRL_BURST_REQ);
        if (mv_hal_flash_delay_status_check(
                mv_hal::kHandshakePolls, O3_CLKGEN_FREQCTRL, O3_CLKGEN_FREQCTRL_BURST_STATUS,
                O3_CLKGEN_FREQCTRL_BURST_STATUS, true) != MV_HAL_STATUS_SUCCESS)
        {
            *pMode = MV_HAL_NORMAL_MODE;
            return MV_HAL_STATUS_TIMEOUT;
        }
        if ((hw_read32(O3_CLKGEN_FREQCTRL) & O3_CLKGEN_FREQCTRL_BURST_ACK) == 0u)
        {
            *pMode = MV_HAL_NORMAL_MODE;
            return MV_HAL_STATUS_FAIL;
        }
        *pMode = modeFromStatus();
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_burst_mode_disable(uint8_t *pMode)
    {
        if (pMode == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        {
            // The clock changes under the running code: written from RAM.
            CriticalSection cs;
            // A single store of zero clears the whole frequency control register, burst request
            // included.
            mv_hal_flash_store_ui32(O3_CLKGEN_FREQCTRL, 0u);
        }
        // Disable does not check burstAvailable, so it may be called without a prior
        // initialisation.
        mv_hal::clearLocked(O3_PWRCTRL_BURST, O3_PWRCTRL_BURST_ALLOWED);

        // Waits for the status bit to fall; a timeout reports normal mode even if the hardware
        // still shows burst.
        if (mv_hal_flash_delay_status_check(mv_hal::kHandshakePolls, O3_CLKGEN_FREQCTRL,
                                            O3_CLKGEN_FREQCTRL_BURST_STATUS, 0u,
                                            true) != MV_HAL_STATUS_SUCCESS)
        {
            *pMode = MV_HAL_NORMAL_MODE;
            return MV_HAL_STATUS_TIMEOUT;
        }
        *pMode = modeFromStatus();
        return MV_HAL_STATUS_SUCCESS;
    }

    void mv_hal_burst_reset_state(void)
    {
        // After this, enable returns INVALID_OPERATION until initialisation succeeds again.
        burstAvailable = false;
    }

} // extern "C"

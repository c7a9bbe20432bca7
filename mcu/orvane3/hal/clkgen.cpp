// Clock generator: system clock, oscillators, high-frequency adjust, RTC
// oscillator.

#include "hal_internal.hpp"
#include "mv_hal_clkgen.h"
#include "mv_hal_reset.h"

namespace
{
constexpr uint32_t kRev21 = 0x21u;
constexpr uint32_t kSysclk48MHz = 48000000u;
constexpr uint32_t kSysclk24MHz = 24000000u;

// The clock control register takes a write only while the key register
// holds the key; the key is withdrawn straight after.
void writeClockControl(uint32_t value)
{
    // Key, write, unkey in this order: without the key first the write has no effect, and clearing
    // it afterwards keeps stray writes out.
    hw_write32(O3_CLKGEN_CLKKEY, O3_CLKGEN_CLKKEY_VALUE);
    hw_write32(O3_CLKGEN_CCTRL, value);
    hw_write32(O3_CLKGEN_CLKKEY, 0u);
}

// Sets the crystal-generator bits only on revision 0x21; on every other revision this does
// nothing.
void rev21CrystalBoost()
{
    if (mv_hal::chipRevision() == kRev21)
    {
        mv_hal::setLocked(O3_MCUCTRL_XTAL_GEN, O3_MCUCTRL_XTAL_GEN_REV21_MASK);
    }
}
} // namespace

extern "C"
{

    uint32_t mv_hal_clkgen_control(uint32_t request, void *pArgs)
    {
        // Runs for every request, including those rejected as invalid below.
        mv_hal_reset_status_capture();

        switch (request)
        {
            case MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ:
                // Zero in the clock control register selects 48 MHz; the divide-by-two bit selects
                // 24 MHz, and status_get maps the same bit back to these rates.
                writeClockControl(0u);
                break;
            case MV_HAL_CLKGEN_CONTROL_XTAL_START:
                mv_hal::clearLocked(O3_CLKGEN_OCTRL, O3_CLKGEN_OCTRL_STOPXT);
                break;
            case MV_HAL_CLKGEN_CONTROL_LFRC_START:
                mv_hal::clearLocked(O3_CLKGEN_OCTRL, O3_CLKGEN_OCTRL_STOPRC);
                break;
            case MV_HAL_CLKGEN_CONTROL_XTAL_STOP:
                // On revision 0x21 the crystal-generator bits are set before the crystal is
                // stopped.
                rev21CrystalBoost();
                mv_hal::setLocked(O3_CLKGEN_OCTRL, O3_CLKGEN_OCTRL_STOPXT);
                break;
            case MV_HAL_CLKGEN_CONTROL_LFRC_STOP:
                mv_hal::setLocked(O3_CLKGEN_OCTRL, O3_CLKGEN_OCTRL_STOPRC);
                break;
            case MV_HAL_CLKGEN_CONTROL_SYSCLK_24MHZ:
                writeClockControl(O3_CLKGEN_CCTRL_CORESEL_DIV2);
                break;
            case MV_HAL_CLKGEN_CONTROL_OSC_REWRITE:
                // Mask and value are both zero, so no bit is asked to change.
                mv_hal::modifyLocked(O3_CLKGEN_OCTRL, 0u, 0u);
                break;
            case MV_HAL_CLKGEN_CONTROL_RTC_SEL_LFRC:
                mv_hal::setLocked(O3_CLKGEN_OCTRL, O3_CLKGEN_OCTRL_OSEL);
                break;
            case MV_HAL_CLKGEN_CONTROL_HFADJ_ENABLE:
                // rev21CrystalBoost checks the revision itself; this outer test exists to add the
                // 1 ms settling delay only where the boost was applied.
                if (mv_hal::chipRevision() == kRev21)
                {
                    rev21CrystalBoost();
                    mv_hal_flash_delay(mv_hal::kDelay1ms);
                }
                // A caller's value always gets the enable bit ORed in; with no argument, the
                // default constant is written as it stands.
                hw_write32(O3_CLKGEN_HFADJ,
                           pArgs != nullptr
                               ? (*static_cast<const uint32_t *>(pArgs) | O3_CLKGEN_HFADJ_EN)
                               : MV_HAL_CLKGEN_HFADJ_DEFAULT);
                break;
            case MV_HAL_CLKGEN_CONTROL_HFADJ_DISABLE:
                mv_hal::clearLocked(O3_CLKGEN_HFADJ, O3_CLKGEN_HFADJ_EN);
                break;
            default:
                return MV_HAL_STATUS_INVALID_ARG;
        }
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_clkgen_status_get(mv_hal_clkgen_status_t *pStatus)
    {
        if (pStatus == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        // Only the divide-by-two bit is examined: set means 24 MHz, clear means 48 MHz.
        pStatus->ui32SysclkFreq = (hw_read32(O3_CLKGEN_CCTRL) & O3_CLKGEN_CCTRL_CORESEL_DIV2) != 0u
                                      ? kSysclk24MHz
                                      : kSysclk48MHz;
        const uint32_t status = hw_read32(O3_CLKGEN_STATUS);
        // The oscillator-mode bits are stored masked but not shifted down.
        pStatus->eRTCOSC = status & O3_CLKGEN_STATUS_OMODE;
        pStatus->bXtalFailure = (status & O3_CLKGEN_STATUS_XTAL_FAILED) != 0u;
        return MV_HAL_STATUS_SUCCESS;
    }

    void mv_hal_rtc_osc_disable(void)
    {
        mv_hal::setLocked(O3_CLKGEN_RTC_CTRL, O3_CLKGEN_RTC_CTRL_RSTOP);
    }

} // extern "C"

// The debug print path: ITM enable and print on stimulus port 0, and the
// TPIU set-up that sends it out as serial-wire output.

#include "itm_internal.hpp"
#include "mv_hal_clkgen.h"
#include "mv_hal_core.h"
#include "mv_hal_itm.h"
#include "mv_hal_tpiu.h"

namespace
{
constexpr uint32_t kTracePrivilegeAll = 0xFu;
constexpr uint32_t kAllStimulusPorts = 0xFFFFFFFFu;

constexpr uint32_t kMinBaud = 57600u;
constexpr uint32_t kMaxBaud = 2000000u;
constexpr uint32_t kPrescalerMask = 0xFFFFu;
// Prescaler when the system clock cannot be read: 1 Mbaud at 48 MHz.
constexpr uint32_t kFallbackPrescaler = 5u;
constexpr uint32_t kUnknownClock = 0xFFFFFFFFu;
// 50 microseconds for the port to settle.
constexpr uint32_t kSettleCount = 800u;
} // namespace

extern "C"
{

    void mv_hal_itm_enable(void)
    {
        mv_hal::setLocked(CM4_DEMCR, CM4_DEMCR_TRCENA);
        mv_hal::itm::waitFor(CM4_DEMCR, CM4_DEMCR_TRCENA, CM4_DEMCR_TRCENA);
        hw_write32(CM4_ITM_LAR, CM4_ITM_LAR_KEY);
        hw_write32(CM4_ITM_TPR, kTracePrivilegeAll);
        hw_write32(CM4_ITM_TER, kAllStimulusPorts);
        hw_write32(CM4_ITM_TCR, O3_ITM_TCR_VALUE);
    }

    void mv_hal_itm_print(const char *pcString)
    {
        if (pcString == nullptr)
        {
            return;
        }
        for (; *pcString != '\0'; pcString++)
        {
            // A port that does not come ready within the bound is not coming
            // back (trace off or stopped): the rest of the text goes too.
            if (!mv_hal::itm::portReady(0u))
            {
                return;
            }
            hw_write8(CM4_ITM_STIM(0), static_cast<uint8_t>(*pcString));
        }
    }

    void mv_hal_tpiu_enable(const mv_hal_tpiu_config_t *psConfig)
    {
        if (psConfig == nullptr)
        {
            return;
        }
        hw_write32(O3_TPIU_FFCR, 0u);

        if (psConfig->ui32BaudRate != 0u)
        {
            uint32_t baud = psConfig->ui32BaudRate;
            if (baud < kMinBaud || baud > kMaxBaud)
            {
                baud = MV_HAL_TPIU_BAUD_DEFAULT;
            }
            hw_write32(O3_TPIU_CSPSR, 1u);
            mv_hal_clkgen_status_t clock{};
            mv_hal_clkgen_status_get(&clock);
            const uint32_t prescaler =
                clock.ui32SysclkFreq == kUnknownClock
                    ? kFallbackPrescaler
                    : ((clock.ui32SysclkFreq / O3_TPIU_CLOCK_DIVIDER) / baud - 1u) & kPrescalerMask;
            hw_write32(O3_TPIU_ACPR, prescaler);
            hw_write32(O3_TPIU_SPPR, O3_TPIU_SPPR_SWO_NRZ);
            hw_write32(O3_TPIU_ITCTRL, 0u);
            hw_write32(O3_MCUCTRL_DEBUG_CTRL, O3_MCUCTRL_DEBUG_CTRL_SWO);
        }
        else
        {
            hw_write32(O3_TPIU_ACPR, psConfig->ui32Prescaler);
            hw_write32(O3_TPIU_SPPR, psConfig->ui32Protocol);
            // The port size register has one bit per width 1..32.
            if (psConfig->ui32PortWidth >= 1u && psConfig->ui32PortWidth <= 32u)
            {
                hw_write32(O3_TPIU_CSPSR, 1u << (psConfig->ui32PortWidth - 1u));
            }
            hw_write32(O3_TPIU_ITCTRL, 0u);
            hw_write32(O3_MCUCTRL_DEBUG_CTRL, psConfig->ui32McuTraceCtrl);
        }

        mv_hal_flash_delay(kSettleCount);
    }

} // extern "C"

// Reset generator: reset sources, software resets, reset status capture.

#include "hal_internal.hpp"
#include "mv_hal_reset.h"

extern "C"
{

    uint32_t gMvHalResetStatus = 0u;

    void mv_hal_reset_reset_state(void)
    {
        gMvHalResetStatus = 0u;
    }

    void mv_hal_reset_status_capture(void)
    {
        // The first capture after boot keeps the cause of the last reset even
        // if the register is cleared later.
        if (gMvHalResetStatus == 0u)
        {
            gMvHalResetStatus = hw_read32(O3_RSTGEN_STAT);
        }
    }

    uint32_t mv_hal_reset_configure(uint32_t request)
    {
        switch (request)
        {
            case MV_HAL_RESET_BROWNOUT_HIGH_ENABLE:
                mv_hal::setLocked(O3_RSTGEN_CFG, O3_RSTGEN_CFG_BODHREN);
                break;
            case MV_HAL_RESET_WDT_RESET_ENABLE:
                mv_hal::setLocked(O3_RSTGEN_CFG, O3_RSTGEN_CFG_WDREN);
                break;
            case MV_HAL_RESET_BROWNOUT_HIGH_DISABLE:
                mv_hal::clearLocked(O3_RSTGEN_CFG, O3_RSTGEN_CFG_BODHREN);
                break;
            case MV_HAL_RESET_WDT_RESET_DISABLE:
                mv_hal::clearLocked(O3_RSTGEN_CFG, O3_RSTGEN_CFG_WDREN);
                break;
            default:
                return MV_HAL_STATUS_INVALID_ARG;
        }
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_reset_control(uint32_t request)
    {
        switch (request)
        {
            case MV_HAL_RESET_CONTROL_SWPOR:
                hw_write32(O3_RSTGEN_SWPOR, O3_RSTGEN_SWPOR_KEY);
                break;
            case MV_HAL_RESET_CONTROL_SWPOI:
                hw_write32(O3_RSTGEN_POI, O3_RSTGEN_POI_KEY);
                break;
            case MV_HAL_RESET_CONTROL_STATUSCLEAR:
                hw_write32(O3_RSTGEN_STAT, 0u);
                break;
            case MV_HAL_RESET_CONTROL_TPIU_RESET:
                hw_write32(O3_RSTGEN_TPIU_RST, 1u);
                break;
            default:
                return MV_HAL_STATUS_INVALID_ARG;
        }
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_reset_status_get(mv_hal_reset_status_t *pStatus)
    {
        if (pStatus == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        mv_hal_reset_status_capture();
        const uint32_t s = gMvHalResetStatus;
        pStatus->eStatus = static_cast<uint16_t>(s & 0xFFFFu);
        pStatus->bEXTStat = (s & O3_RSTGEN_STAT_EXTERNAL) != 0u;
        pStatus->bPORStat = (s & O3_RSTGEN_STAT_POWER_ON) != 0u;
        pStatus->bBODStat = (s & O3_RSTGEN_STAT_BROWNOUT) != 0u;
        pStatus->bSWPORStat = (s & O3_RSTGEN_STAT_SWPOR) != 0u;
        pStatus->bSWPOIStat = (s & O3_RSTGEN_STAT_SWPOI) != 0u;
        pStatus->bDBGRStat = (s & O3_RSTGEN_STAT_DEBUGGER) != 0u;
        pStatus->bWDTStat = (s & O3_RSTGEN_STAT_WATCHDOG) != 0u;
        pStatus->bBOUnregStat = (s & O3_RSTGEN_STAT_BO_UNREG) != 0u;
        pStatus->bBOCOREStat = (s & O3_RSTGEN_STAT_BO_CORE) != 0u;
        pStatus->bBOMEMStat = (s & O3_RSTGEN_STAT_BO_MEM) != 0u;
        pStatus->bBOBLEStat = (s & O3_RSTGEN_STAT_BO_BLE) != 0u;
        return s == 0u ? MV_HAL_STATUS_FAIL : MV_HAL_STATUS_SUCCESS;
    }

    void mv_hal_reset_interrupt_enable(uint32_t mask)
    {
        mv_hal::setLocked(O3_RSTGEN_INTEN, mask);
    }

    void mv_hal_reset_interrupt_disable(uint32_t mask)
    {
        mv_hal::clearLocked(O3_RSTGEN_INTEN, mask);
    }

    // Writes the clear register: the status bits go, the enables stay.
    void mv_hal_reset_interrupt_clear(uint32_t mask)
    {
        hw_write32(O3_RSTGEN_INTCLR, mask);
    }

    uint32_t mv_hal_reset_interrupt_status_get(bool enabledOnly, uint32_t *pStatus)
    {
        (void)enabledOnly;
        if (pStatus == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        *pStatus = hw_read32(O3_RSTGEN_INTSTAT);
        return MV_HAL_STATUS_SUCCESS;
    }

} // extern "C"

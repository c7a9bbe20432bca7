// Scanning (legacy, 1M): parameters, start and stop, the DM-timed duration
// and the advertising reports, filtered by the discovery mode.
//
// As with advertising, the state tells what a Command Complete of LE Set
// Scan Enable answers.

#include "dm_main.h"
#include "hci_api.h"
#include "wsf_timer.h"

dmScanCb_t dmScanCb;

namespace
{

void report(uint8_t event, uint8_t status)
{
    dmEvt_t evt{};
    evt.hdr.event = event;
    evt.hdr.status = status;
    dmDevEvt(&evt);
}

void stop()
{
    WsfTimerStop(&dmScanCb.timer);
    dmScanCb.state = DM_SCAN_STATE_STOPPING;
    HciLeSetScanEnableCmd(FALSE, FALSE);
}

// Whether an advertiser is in the discovery mode scanned for (its Flags
// element); every report counts without a discovery mode.
bool wanted(const hciLeAdvReportEvt_t &r)
{
    if (dmScanCb.discMode == DM_DISC_MODE_NONE)
    {
        return true;
    }
    const uint8_t *pFlags = DmFindAdType(DM_ADV_TYPE_FLAGS, r.len, r.pData);
    if (pFlags == nullptr || pFlags[0] < 2)
    {
        return false;
    }
    const uint8_t flags = pFlags[2];
    if (dmScanCb.discMode == DM_DISC_MODE_LIMITED)
    {
        return (flags & DM_FLAG_LE_LIMITED_DISC) != 0;
    }
    return (flags & (DM_FLAG_LE_LIMITED_DISC | DM_FLAG_LE_GENERAL_DISC)) != 0;
}

} // namespace

void DmScanSetInterval(uint8_t scanPhys, uint16_t *pScanInterval, uint16_t *pScanWindow)
{
    if ((scanPhys & HCI_SCAN_PHY_LE_1M_BIT) == 0)
    {
        return;
    }
    dmScanCb.scanInterval = pScanInterval[0];
    dmScanCb.scanWindow = pScanWindow[0];
}

void DmScanStart(uint8_t scanPhys, uint8_t mode, uint8_t *pScanType, bool_t filterDup,
                 uint16_t duration, uint16_t period)
{
    (void)period;
    if ((scanPhys & HCI_SCAN_PHY_LE_1M_BIT) == 0 || dmScanCb.state != DM_SCAN_STATE_IDLE)
    {
        return;
    }
    dmScanCb.discMode = mode;
    dmScanCb.duration = duration;
    dmScanCb.state = DM_SCAN_STATE_STARTING;
    dmScanCb.stopWanted = FALSE;
    HciLeSetScanParamCmd(pScanType[0], dmScanCb.scanInterval, dmScanCb.scanWindow, dmCb.ownAddrType,
                         dmCb.scanFiltPolicy);
    HciLeSetScanEnableCmd(TRUE, filterDup);
}

void DmScanStop(void)
{
    if (dmScanCb.state == DM_SCAN_STATE_SCANNING)
    {
        stop();
    }
    else if (dmScanCb.state == DM_SCAN_STATE_STARTING)
    {
        dmScanCb.stopWanted = TRUE;
    }
}

void dmScanTimeout(void)
{
    if (dmScanCb.state == DM_SCAN_STATE_SCANNING)
    {
        stop();
    }
}

void dmScanHciEvt(hciEvt_t *pEvt)
{
    if (pEvt->hdr.event == HCI_LE_ADV_REPORT_CBACK_EVT)
    {
        if (dmScanCb.state == DM_SCAN_STATE_SCANNING && wanted(pEvt->leAdvReport))
        {
            pEvt->hdr.event = DM_SCAN_REPORT_IND;
            pEvt->hdr.param = 0;
            dmDevEvt(reinterpret_cast<dmEvt_t *>(pEvt));
        }
        return;
    }

    const uint8_t status = pEvt->hdr.status;
    switch (dmScanCb.state)
    {
        case DM_SCAN_STATE_STARTING:
            if (status != HCI_SUCCESS)
            {
                dmScanCb.state = DM_SCAN_STATE_IDLE;
                report(DM_SCAN_START_IND, status);
                return;
            }
            dmScanCb.state = DM_SCAN_STATE_SCANNING;
            report(DM_SCAN_START_IND, HCI_SUCCESS);
            if (dmScanCb.stopWanted)
            {
                dmScanCb.stopWanted = FALSE;
                stop();
            }
            else if (dmScanCb.duration != 0)
            {
                WsfTimerStartMs(&dmScanCb.timer, dmScanCb.duration);
            }
            return;

        case DM_SCAN_STATE_STOPPING:
            dmScanCb.state = DM_SCAN_STATE_IDLE;
            report(DM_SCAN_STOP_IND, status);
            return;

        default:
            return;
    }
}

void dmScanReset(void)
{
    WsfTimerStop(&dmScanCb.timer);
    dmScanCb.state = DM_SCAN_STATE_IDLE;
    dmScanCb.stopWanted = FALSE;
}

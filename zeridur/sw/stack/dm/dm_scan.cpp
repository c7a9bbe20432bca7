// Scanning (legacy, 1M): parameters, start and stop, the DM-timed duration
// and the advertising reports, filtered by the discovery mode.
//
// As with advertising, each LE Set Scan Enable sent is queued with what it
// is for, and its Command Complete takes it off: a start, a stop, or one of
// the silent pair of a pause around a change of the controller's lists.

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

void sendEnable(uint8_t kind)
{
    dmEnablePush(&dmScanCb.answers, kind);
    const bool_t on = kind == DM_ENABLE_START || kind == DM_ENABLE_SILENT_ON ? TRUE : FALSE;
    HciLeSetScanEnableCmd(on, on ? dmScanCb.filterDup : FALSE);
}

void stop()
{
    WsfTimerStop(&dmScanCb.timer);
    dmScanCb.state = DM_SCAN_STATE_STOPPING;
    sendEnable(DM_ENABLE_STOP);
}

bool running()
{
    return dmScanCb.state == DM_SCAN_STATE_SCANNING || dmScanCb.state == DM_SCAN_STATE_STARTING;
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
    dmScanCb.filterDup = filterDup;
    HciLeSetScanParamCmd(pScanType[0], dmScanCb.scanInterval, dmScanCb.scanWindow, dmCb.ownAddrType,
                         dmCb.scanFiltPolicy);
    sendEnable(DM_ENABLE_START);
}

bool_t dmScanPause(void)
{
    if (!running())
    {
        return FALSE;
    }
    sendEnable(DM_ENABLE_SILENT_OFF);
    return TRUE;
}

void dmScanResume(void)
{
    if (running())
    {
        sendEnable(DM_ENABLE_SILENT_ON);
    }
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
    uint8_t kind;
    if (!dmEnablePop(&dmScanCb.answers, &kind))
    {
        return; // not one the DM sent
    }
    switch (kind)
    {
        case DM_ENABLE_SILENT_OFF:
            return;

        case DM_ENABLE_SILENT_ON:
            // A scan that ended while paused is not started again.
            if (status == HCI_SUCCESS && dmScanCb.state == DM_SCAN_STATE_IDLE)
            {
                sendEnable(DM_ENABLE_SILENT_OFF);
            }
            return;

        case DM_ENABLE_START:
            if (dmScanCb.state != DM_SCAN_STATE_STARTING)
            {
                return;
            }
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

        default: // DM_ENABLE_STOP
            if (dmScanCb.state != DM_SCAN_STATE_STOPPING)
            {
                return;
            }
            dmScanCb.state = DM_SCAN_STATE_IDLE;
            report(DM_SCAN_STOP_IND, status);
            return;
    }
}

void dmScanReset(void)
{
    WsfTimerStop(&dmScanCb.timer);
    dmScanCb.state = DM_SCAN_STATE_IDLE;
    dmScanCb.stopWanted = FALSE;
    dmScanCb.answers = dmEnableQueue_t{};
}

// The proximity tag; see tag_api.h.
//
// It follows the shape every application has (app_dispatch.h): its DM, ATT
// and CCC callbacks copy the stack's events into messages for TagHandler,
// which passes them to the framework modules it initialised (the
// peripheral role with its security, and discovery) and then to the tag's
// own processing. Only the P-256 key is taken in the DM
// callback itself: the key is installed and advertising set up at once.
//
// Buttons (codes of app_ui.h), with a link open:
//   1 short   the phone alerts high          1 medium  its alert is cancelled
//   1 long    the link is closed             2 short   periodic RSSI on/off
//   2 medium  a public peer goes on the white list, advertising filtered
// with no link:
//   1 short   automatic advertising          1 medium  bondable, discoverable
//   1 long    bonds and resolving list gone  1 x-long  RPA-only to our GAP
//   2 short   advertising stops              2 medium  white list emptied
//   2 long    directed advertising to the last peer
//   2 x-long  device privacy (new address every 900 s)
// A numeric comparison waiting for the user takes the presses first.

#include "tag_api.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "tag_core_api.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

#ifndef TAG_VSC_TRACE
#define TAG_VSC_TRACE 1
#endif

namespace
{

// ---- Configuration (the rest is the core's) ----

const appAdvCfg_t tagAdvCfg = {
    {15000, 45000, 0}, // 15 s fast, 45 s slow, then without end
    {56, 640, 1824},   // 35 ms, 400 ms, 1140 ms
};

// clang-format off
const uint8_t tagAdvDataDisc[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_LIMITED_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x02, DM_ADV_TYPE_TX_POWER, 0x00, // 0 dBm
    0x04, DM_ADV_TYPE_LOCAL_NAME, 'T', 'a', 'g',
};
// clang-format on

// ---- The tag's own: periodic RSSI ----

struct
{
    wsfHandlerId_t handlerId;
    wsfTimer_t rssiTimer;
    bool_t inProgress;
} tagCb;

constexpr uint8_t kRssiPeriodSec = 3;
static_assert(TAG_RSSI_TIMER_IND >= APP_MSG_START, "the RSSI timer's id is the tag's own");

void tagStopRssi()
{
    if (tagCb.inProgress)
    {
        tagCb.inProgress = FALSE;
        WsfTimerStop(&tagCb.rssiTimer);
    }
}

void tagRssiTimer()
{
    const dmConnId_t connId = AppConnIsOpen();
    if (connId != DM_CONN_ID_NONE)
    {
        DmConnReadRssi(connId);
        WsfTimerStartSec(&tagCb.rssiTimer, kRssiPeriodSec);
    }
}

void tagProcMsg(wsfMsgHdr_t *pMsg)
{
    if (!TAG_VSC_TRACE && pMsg->event == DM_VENDOR_SPEC_CMD_CMPL_IND)
    {
        return;
    }
    const uint8_t ui = AppProcCommonMsg(pMsg);
    TagCoreProcMsg(pMsg);
    switch (pMsg->event)
    {
        case DM_SEC_ECC_KEY_IND:
            // The framework installed the key pair: advertising set up.
            TagCoreSetup(tagAdvDataDisc, sizeof(tagAdvDataDisc));
            break;
        case DM_CONN_CLOSE_IND:
            tagStopRssi();
            break;
        case TAG_RSSI_TIMER_IND:
            tagRssiTimer();
            break;
        default:
            break;
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

// ---- Callbacks ----

void tagDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(tagCb.handlerId, pDmEvt);
}

// Button 2 short with a link open switches periodic RSSI reading; the rest
// are the core's.
void tagBtnCback(uint8_t btn)
{
    if (AppPairingBtn(btn))
    {
        return;
    }
    if (btn == APP_UI_BTN_2_SHORT && AppConnIsOpen() != DM_CONN_ID_NONE)
    {
        if (tagCb.inProgress)
        {
            tagStopRssi();
        }
        else
        {
            tagCb.inProgress = TRUE;
            tagRssiTimer(); // the first reading now, then every period
        }
        return;
    }
    TagCoreBtn(btn);
}

} // namespace

// ---- Entry points ----

extern "C" uint8_t tagIasWriteCback(dmConnId_t connId, uint16_t handle, uint8_t operation,
                                    uint16_t offset, uint16_t len, uint8_t *pValue, attsAttr_t *)
{
    APP_TRACE_INFO3("tagIasWriteCback connId:%d handle:0x%04x op:0x%02x", connId, handle,
                    operation);
    APP_TRACE_INFO2("                 offset:0x%04x len:0x%04x", offset, len);
    return TagCoreIasWrite(len, pValue);
}

extern "C" void TagHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("TagHandlerInit");
    tagCb.handlerId = handlerId;
    tagCb.rssiTimer.handlerId = handlerId;
    tagCb.rssiTimer.msg.event = TAG_RSSI_TIMER_IND;
    tagCb.inProgress = FALSE;

    TagCoreInit(handlerId, &tagAdvCfg, FALSE);
}

extern "C" void TagHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("Tag got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, tagProcMsg);
}

extern "C" void TagStart(void)
{
    TagCoreStart(tagDmCback, tagBtnCback, tagIasWriteCback);
}

// The core's state is TagCoreResetState's.
extern "C" void TagResetState(void)
{
    std::memset(&tagCb, 0, sizeof(tagCb));
}

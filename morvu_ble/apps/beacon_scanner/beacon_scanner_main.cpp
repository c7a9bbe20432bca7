// The beacon scanner; see beacon_scanner_api.h.
//
// It is the tag's core (tag_core_api.h) with a scan timer: what it does as
// the tag does (its alert, ATT, CCC and discovery callbacks, the open, the
// pairing's completion, value updates, the scan response data) is the
// core's. Its handler passes every message to the framework modules it
// initialised (the central role for scanning, the peripheral role with its
// security, and discovery), then to the common rows, the tag's rows and its
// own. The P-256 key is taken in the DM callback itself; advertising is set
// up at reset complete, without waiting for the key.

#include "beacon_scanner_api.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "app_master.h"
#include "byte_stream.h"
#include "tag_core_api.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration (the rest is the tag's) ----

// One 5 s advertising period, then advertising stops.
const appAdvCfg_t beaconScannerAdvCfg = {
    {5000, 0, 0}, // ms
    {56, 0, 0},   // 35 ms
};

const appMasterCfg_t beaconScannerMasterCfg = {
    96,                   // scan interval, 60 ms
    48,                   // scan window, 30 ms
    200,                  // scan duration, ms
    DM_DISC_MODE_NONE,    // every advertiser
    DM_SCAN_TYPE_PASSIVE, // no scan requests
};

// clang-format off
const uint8_t beaconScannerAdvDataDisc[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_LIMITED_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x02, DM_ADV_TYPE_TX_POWER, 0x00, // 0 dBm
    0x0E, DM_ADV_TYPE_LOCAL_NAME,
    'B', 'e', 'a', 'c', 'o', 'n', 'S', 'c', 'a', 'n', 'n', 'e', 'r',
};
// clang-format on
static_assert(sizeof(beaconScannerAdvDataDisc) == 21);

// The proximity UUID looked for, in the order it appears on air: a build
// setting (BEACON_SCANNER_UUID).
const uint8_t Keltrin_ibeacon_uuid128[16] = {BEACON_SCANNER_UUID};

// The iBeacon frame's manufacturer-specific element, counted from its
// length byte: type at 1, company 2..3, beacon type 4..5, UUID 6..21, major
// 22..23, minor 24..25, measured power 26.
constexpr uint8_t kUuidAt = 6;
constexpr uint8_t kMajorAt = 22;
constexpr uint8_t kMinorAt = 24;
constexpr uint8_t kMinElementLen = 25; // its length byte: bytes 0..25 are read

// Scan timer delays.
constexpr uint16_t kScanAfterAdvMs = 10;
constexpr uint8_t kScanAfterOpenSec = 3;
constexpr uint8_t kScanAgainSec = 1;

// ---- Control block ----

struct
{
    wsfHandlerId_t handlerId;
    wsfTimer_t scanTimer;
} beaconScannerCb;

// ---- Actions ----

// A scan report: the iBeacon with our UUID is traced; anything else is
// ignored.
void beaconScannerReport(hciLeAdvReportEvt_t *pReport)
{
    const uint8_t *pElem = DmFindAdType(DM_ADV_TYPE_MANUFACTURER, pReport->len, pReport->pData);
    // DmFindAdType gives only whole elements inside the report.
    if (pElem == nullptr || pElem[0] < kMinElementLen ||
        std::memcmp(pElem + kUuidAt, Keltrin_ibeacon_uuid128, sizeof(Keltrin_ibeacon_uuid128)) != 0)
    {
        return;
    }
    const uint8_t *a = pReport->addr;
    APP_TRACE_INFO1("eventType 0x%x", pReport->eventType);
    APP_TRACE_INFO1("addrType 0x%x", pReport->addrType);
    APP_TRACE_INFO3("addr[0-2] 0x%02x %02x %02x", a[0], a[1], a[2]);
    APP_TRACE_INFO3("addr[3-5] 0x%02x %02x %02x", a[3], a[4], a[5]);
    APP_TRACE_INFO1("rssi %d", pReport->rssi);
    // Major and minor are big-endian, as the beacon format has them.
    ByteReader elem(pElem, 1u + pElem[0]);
    elem.skip(kMajorAt);
    const uint16_t major = elem.be16();
    const uint16_t minor = elem.be16();
    APP_TRACE_INFO1("Major %d", major);
    APP_TRACE_INFO1("Minor %d", minor);
}

// The advertising and scan data, then automatic advertising.
void beaconScannerSetup()
{
    TagCoreSetup(beaconScannerAdvDataDisc, sizeof(beaconScannerAdvDataDisc));
}

// The link is gone (the tag's alert is the core's): no scan of the link's
// rhythm runs on or starts after it.
void beaconScannerClose()
{
    WsfTimerStop(&beaconScannerCb.scanTimer);
    AppScanStop();
}

void beaconScannerScan()
{
    AppScanStart(beaconScannerMasterCfg.discMode, beaconScannerMasterCfg.scanType,
                 beaconScannerMasterCfg.scanDuration);
}

void beaconScannerProcMsg(wsfMsgHdr_t *pMsg)
{
    const uint8_t ui = AppProcCommonMsg(pMsg);
    const bool_t restarted = TagCoreProcMsg(pMsg);
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
            // The key pair was asked for (AppProcCommonMsg); advertising
            // starts at once.
            beaconScannerSetup();
            break;
        case DM_ADV_STOP_IND:
            if (!restarted)
            {
                WsfTimerStartMs(&beaconScannerCb.scanTimer, kScanAfterAdvMs);
            }
            break;
        case DM_SCAN_STOP_IND:
            if (AppConnIsOpen() != DM_CONN_ID_NONE)
            {
                WsfTimerStartSec(&beaconScannerCb.scanTimer, kScanAgainSec);
            }
            else if (!AppSlaveIsAdvertising())
            {
                // A close restarts advertising itself before its scan stops.
                AppAdvStart(APP_MODE_AUTO_INIT);
            }
            break;
        case DM_SCAN_REPORT_IND:
            beaconScannerReport(&reinterpret_cast<appMsg_t *>(pMsg)->dm.scanReport);
            break;
        case DM_CONN_OPEN_IND:
            WsfTimerStartSec(&beaconScannerCb.scanTimer, kScanAfterOpenSec);
            break;
        case DM_CONN_CLOSE_IND:
            beaconScannerClose();
            break;
        case BEACONSCANNER_SCAN_TIMER_IND:
            beaconScannerScan();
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

void beaconScannerDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(beaconScannerCb.handlerId, pDmEvt);
}

// The tag's buttons; button 2 short with a link open, the tag's RSSI
// reading, does nothing here (the core leaves it to its applications).
void beaconScannerBtnCback(uint8_t btn)
{
    if (!AppPairingBtn(btn))
    {
        TagCoreBtn(btn);
    }
}

} // namespace

// ---- Entry points ----

extern "C" uint8_t beaconScannerIasWriteCback(dmConnId_t connId, uint16_t handle, uint8_t operation,
                                              uint16_t offset, uint16_t len, uint8_t *pValue,
                                              attsAttr_t *)
{
    APP_TRACE_INFO3("beaconScannerIasWriteCback connId:%d handle:0x%04x op:0x%02x", connId, handle,
                    operation);
    APP_TRACE_INFO2("                 offset:0x%04x len:0x%04x", offset, len);
    return TagCoreIasWrite(len, pValue);
}

extern "C" void BeaconScannerHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("BeaconScannerHandlerInit");
    beaconScannerCb.handlerId = handlerId;
    beaconScannerCb.scanTimer.handlerId = handlerId;
    beaconScannerCb.scanTimer.msg.event = BEACONSCANNER_SCAN_TIMER_IND;

    pAppMasterCfg = &beaconScannerMasterCfg;
    TagCoreInit(handlerId, &beaconScannerAdvCfg, TRUE);
}

extern "C" void BeaconScannerHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("BeaconScanner got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, beaconScannerProcMsg);
}

extern "C" void BeaconScannerStart(void)
{
    TagCoreStart(beaconScannerDmCback, beaconScannerBtnCback, beaconScannerIasWriteCback);
}

// The core's state is TagCoreResetState's.
extern "C" void BeaconScannerResetState(void)
{
    std::memset(&beaconScannerCb, 0, sizeof(beaconScannerCb));
}

// The watch; see watch_api.h.
//
// It follows the shape every application has (app_dispatch.h): its DM, ATT
// and CCC callbacks copy the stack's events into messages for WatchHandler,
// which passes them to the framework (the central and the peripheral half,
// each only for the links where the watch has that role, events about no
// link to both; then discovery) and then to the watch's own processing.
// Only the P-256 key is taken in the DM callback itself: the key is
// installed and advertising set up at once.
//
// The watch keeps one record per link (link_table.h): the role it holds
// there, taken when it first hears of the link (from the framework's link
// record, which opens before anyone hears DM_CONN_OPEN_IND), and the link's
// discovery step, so the phone's and the sensor's discoveries run side by
// side. Every event of a link, its close included, goes by that role.

#include "watch_api.h"

#include <cstring>

#include "anpc_api.h"
#include "app_api.h"
#include "app_common.h"
#include "app_master.h"
#include "byte_stream.h"
#include "dis_api.h"
#include "gatt_api.h"
#include "hrpc_api.h"
#include "link_table.h"
#include "paspc_api.h"
#include "smp_api.h"
#include "svc_core.h"
#include "tipc_api.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t watchAdvCfg = {
    {0, 0, 0},    // no time-out
    {48, 800, 0}, // 30 ms
};

const appSlaveCfg_t watchSlaveCfg = {1};

const appMasterCfg_t watchMasterCfg = {
    96,                   // scan interval 60 ms
    48,                   // scan window 30 ms
    4000,                 // scan for 4 s
    DM_DISC_MODE_NONE,    // every report
    DM_SCAN_TYPE_ACTIVE,  // with scan requests
};

hciConnSpec_t watchConnCfg = {160, 160, 0, 600, 0, 0}; // 200 ms, 6 s time-out

const appSecCfg_t watchSecCfg = {
    SMP_AUTH_BOND_FLAG, // bonding
    0,                  // no key from the central
    SMP_KEY_DIST_ENC,   // our encryption key
    FALSE,              // no out-of-band data
    FALSE,              // the watch asks for security itself (below)
};

smpCfg_t watchSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

const appUpdateCfg_t watchUpdateCfg = {0, 600, 800, 3, 600, 5};

const appDiscCfg_t watchDiscCfg = {FALSE};

const appCfg_t watchAppCfg = {TRUE, TRUE};

// ---- Advertising data ----

// clang-format off
const uint8_t watchAdvDataDisc[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_LIMITED_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x02, DM_ADV_TYPE_TX_POWER, 0x00,           // 0 dBm
    0x03, DM_ADV_TYPE_MANUFACTURER, 0x5F, 0x00, // company 0x005F
    // Solicited: Current Time, Alert Notification, Phone Alert Status.
    0x07, 0x14, 0x05, 0x18, 0x11, 0x18, 0x0E, 0x18,
};

const uint8_t watchScanDataDisc[] = {
    0x06, DM_ADV_TYPE_LOCAL_NAME, 'W', 'a', 't', 'c', 'h',
};
// clang-format on

// AD types the scan reports are searched for.
constexpr uint8_t kAdShortName = DM_ADV_TYPE_SHORT_NAME;
constexpr uint8_t kAdLocalName = DM_ADV_TYPE_LOCAL_NAME;
constexpr uint8_t kAdIncomplete16Uuid = 0x02;
constexpr uint8_t kAdComplete16Uuid = DM_ADV_TYPE_16_UUID;
constexpr uint16_t kHeartRateUuid = 0x180D;

// ---- GATT ----

enum
{
    WATCH_GATT_SC_CCC_IDX, // the GATT service changed CCC
    WATCH_NUM_CCC_IDX
};

attsCccSet_t watchCccSet[WATCH_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_ENC},
};

// The sensor link's handle list: GATT, Device Information, Heart Rate.
constexpr uint8_t WATCH_MST_GATT_START = 0;
constexpr uint8_t WATCH_DIS_START = WATCH_MST_GATT_START + GATT_HDL_LIST_LEN;
constexpr uint8_t WATCH_HRS_START = WATCH_DIS_START + DIS_HDL_LIST_LEN;
constexpr uint8_t WATCH_MST_HDL_LIST_LEN = WATCH_HRS_START + HRPC_HRS_HDL_LIST_LEN;
static_assert(WATCH_MST_HDL_LIST_LEN == 13 && WATCH_MST_HDL_LIST_LEN <= APP_DISC_HDL_LIST_MAX);

// The phone link's: GATT, Current Time, Alert Notification, Phone Alert
// Status.
constexpr uint8_t WATCH_SLV_GATT_START = 0;
constexpr uint8_t WATCH_CTS_START = WATCH_SLV_GATT_START + GATT_HDL_LIST_LEN;
constexpr uint8_t WATCH_ANS_START = WATCH_CTS_START + TIPC_CTS_HDL_LIST_LEN;
constexpr uint8_t WATCH_PASS_START = WATCH_ANS_START + ANPC_ANS_HDL_LIST_LEN;
constexpr uint8_t WATCH_SLV_HDL_LIST_LEN = WATCH_PASS_START + PASPC_PASS_HDL_LIST_LEN;
static_assert(WATCH_SLV_HDL_LIST_LEN == 18 && WATCH_SLV_HDL_LIST_LEN <= APP_DISC_HDL_LIST_MAX);

// Discovery steps of each link.
enum
{
    WATCH_DISC_MST_GATT_SVC,
    WATCH_DISC_DIS_SVC,
    WATCH_DISC_HRS_SVC,
    WATCH_DISC_MST_SVC_MAX
};
enum
{
    WATCH_DISC_SLV_GATT_SVC,
    WATCH_DISC_CTS_SVC,
    WATCH_DISC_ANS_SVC,
    WATCH_DISC_PASS_SVC,
    WATCH_DISC_SLV_SVC_MAX
};

// Values written during configuration.
const uint8_t watchCccIndVal[] = {0x02, 0x00};
const uint8_t watchCccNtfVal[] = {0x01, 0x00};
const uint8_t watchHrsRstEnExp[] = {0x01}; // control point: reset energy expended
const uint8_t watchAncpEnNewVal[] = {0x00, 0xFF};  // enable new alerts, all categories
const uint8_t watchAncpNotNewVal[] = {0x04, 0xFF}; // notify new alerts now
const uint8_t watchAncpEnUnrVal[] = {0x01, 0xFF};  // enable unread alert status
const uint8_t watchAncpNotUnrVal[] = {0x05, 0xFF}; // notify unread alert status now

#define WATCH_READ(idx) {nullptr, 0, (idx)}
#define WATCH_WRITE(value, idx) {(value), sizeof(value), (idx)}

constexpr uint8_t kCts = WATCH_CTS_START, kAns = WATCH_ANS_START, kPass = WATCH_PASS_START;

attcDiscCfg_t watchDiscSlaveCfgList[] = {
    WATCH_READ(kCts + TIPC_CTS_CT_HDL_IDX),
    WATCH_READ(kCts + TIPC_CTS_LTI_HDL_IDX),
    WATCH_READ(kCts + TIPC_CTS_RTI_HDL_IDX),
    WATCH_READ(kAns + ANPC_ANS_SNAC_HDL_IDX),
    WATCH_READ(kAns + ANPC_ANS_SUAC_HDL_IDX),
    WATCH_READ(kPass + PASPC_PASS_AS_HDL_IDX),
    WATCH_READ(kPass + PASPC_PASS_RS_HDL_IDX),
    WATCH_WRITE(watchCccIndVal, WATCH_SLV_GATT_START + GATT_SC_CCC_HDL_IDX),
    WATCH_WRITE(watchCccNtfVal, kCts + TIPC_CTS_CT_CCC_HDL_IDX),
    WATCH_WRITE(watchCccNtfVal, kAns + ANPC_ANS_NA_CCC_HDL_IDX),
    WATCH_WRITE(watchCccNtfVal, kAns + ANPC_ANS_UAS_CCC_HDL_IDX),
    WATCH_WRITE(watchCccNtfVal, kPass + PASPC_PASS_AS_CCC_HDL_IDX),
    WATCH_WRITE(watchCccNtfVal, kPass + PASPC_PASS_RS_CCC_HDL_IDX),
    WATCH_WRITE(watchAncpEnNewVal, kAns + ANPC_ANS_ANCP_HDL_IDX),
    WATCH_WRITE(watchAncpNotNewVal, kAns + ANPC_ANS_ANCP_HDL_IDX),
    WATCH_WRITE(watchAncpEnUnrVal, kAns + ANPC_ANS_ANCP_HDL_IDX),
    WATCH_WRITE(watchAncpNotUnrVal, kAns + ANPC_ANS_ANCP_HDL_IDX),
};
constexpr uint8_t WATCH_DISC_SLAVE_CFG_LIST_LEN =
    sizeof(watchDiscSlaveCfgList) / sizeof(watchDiscSlaveCfgList[0]);
static_assert(WATCH_DISC_SLAVE_CFG_LIST_LEN == 17);

// A bonded phone's new connection: the values that change between links.
attcDiscCfg_t watchDiscConnCfgList[] = {
    WATCH_READ(kAns + ANPC_ANS_SNAC_HDL_IDX),
    WATCH_READ(kAns + ANPC_ANS_SUAC_HDL_IDX),
    WATCH_READ(kPass + PASPC_PASS_AS_HDL_IDX),
    WATCH_WRITE(watchAncpEnNewVal, kAns + ANPC_ANS_ANCP_HDL_IDX),
    WATCH_WRITE(watchAncpNotNewVal, kAns + ANPC_ANS_ANCP_HDL_IDX),
    WATCH_WRITE(watchAncpEnUnrVal, kAns + ANPC_ANS_ANCP_HDL_IDX),
    WATCH_WRITE(watchAncpNotUnrVal, kAns + ANPC_ANS_ANCP_HDL_IDX),
};
constexpr uint8_t WATCH_DISC_CONN_CFG_LIST_LEN =
    sizeof(watchDiscConnCfgList) / sizeof(watchDiscConnCfgList[0]);
static_assert(WATCH_DISC_CONN_CFG_LIST_LEN == 7);

constexpr uint8_t kDis = WATCH_DIS_START, kHrs = WATCH_HRS_START;

attcDiscCfg_t watchDiscMasterCfgList[] = {
    WATCH_READ(kDis + DIS_MFNS_HDL_IDX),
    WATCH_READ(kDis + DIS_MNS_HDL_IDX),
    WATCH_READ(kDis + DIS_SNS_HDL_IDX),
    WATCH_READ(kDis + DIS_HRS_HDL_IDX),
    WATCH_READ(kDis + DIS_FRS_HDL_IDX),
    WATCH_READ(kDis + DIS_SRS_HDL_IDX),
    WATCH_READ(kDis + DIS_SID_HDL_IDX),
    WATCH_READ(kHrs + HRPC_HRS_BSL_HDL_IDX),
    WATCH_WRITE(watchHrsRstEnExp, kHrs + HRPC_HRS_HRCP_HDL_IDX),
    WATCH_WRITE(watchCccNtfVal, kHrs + HRPC_HRS_HRM_CCC_HDL_IDX),
};
constexpr uint8_t WATCH_DISC_MASTER_CFG_LIST_LEN =
    sizeof(watchDiscMasterCfgList) / sizeof(watchDiscMasterCfgList[0]);
static_assert(WATCH_DISC_MASTER_CFG_LIST_LEN == 10);

// ---- State ----

enum eWatchScanState : uint8_t
{
    WATCH_SCAN_NONE,  // not scanning
    WATCH_SCAN_START, // a scan waits for advertising to stop
    WATCH_SCANNING,
};

// A link the watch holds: its role there and its discovery step.
struct watchLink_t
{
    dmConnId_t connId;
    uint8_t role;
    uint8_t discState;
};

struct
{
    uint16_t hdlMasterList[APP_DISC_HDL_LIST_MAX];
    uint16_t hdlSlaveList[APP_DISC_HDL_LIST_MAX];
    wsfHandlerId_t handlerId;
    eWatchScanState scan_state;
    bool_t autoConnect;
    watchLink_t links[APP_MAX_CONN];
} watchCb;

struct
{
    appDbHdl_t dbHdl;
    uint8_t addrType;
    bdAddr_t addr;
    bool_t doConnect;
    int8_t rssi;
} watchConnInfo;

// The next ringer control point command of button 2 medium.
constexpr uint8_t kRingerStart = PASPC_RCP_SILENT_MODE;
uint8_t ringer = kRingerStart;

constexpr int8_t kRssiNone = -128;

uint16_t *const pWatchMstGattHdlList = &watchCb.hdlMasterList[WATCH_MST_GATT_START];
uint16_t *const pWatchDisHdlList = &watchCb.hdlMasterList[WATCH_DIS_START];
uint16_t *const pWatchHrsHdlList = &watchCb.hdlMasterList[WATCH_HRS_START];
uint16_t *const pWatchSlvGattHdlList = &watchCb.hdlSlaveList[WATCH_SLV_GATT_START];
uint16_t *const pWatchCtsHdlList = &watchCb.hdlSlaveList[WATCH_CTS_START];
uint16_t *const pWatchAnsHdlList = &watchCb.hdlSlaveList[WATCH_ANS_START];
uint16_t *const pWatchPassHdlList = &watchCb.hdlSlaveList[WATCH_PASS_START];

// ---- Links ----

// The record of a link, taken with the framework's role the first time
// the watch hears of it; null for no link.
watchLink_t *watchLink(dmConnId_t connId)
{
    if (watchLink_t *pLink = linkFind(watchCb.links, connId))
    {
        return pLink;
    }
    const uint8_t role = AppConnRole(connId);
    if (role != DM_ROLE_MASTER && role != DM_ROLE_SLAVE)
    {
        return nullptr;
    }
    watchLink_t *pLink = linkOpen(watchCb.links, connId);
    if (pLink != nullptr)
    {
        pLink->role = role;
        pLink->discState = 0;
    }
    return pLink;
}

// The role recorded for a link, or APP_CONN_ROLE_NONE.
uint8_t watchRole(dmConnId_t connId)
{
    const watchLink_t *pLink = watchLink(connId);
    return pLink != nullptr ? pLink->role : APP_CONN_ROLE_NONE;
}

// ---- Scan reports ----

// The data of the first AD element of `type` in a report, cut to what the
// report holds (a length byte running past the report's end gives the
// bytes up to it), or null when there is none.
const uint8_t *watchFindAd(const uint8_t *pData, uint8_t len, uint8_t type, uint8_t *pLen)
{
    ByteReader r(pData, len);
    while (r.left() >= 2)
    {
        const uint8_t elemLen = r.u8();
        if (elemLen == 0)
        {
            break; // the significant part ends here
        }
        const uint8_t elemType = r.u8();
        const size_t dataLen = elemLen - 1u;
        const size_t avail = dataLen < r.left() ? dataLen : r.left();
        const uint8_t *pValue = r.rest();
        if (elemType == type)
        {
            *pLen = static_cast<uint8_t>(avail);
            return pValue;
        }
        if (!r.skip(dataLen))
        {
            break;
        }
    }
    return nullptr;
}

// The advertiser's name for the trace: its complete, else its shortened
// name, at most WATCH_NAME_MAX bytes, terminated.
void watchReportName(const hciLeAdvReportEvt_t *pReport, char (&name)[WATCH_NAME_MAX + 1])
{
    std::memset(name, 0, sizeof(name));
    uint8_t len = 0;
    const uint8_t *pName = watchFindAd(pReport->pData, pReport->len, kAdLocalName, &len);
    if (pName == nullptr)
    {
        pName = watchFindAd(pReport->pData, pReport->len, kAdShortName, &len);
    }
    if (pName != nullptr)
    {
        std::memcpy(name, pName, len < WATCH_NAME_MAX ? len : WATCH_NAME_MAX);
    }
}

// Whether the report lists the Heart Rate service (the complete list, else
// the incomplete one), two bytes at a time inside the element.
bool watchReportHasHeartRate(const hciLeAdvReportEvt_t *pReport)
{
    uint8_t len = 0;
    const uint8_t *pList = watchFindAd(pReport->pData, pReport->len, kAdComplete16Uuid, &len);
    if (pList == nullptr)
    {
        pList = watchFindAd(pReport->pData, pReport->len, kAdIncomplete16Uuid, &len);
    }
    if (pList == nullptr || len < 2)
    {
        return false;
    }
    ByteReader r(pList, len);
    while (r.left() >= 2)
    {
        if (r.u16() == kHeartRateUuid)
        {
            return true;
        }
    }
    return false;
}

bool isRpa(uint8_t addrType, const bdAddr_t addr)
{
    return addrType == DM_ADDR_RANDOM && (addr[5] & 0xC0) == 0x40;
}

void watchScanReport(dmEvt_t *pMsg)
{
    if (watchCb.scan_state == WATCH_SCAN_NONE || !watchCb.autoConnect)
    {
        return;
    }
    hciLeAdvReportEvt_t *pReport = &pMsg->scanReport;
    char name[WATCH_NAME_MAX + 1];
    watchReportName(pReport, name);
    const uint8_t *a = pReport->addr;
    WSF_TRACE("Found: 0x%02x:%02x:%02x:%02x:%02x:%02x rssi: %d %s", a[5], a[4], a[3], a[2], a[1],
              a[0], pReport->rssi, name);

    const appDbHdl_t dbHdl = AppDbFindByAddr(pReport->addrType, pReport->addr);
    if (dbHdl != APP_DB_HDL_NONE)
    {
        // Is a directed report to a private address meant for the watch?
        if (isRpa(pReport->directAddrType, pReport->directAddr))
        {
            AppMasterResolveAddr(pMsg, dbHdl, APP_RESOLVE_DIRECT_RPA);
            return;
        }
    }
    else if (isRpa(pReport->addrType, pReport->addr))
    {
        // Does the private address belong to a bonded device?
        AppMasterResolveAddr(pMsg, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
        return;
    }
    else if (!watchReportHasHeartRate(pReport))
    {
        return;
    }
    // The strongest of the scan; the first among equals.
    if (pReport->rssi > watchConnInfo.rssi)
    {
        watchConnInfo.rssi = pReport->rssi;
        watchConnInfo.addrType = DmHostAddrType(pReport->addrType);
        std::memcpy(watchConnInfo.addr, pReport->addr, sizeof(bdAddr_t));
        watchConnInfo.dbHdl = dbHdl;
        watchConnInfo.doConnect = TRUE;
    }
}

void watchScanStart()
{
    AppScanStart(watchMasterCfg.discMode, watchMasterCfg.scanType, watchMasterCfg.scanDuration);
}

// ---- Processing ----

void watchSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, sizeof(watchAdvDataDisc),
                  const_cast<uint8_t *>(watchAdvDataDisc));
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(watchScanDataDisc),
                  const_cast<uint8_t *>(watchScanDataDisc));
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, sizeof(watchAdvDataDisc),
                  const_cast<uint8_t *>(watchAdvDataDisc));
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(watchScanDataDisc),
                  const_cast<uint8_t *>(watchScanDataDisc));
    AppAdvStart(APP_MODE_AUTO_INIT);
    DmConnSetConnSpec(&watchConnCfg);
}

// A read, notification or indication: each profile of the link's role in
// turn, until one takes it.
void watchValueUpdate(attEvt_t *pMsg)
{
    if (pMsg->hdr.status != ATT_SUCCESS)
    {
        return;
    }
    switch (watchRole(static_cast<dmConnId_t>(pMsg->hdr.param)))
    {
        case DM_ROLE_MASTER:
            if (HrpcHrsValueUpdate(pWatchHrsHdlList, pMsg) != ATT_SUCCESS &&
                DisValueUpdate(pWatchDisHdlList, pMsg) != ATT_SUCCESS)
            {
                GattValueUpdate(pWatchMstGattHdlList, pMsg);
            }
            break;
        case DM_ROLE_SLAVE:
            if (AnpcAnsValueUpdate(pWatchAnsHdlList, pMsg) != ATT_SUCCESS &&
                PaspcPassValueUpdate(pWatchPassHdlList, pMsg) != ATT_SUCCESS &&
                TipcCtsValueUpdate(pWatchCtsHdlList, pMsg) != ATT_SUCCESS)
            {
                GattValueUpdate(pWatchSlvGattHdlList, pMsg);
            }
            break;
        default:
            break;
    }
}

void watchConnOpen(dmConnId_t connId)
{
    switch (watchRole(connId))
    {
        case DM_ROLE_SLAVE:
            // A phone without a bond yet is asked to pair.
            if (!AppDbCheckBonded())
            {
                DmSecSlaveReq(connId, pAppSecCfg->auth);
            }
            break;
        case DM_ROLE_MASTER:
            // The phone can still connect.
            AppAdvStart(APP_MODE_AUTO_INIT);
            break;
        default:
            break;
    }
}

void watchProcMsg(wsfMsgHdr_t *pMsg)
{
    uint8_t ui = AppProcCommonMsg(pMsg);
    switch (pMsg->event)
    {
        case DM_SEC_ECC_KEY_IND:
            // The framework installed the key pair: advertising set up.
            watchSetup();
            break;
        case ATTC_READ_RSP:
        case ATTC_HANDLE_VALUE_NTF:
        case ATTC_HANDLE_VALUE_IND:
            watchValueUpdate(AppMsgAtt(pMsg));
            break;
        case DM_ADV_STOP_IND:
            if (watchCb.scan_state == WATCH_SCAN_START)
            {
                watchScanStart(); // the scan waited for advertising to stop
                ui = APP_UI_NONE;
            }
            else
            {
                AppAdvStart(APP_MODE_AUTO_INIT);
            }
            break;
        case DM_SCAN_START_IND:
            if (pMsg->status == HCI_SUCCESS)
            {
                watchCb.scan_state = WATCH_SCANNING;
                watchConnInfo.rssi = kRssiNone;
            }
            ui = APP_UI_SCAN_START;
            break;
        case DM_SCAN_STOP_IND:
            if (pMsg->status == HCI_SUCCESS)
            {
                watchCb.scan_state = WATCH_SCAN_NONE;
                watchCb.autoConnect = FALSE;
                if (watchConnInfo.doConnect)
                {
                    watchConnInfo.doConnect = FALSE;
                    AppConnOpen(watchConnInfo.addrType, watchConnInfo.addr, watchConnInfo.dbHdl);
                }
                else
                {
                    AppAdvStart(APP_MODE_AUTO_INIT); // nothing found
                }
            }
            ui = APP_UI_SCAN_STOP;
            break;
        case DM_SCAN_REPORT_IND:
            watchScanReport(AppMsgDm(pMsg));
            break;
        case DM_CONN_OPEN_IND:
            watchConnOpen(static_cast<dmConnId_t>(pMsg->param));
            break;
        case DM_CONN_CLOSE_IND:
            // After the phone's link the framework advertises again.
            linkClose(linkFind(watchCb.links, static_cast<dmConnId_t>(pMsg->param)));
            break;
        default:
            break;
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

// ---- Discovery ----

void watchDiscNextMaster(watchLink_t &link)
{
    const dmConnId_t connId = link.connId;
    link.discState++;
    switch (link.discState)
    {
        case WATCH_DISC_DIS_SVC:
            DisDiscover(connId, pWatchDisHdlList);
            break;
        case WATCH_DISC_HRS_SVC:
            HrpcHrsDiscover(connId, pWatchHrsHdlList);
            break;
        default:
            AppDiscComplete(connId, APP_DISC_CMPL);
            AppDiscConfigure(connId, APP_DISC_CFG_START, WATCH_DISC_MASTER_CFG_LIST_LEN,
                             watchDiscMasterCfgList, WATCH_MST_HDL_LIST_LEN, watchCb.hdlMasterList);
            break;
    }
}

void watchDiscNextSlave(watchLink_t &link)
{
    const dmConnId_t connId = link.connId;
    link.discState++;
    switch (link.discState)
    {
        case WATCH_DISC_CTS_SVC:
            TipcCtsDiscover(connId, pWatchCtsHdlList);
            break;
        case WATCH_DISC_ANS_SVC:
            AnpcAnsDiscover(connId, pWatchAnsHdlList);
            break;
        case WATCH_DISC_PASS_SVC:
            PaspcPassDiscover(connId, pWatchPassHdlList);
            break;
        default:
            AppDiscComplete(connId, APP_DISC_CMPL);
            AppDiscConfigure(connId, APP_DISC_CFG_START, WATCH_DISC_SLAVE_CFG_LIST_LEN,
                             watchDiscSlaveCfgList, WATCH_SLV_HDL_LIST_LEN, watchCb.hdlSlaveList);
            break;
    }
}

void watchDiscCback(dmConnId_t connId, uint8_t status)
{
    watchLink_t *pLink = watchLink(connId);
    if (pLink == nullptr)
    {
        return;
    }
    const bool master = pLink->role == DM_ROLE_MASTER;
    switch (status)
    {
        case APP_DISC_INIT:
            if (master)
            {
                AppDiscSetHdlList(connId, WATCH_MST_HDL_LIST_LEN, watchCb.hdlMasterList);
            }
            else
            {
                AppDiscSetHdlList(connId, WATCH_SLV_HDL_LIST_LEN, watchCb.hdlSlaveList);
            }
            break;
        case APP_DISC_SEC_REQUIRED:
            if (master)
            {
                AppMasterSecurityReq(connId);
            }
            else
            {
                AppSlaveSecurityReq(connId);
            }
            break;
        case APP_DISC_START:
            pLink->discState = 0;
            GattDiscover(connId, master ? pWatchMstGattHdlList : pWatchSlvGattHdlList);
            break;
        case APP_DISC_CMPL:
        case APP_DISC_FAILED:
            // A service the peer lacks: the next one is tried.
            if (master)
            {
                watchDiscNextMaster(*pLink);
            }
            else
            {
                watchDiscNextSlave(*pLink);
            }
            break;
        case APP_DISC_CFG_START:
            if (master)
            {
                AppDiscConfigure(connId, APP_DISC_CFG_START, WATCH_DISC_MASTER_CFG_LIST_LEN,
                                 watchDiscMasterCfgList, WATCH_MST_HDL_LIST_LEN,
                                 watchCb.hdlMasterList);
            }
            else
            {
                AppDiscConfigure(connId, APP_DISC_CFG_START, WATCH_DISC_SLAVE_CFG_LIST_LEN,
                                 watchDiscSlaveCfgList, WATCH_SLV_HDL_LIST_LEN,
                                 watchCb.hdlSlaveList);
            }
            break;
        case APP_DISC_CFG_CONN_START:
            if (!master)
            {
                AppDiscConfigure(connId, APP_DISC_CFG_CONN_START, WATCH_DISC_CONN_CFG_LIST_LEN,
                                 watchDiscConnCfgList, WATCH_SLV_HDL_LIST_LEN,
                                 watchCb.hdlSlaveList);
            }
            break;
        case APP_DISC_CFG_CMPL:
            AppDiscComplete(connId, status);
            break;
        default:
            break;
    }
}

// ---- Callbacks ----

void watchDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(watchCb.handlerId, pDmEvt);
}

void watchAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(watchCb.handlerId, pEvt);
}

void watchCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
    AppMsgSendCcc(watchCb.handlerId, pEvt);
}

// Button 1 short: a scan that connects to the best sensor, or the running
// scan's end.
void watchScanButton()
{
    if (watchCb.scan_state != WATCH_SCAN_NONE)
    {
        AppScanStop();
        return;
    }
    if (watchCb.autoConnect)
    {
        return;
    }
    watchCb.autoConnect = TRUE;
    watchConnInfo.doConnect = FALSE;
    watchCb.scan_state = WATCH_SCAN_START;
    if (AppSlaveIsAdvertising())
    {
        AppAdvStop(); // the scan starts once advertising has stopped
    }
    else
    {
        watchScanStart();
    }
}

void watchBtnCback(uint8_t btn)
{
    if (AppPairingBtn(btn))
    {
        return;
    }
    dmConnId_t list[APP_MAX_CONN];
    AppConnOpenList(list);
    const dmConnId_t sensor = watchGetConnIdByRole(list, DM_ROLE_MASTER);
    const dmConnId_t phone = watchGetConnIdByRole(list, DM_ROLE_SLAVE);
    APP_TRACE_INFO3("btn: %d - master conn id: %d - slave conn id: %d", btn, sensor, phone);
    const uint16_t rcpHdl = pWatchPassHdlList[PASPC_PASS_RCP_HDL_IDX];
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            watchScanButton();
            break;
        case APP_UI_BTN_1_LONG:
            AppDbDeleteAllRecords();
            break;
        case APP_UI_BTN_2_SHORT:
            if (phone != DM_CONN_ID_NONE)
            {
                PaspcPassControl(phone, rcpHdl, PASPC_RCP_MUTE_ONCE);
            }
            else
            {
                AppAdvStart(APP_MODE_AUTO_INIT);
            }
            break;
        case APP_UI_BTN_2_MED:
            if (phone != DM_CONN_ID_NONE)
            {
                PaspcPassControl(phone, rcpHdl, ringer);
                ringer = ringer == PASPC_RCP_SILENT_MODE ? PASPC_RCP_CANCEL_SILENT_MODE
                                                         : PASPC_RCP_SILENT_MODE;
            }
            else
            {
                AppSetBondable(TRUE);
                AppAdvStart(APP_MODE_DISCOVERABLE);
            }
            break;
        case APP_UI_BTN_2_LONG:
            if (phone != DM_CONN_ID_NONE)
            {
                AppConnClose(phone);
            }
            else
            {
                AppDbDeleteAllRecords();
                AppAdvStart(APP_MODE_AUTO_INIT);
            }
            break;
        default:
            break;
    }
}

} // namespace

// ---- Entry points ----

extern "C" dmConnId_t watchGetConnIdByRole(dmConnId_t *pConnIdList, uint8_t role)
{
    for (uint8_t i = 0; i < APP_MAX_CONN; i++)
    {
        const dmConnId_t connId = pConnIdList[i];
        if (connId != DM_CONN_ID_NONE && watchRole(connId) == role)
        {
            return connId;
        }
    }
    return DM_CONN_ID_NONE;
}

extern "C" void WatchHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("WatchHandlerInit");
    watchCb.handlerId = handlerId;

    pAppMasterCfg = &watchMasterCfg;
    pAppSlaveCfg = &watchSlaveCfg;
    pAppAdvCfg = &watchAdvCfg;
    pAppSecCfg = &watchSecCfg;
    pAppUpdateCfg = &watchUpdateCfg;
    pAppDiscCfg = &watchDiscCfg;
    pAppCfg = &watchAppCfg;
    pSmpCfg = &watchSmpCfg;

    AppMasterInit();
    AppSlaveInit();
    AppDiscInit();
    AppCommonResetState();
}

extern "C" void WatchHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("Watch got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, watchProcMsg);
}

extern "C" void WatchStart(void)
{
    DmRegister(watchDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, watchDmCback);
    AttRegister(watchAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(WATCH_NUM_CCC_IDX, watchCccSet, watchCccCback);
    AppUiBtnRegister(watchBtnCback);
    AppDiscRegister(watchDiscCback);
    SvcCoreAddGroup();
    DmDevReset();
}

extern "C" void WatchResetState(void)
{
    std::memset(&watchCb, 0, sizeof(watchCb));
    std::memset(&watchConnInfo, 0, sizeof(watchConnInfo));
    ringer = kRingerStart;
}

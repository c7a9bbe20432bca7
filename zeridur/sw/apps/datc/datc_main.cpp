// The data client; see datc_api.h.
//
// It follows the shape every application has (app_dispatch.h): its DM and
// ATT callbacks copy the stack's events into messages for DatcHandler,
// which passes them to the framework (ATT events to discovery,
// device-manager events to the central role, its security and discovery)
// and then to the client's own processing. Only the P-256 key and the
// out-of-band values are taken in the DM callback itself.
//
// Each link has its row (link_table.h): the handles its discovery found
// and its discovery step. A row is taken when the link's discovery starts
// and wiped when the link closes, so a handle never outlives its link and
// the next peer given the same id starts with none; an id outside 1..8
// finds no row.

#include "datc_api.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "app_master.h"
#include "app_ui.h"
#include "gap_api.h"
#include "gatt_api.h"
#include "link_table.h"
#include "smp_api.h"
#include "svc_core.h"
#include "wpc_api.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appMasterCfg_t datcMasterCfg = {
    96,                  // scan interval, 60 ms
    48,                  // scan window, 30 ms
    4000,                // scan duration, ms
    DM_DISC_MODE_NONE,   // every advertiser
    DM_SCAN_TYPE_ACTIVE, // with scan requests
};

hciConnSpec_t datcConnCfg = {
    40,  // interval min, 50 ms
    40,  // interval max
    0,   // latency
    600, // supervision time-out, 6 s
    0,   // CE length min
    0,   // CE length max
};

const appSecCfg_t datcSecCfg = {
    SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, // bonding, Secure Connections
    SMP_KEY_DIST_ID,                       // our identity key
    SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID,    // the server's encryption and identity keys
    FALSE,                                 // no out-of-band data
    FALSE,                                 // the server asks for security
};

smpCfg_t datcSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

const appDiscCfg_t datcDiscCfg = {FALSE};

const appCfg_t datcAppCfg = {FALSE, TRUE};

// Our identity resolving key: a build setting of its own (APP_LOCAL_IRK
// from SDK_DATC_LOCAL_IRK).
uint8_t localIrk[16] = {APP_LOCAL_IRK};

// The data server's manufacturer data: company identifier 0x005F.
constexpr uint16_t kCompanyId = 0x005F;

constexpr uint16_t kPrivInterval = 900;
// Scanning accepts reports directed at our resolvable private address too.
constexpr uint8_t kScanFiltDirectedRpa = 2;

// ---- Discovery ----

enum
{
    DATC_DISC_GATT_SVC,
    DATC_DISC_GAP_SVC,
    DATC_DISC_WP_SVC,
    DATC_DISC_SVC_MAX
};

// A row's handle list: one part per service, in discovery order.
constexpr uint8_t DATC_DISC_GATT_START = 0;
constexpr uint8_t DATC_DISC_GAP_START = DATC_DISC_GATT_START + GATT_HDL_LIST_LEN;
constexpr uint8_t DATC_DISC_WP_START = DATC_DISC_GAP_START + GAP_HDL_LIST_LEN;
constexpr uint8_t DATC_DISC_HDL_LIST_LEN = DATC_DISC_WP_START + WPC_P1_HDL_LIST_LEN;
static_assert(DATC_DISC_HDL_LIST_LEN == 6 && DATC_DISC_HDL_LIST_LEN <= APP_DISC_HDL_LIST_MAX);

const uint8_t datcCccIndVal[] = {0x02, 0x00};
const uint8_t datcCccNtfVal[] = {0x01, 0x00};

attcDiscCfg_t datcDiscCfgList[] = {
    {datcCccIndVal, sizeof(datcCccIndVal), DATC_DISC_GATT_START + GATT_SC_CCC_HDL_IDX},
    {datcCccNtfVal, sizeof(datcCccNtfVal), DATC_DISC_WP_START + WPC_P1_DAT_CCC_HDL_IDX},
};
constexpr uint8_t DATC_DISC_CFG_LIST_LEN = sizeof(datcDiscCfgList) / sizeof(datcDiscCfgList[0]);

// ---- Control block ----

// One link's row: the id while the link is open, DM_CONN_ID_NONE while the
// row is free (link_table.h).
struct datcLink_t
{
    dmConnId_t connId;
    uint16_t hdlList[APP_DISC_HDL_LIST_MAX];
    uint8_t discState;
};

struct datcConnInfo_t
{
    appDbHdl_t dbHdl;
    uint8_t addrType;
    bdAddr_t addr;
    bool_t doConnect; // open a connection when the scan stops
};

struct
{
    datcLink_t link[APP_MAX_CONN]; // the row of connection id n at n - 1
    wsfHandlerId_t handlerId;
    bool_t scanning;
    bool_t autoConnect;
    uint8_t hdlListLen;
    dmConnId_t btnConnId;
} datcCb;

datcConnInfo_t datcConnInfo;

// Each row's parts.
uint16_t *pDatcGattHdlList[APP_MAX_CONN];
uint16_t *pDatcGapHdlList[APP_MAX_CONN];
uint16_t *pDatcWpHdlList[APP_MAX_CONN];

// The out-of-band block: from the pool on the first calculation result.
dmSecLescOobCfg_t *datcOobCfg;

// The test text, with its terminating zero byte.
const char datcTestData[DATC_TEST_DATA_LEN] = "hello hello hello hello hello hello.....from datc";
static_assert(sizeof("hello hello hello hello hello hello.....from datc") == DATC_TEST_DATA_LEN);

void datcInitSvcHdlList()
{
    for (unsigned i = 0; i < APP_MAX_CONN; i++)
    {
        pDatcGattHdlList[i] = &datcCb.link[i].hdlList[DATC_DISC_GATT_START];
        pDatcGapHdlList[i] = &datcCb.link[i].hdlList[DATC_DISC_GAP_START];
        pDatcWpHdlList[i] = &datcCb.link[i].hdlList[DATC_DISC_WP_START];
    }
}

// ---- Actions ----

// The test text to connId's data handle, when its link has one.
void datcSendData(dmConnId_t connId)
{
    const datcLink_t *pLink = linkFind(datcCb.link, connId);
    if (pLink == nullptr)
    {
        return;
    }
    const uint16_t handle = pLink->hdlList[DATC_DISC_WP_START + WPC_P1_DAT_HDL_IDX];
    if (handle != ATT_HANDLE_NONE)
    {
        AttcWriteCmd(connId, handle, DATC_TEST_DATA_LEN,
                     reinterpret_cast<uint8_t *>(const_cast<char *>(datcTestData)));
    }
}

void datcSetup()
{
    datcCb.scanning = FALSE;
    datcCb.autoConnect = FALSE;
    datcConnInfo.doConnect = FALSE;
    DmConnSetConnSpec(&datcConnCfg);
}

// A report of the scan started to connect: the first suitable advertiser
// stops the scan and is connected to when the scan has stopped.
void datcScanReport(dmEvt_t *pMsg)
{
    if (!datcCb.scanning || !datcCb.autoConnect)
    {
        return;
    }
    appDbHdl_t dbHdl = APP_DB_HDL_NONE;
    if (AppScanPickPeer(pMsg, kCompanyId, &dbHdl) != APP_SCAN_PICK_CHOSEN)
    {
        return;
    }
    const hciLeAdvReportEvt_t &r = pMsg->scanReport;
    datcCb.autoConnect = FALSE;
    AppScanStop();
    datcConnInfo.addrType = DmHostAddrType(r.addrType);
    std::memcpy(datcConnInfo.addr, r.addr, sizeof(bdAddr_t));
    datcConnInfo.dbHdl = dbHdl;
    datcConnInfo.doConnect = TRUE;
}

void datcScanStop(const wsfMsgHdr_t *pMsg)
{
    if (pMsg->status != HCI_SUCCESS)
    {
        return;
    }
    datcCb.scanning = FALSE;
    datcCb.autoConnect = FALSE;
    if (datcConnInfo.doConnect)
    {
        datcConnInfo.doConnect = FALSE;
        AppConnOpen(datcConnInfo.addrType, datcConnInfo.addr, datcConnInfo.dbHdl);
    }
}

// ---- Message processing ----

void datcProcMsg(wsfMsgHdr_t *pMsg)
{
    dmEvt_t *pDm = AppMsgDm(pMsg);
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->param);
    uint8_t ui = APP_UI_NONE;
    if (pMsg->event == DM_SEC_AUTH_REQ_IND && pDm->authReq.oob)
    {
        AppOobAuthRsp(connId, datcOobCfg);
    }
    else
    {
        ui = AppProcCommonMsg(pMsg);
    }
    switch (pMsg->event)
    {
        case ATTC_HANDLE_VALUE_NTF:
        {
            const attEvt_t *pAtt = AppMsgAtt(pMsg);
            AppTraceValueText(nullptr, pAtt->pValue, pAtt->valueLen);
            datcSendData(datcCb.btnConnId);
            break;
        }
        case DM_RESET_CMPL_IND:
            datcSetup();
            break;
        case DM_SCAN_START_IND:
            if (pMsg->status == HCI_SUCCESS)
            {
                datcCb.scanning = TRUE;
            }
            ui = APP_UI_SCAN_START;
            break;
        case DM_SCAN_STOP_IND:
            datcScanStop(pMsg);
            ui = APP_UI_SCAN_STOP;
            break;
        case DM_SCAN_REPORT_IND:
            datcScanReport(pDm);
            break;
        case DM_CONN_OPEN_IND:
            // Neither the 50-byte writes nor the server's notifications fit
            // the default MTU of 23.
            AttcMtuReq(connId, DATC_MTU);
            break;
        case DM_CONN_CLOSE_IND:
            if (datcLink_t *pLink = linkFind(datcCb.link, connId))
            {
                std::memset(pLink->hdlList, 0, sizeof(pLink->hdlList));
                pLink->discState = 0;
                linkClose(pLink);
            }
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

void datcDmCback(dmEvt_t *pDmEvt)
{
    switch (pDmEvt->hdr.event)
    {
        case DM_SEC_CALC_OOB_IND:
            AppOobCalcInd(&datcOobCfg, &pDmEvt->oobCalcInd);
            break;
        default:
            AppMsgSendDm(datcCb.handlerId, pDmEvt);
            break;
    }
}

void datcAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(datcCb.handlerId, pEvt);
}

void datcNextBtnConnId(const char *line)
{
    datcCb.btnConnId = static_cast<dmConnId_t>(datcCb.btnConnId % APP_MAX_CONN + 1);
    APP_TRACE_INFO1(line, datcCb.btnConnId);
}

void datcBtnConnected(uint8_t btn)
{
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            datcSendData(datcCb.btnConnId);
            break;
        case APP_UI_BTN_1_MED:
            datcNextBtnConnId("ConnId for Button Press: %d");
            break;
        case APP_UI_BTN_1_LONG:
            AppConnClose(datcCb.btnConnId);
            break;
        default:
            break;
    }
}

void datcBtnIdle(uint8_t btn)
{
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            if (datcCb.scanning)
            {
                AppScanStop();
            }
            else if (!datcCb.autoConnect)
            {
                datcCb.autoConnect = TRUE;
                datcConnInfo.doConnect = FALSE;
                AppScanStart(datcMasterCfg.discMode, datcMasterCfg.scanType,
                             datcMasterCfg.scanDuration);
            }
            break;
        case APP_UI_BTN_1_MED:
            datcNextBtnConnId("ConnID for Button Press: %d");
            break;
        case APP_UI_BTN_1_LONG:
            AppDbDeleteAllRecords();
            break;
        case APP_UI_BTN_1_EX_LONG:
            SvcCoreGapAddRpaoCh();
            break;
        case APP_UI_BTN_2_EX_LONG:
            DmAdvPrivStart(kPrivInterval);
            DmDevSetFilterPolicy(DM_FILT_POLICY_MODE_SCAN, kScanFiltDirectedRpa);
            break;
        default:
            break;
    }
}

void datcBtnCback(uint8_t btn)
{
    if (AppPairingBtn(btn))
    {
        return;
    }
    dmConnId_t open[APP_MAX_CONN];
    if (AppConnOpenList(open) != 0)
    {
        datcBtnConnected(btn);
    }
    else
    {
        datcBtnIdle(btn);
    }
}

void datcDiscNext(dmConnId_t connId, datcLink_t &link)
{
    const unsigned row = connId - 1u;
    link.discState++;
    switch (link.discState)
    {
        case DATC_DISC_GAP_SVC:
            GapDiscover(connId, pDatcGapHdlList[row]);
            break;
        case DATC_DISC_WP_SVC:
            WpcP1Discover(connId, pDatcWpHdlList[row]);
            break;
        default:
        {
            AppDiscComplete(connId, APP_DISC_CMPL);
            const appDbHdl_t hdl = AppDbGetHdl(connId);
            if (pDatcGapHdlList[row][GAP_RPAO_HDL_IDX] != ATT_HANDLE_NONE &&
                hdl != APP_DB_HDL_NONE)
            {
                AppDbSetPeerRpao(hdl, TRUE);
            }
            AppDiscConfigure(connId, APP_DISC_CFG_START, DATC_DISC_CFG_LIST_LEN, datcDiscCfgList,
                             datcCb.hdlListLen, link.hdlList);
            break;
        }
    }
}

void datcDiscCback(dmConnId_t connId, uint8_t status)
{
    // The row is taken when the link's discovery starts; every other
    // status finds it or does nothing.
    datcLink_t *pLink = status == APP_DISC_INIT ? linkOpen(datcCb.link, connId)
                                                : linkFind(datcCb.link, connId);
    if (pLink == nullptr)
    {
        return;
    }
    switch (status)
    {
        case APP_DISC_INIT:
            std::memset(pLink->hdlList, 0, sizeof(pLink->hdlList));
            pLink->discState = DATC_DISC_GATT_SVC;
            AppDiscSetHdlList(connId, datcCb.hdlListLen, pLink->hdlList);
            break;
        case APP_DISC_SEC_REQUIRED:
            AppMasterSecurityReq(connId);
            break;
        case APP_DISC_START:
            pLink->discState = DATC_DISC_GATT_SVC;
            GattDiscover(connId, pDatcGattHdlList[connId - 1]);
            break;
        case APP_DISC_FAILED:
            // Without the server's data service the link is of no use.
            if (datcAppCfg.abortDisc && pLink->discState == DATC_DISC_WP_SVC)
            {
                AppConnClose(connId);
                break;
            }
            datcDiscNext(connId, *pLink);
            break;
        case APP_DISC_CMPL:
            datcDiscNext(connId, *pLink);
            break;
        case APP_DISC_CFG_START:
            AppDiscConfigure(connId, APP_DISC_CFG_START, DATC_DISC_CFG_LIST_LEN, datcDiscCfgList,
                             datcCb.hdlListLen, pLink->hdlList);
            break;
        case APP_DISC_CFG_CMPL:
            AppDiscComplete(connId, APP_DISC_CFG_CMPL);
            break;
        case APP_DISC_CFG_CONN_START:
        default:
            break;
    }
}

} // namespace

// ---- Entry points ----

extern "C" void DatcHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("DatcHandlerInit");
    datcCb.handlerId = handlerId;
    datcCb.hdlListLen = DATC_DISC_HDL_LIST_LEN;
    datcCb.btnConnId = 1;

    pAppMasterCfg = &datcMasterCfg;
    pAppSecCfg = &datcSecCfg;
    pAppDiscCfg = &datcDiscCfg;
    pAppCfg = &datcAppCfg;
    pSmpCfg = &datcSmpCfg;

    AppMasterInit();
    AppDiscInit();
    AppCommonResetState();
    DmSecSetLocalIrk(localIrk);
}

extern "C" void DatcHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("Datc got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, datcProcMsg);
}

extern "C" void DatcStart(void)
{
    datcInitSvcHdlList();
    DmRegister(datcDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, datcDmCback);
    AttRegister(datcAttCback);
    AppUiBtnRegister(datcBtnCback);
    AppDiscRegister(datcDiscCback);
    SvcCoreAddGroup();
    DmDevReset();
}

extern "C" dmConnId_t DatcBtnConnId(void)
{
    return datcCb.btnConnId;
}

extern "C" uint16_t DatcDataHandle(dmConnId_t connId)
{
    const datcLink_t *pLink = linkFind(datcCb.link, connId);
    return pLink != nullptr ? pLink->hdlList[DATC_DISC_WP_START + WPC_P1_DAT_HDL_IDX]
                            : ATT_HANDLE_NONE;
}

extern "C" void DatcResetState(void)
{
    datcCb = {};
    datcConnInfo = {};
    datcOobCfg = nullptr;
}

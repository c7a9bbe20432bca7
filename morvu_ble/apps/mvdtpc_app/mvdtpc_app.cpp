// The MVDTP client application; see mvdtpc_app.h.
//
// It follows the shape every application has (app_common.h): its DM and ATT
// callbacks copy the stack's events into messages for MvdtpcHandler, which
// passes them to the framework (ATT events to discovery, device-manager
// events to the central role, its security and discovery) and then to the
// application's own processing. Only the P-256 key and the out-of-band
// values are taken in the DM callback itself.
//
// The user drives it from the image's UART menu (scan, list, connect,
// tests), which calls the functions of mvdtpc_app.h, or with button codes:
//   connected      1 long     the link is closed
//   not connected  1 short    a scan that connects to the first MVDTP server
//                             it finds (or stops the scan that runs)
//                  1 long     every bond deleted
//                  1 x-long   RPA-only characteristic in our GAP service
//                  2 x-long   private addresses (900 s) and directed reports
// The server is recognised by its manufacturer data (company 0x005F) or by
// a bond; the menu connects to any listed advertiser.
//
// Once connected it discovers the peer's GATT, GAP and MVDTP services,
// turns on Service Changed indications and both MVDTP notifications, and
// starts the MVDTP client profile. From then on the tests run: test
// packets to the server (one after each ACK), or the server's packets to
// us; the bytes received are traced once a second.

#include "mvdtpc_app.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "app_master.h"
#include "byte_stream.h"
#include "gap_api.h"
#include "gatt_api.h"
#include "mvdtpc_api.h"
#include "sec_api.h"
#include "smp_api.h"
#include "svc_core.h"
#include "wsf_buf.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appMasterCfg_t mvdtpcMasterCfg = {
    96,                  // scan interval, 60 ms
    48,                  // scan window, 30 ms
    4000,                // scan duration, ms
    DM_DISC_MODE_NONE,   // every advertiser
    DM_SCAN_TYPE_ACTIVE, // with scan requests
};

hciConnSpec_t mvdtpcConnCfg = {
    40,  // interval min, 50 ms
    40,  // interval max
    0,   // latency
    600, // supervision time-out, 6 s
    0,   // CE length min
    0,   // CE length max
};

const appSecCfg_t mvdtpcSecCfg = {
    SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, // bonding, Secure Connections
    SMP_KEY_DIST_ID,                       // our identity key
    SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID,    // the server's encryption and identity keys
    FALSE,                                 // no out-of-band data
    FALSE,                                 // the server asks for security
};

smpCfg_t mvdtpcSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

const appDiscCfg_t mvdtpcDiscCfg = {FALSE};

const appCfg_t mvdtpcAppCfg = {TRUE, TRUE};

// Our identity resolving key: a build setting (APP_LOCAL_IRK).
uint8_t localIrk[16] = {APP_LOCAL_IRK};

// The server's manufacturer data: company identifier 0x005F.
constexpr uint16_t kCompanyId = 0x005F;

// ---- Discovery ----

enum
{
    MVDTPC_DISC_GATT_SVC,
    MVDTPC_DISC_GAP_SVC,
    MVDTPC_DISC_MVDTP_SVC,
    MVDTPC_DISC_SVC_MAX
};

// The handle list: one part per service, in discovery order.
constexpr uint8_t MVDTPC_DISC_GATT_START = 0;
constexpr uint8_t MVDTPC_DISC_GAP_START = MVDTPC_DISC_GATT_START + GATT_HDL_LIST_LEN;
constexpr uint8_t MVDTPC_DISC_MVDTP_START = MVDTPC_DISC_GAP_START + GAP_HDL_LIST_LEN;
constexpr uint8_t MVDTPC_DISC_HDL_LIST_LEN = MVDTPC_DISC_MVDTP_START + MVDTP_HDL_LIST_LEN;
static_assert(MVDTPC_DISC_HDL_LIST_LEN == 9 && MVDTPC_DISC_HDL_LIST_LEN <= APP_DISC_HDL_LIST_MAX);

const uint8_t kIndicate[] = {0x02, 0x00};
const uint8_t kNotify[] = {0x01, 0x00};

attcDiscCfg_t mvdtpcDiscCfgList[] = {
    {kIndicate, sizeof(kIndicate), MVDTPC_DISC_GATT_START + GATT_SC_CCC_HDL_IDX},
    {kNotify, sizeof(kNotify), MVDTPC_DISC_MVDTP_START + MVDTP_TX_DATA_CCC_HDL_IDX},
    {kNotify, sizeof(kNotify), MVDTPC_DISC_MVDTP_START + MVDTP_ACK_CCC_HDL_IDX},
};
constexpr uint8_t MVDTPC_DISC_CFG_LIST_LEN =
    sizeof(mvdtpcDiscCfgList) / sizeof(mvdtpcDiscCfgList[0]);

// ---- Control block ----

struct mvdtpcConnInfo_t
{
    appDbHdl_t dbHdl;
    uint8_t addrType;
    bdAddr_t addr;
    bool_t doConnect;
};

struct
{
    uint16_t hdlList[APP_DISC_HDL_LIST_MAX];
    wsfHandlerId_t handlerId;
    bool_t scanning;
    bool_t autoConnect;
    uint8_t discState;
    uint8_t hdlListLen;
    mvdtpcConnInfo_t connInfo;

    // Tests.
    bool_t sendDataContinuously;
    uint8_t testCounter;
    mvdtpTpMeter_t tp;
    // Out-of-band values, from the pool on first use.
    dmSecLescOobCfg_t *pOobCfg;
} mvdtpcCb;

// The image's console (none: nothing shown).
const mvdtpcConsole_t *pMvdtpcConsole;

uint16_t *const pGattHdlList = &mvdtpcCb.hdlList[MVDTPC_DISC_GATT_START];
uint16_t *const pGapHdlList = &mvdtpcCb.hdlList[MVDTPC_DISC_GAP_START];
uint16_t *const pMvdtpHdlList = &mvdtpcCb.hdlList[MVDTPC_DISC_MVDTP_START];

constexpr uint16_t kPrivInterval = 900;
// Scanning accepts reports directed at our resolvable private address too.
constexpr uint8_t kScanFiltDirectedRpa = 2;

// ---- Tests ----

void mvdtpcSendTestPacket()
{
    uint8_t data[MVDTPC_TEST_DATA_LEN] = {};
    data[1] = mvdtpcCb.testCounter;
    const eMvdtpStatus_t status =
        MvdtpcSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, data, sizeof(data));
    if (status == MVDTP_STATUS_SUCCESS)
    {
        mvdtpcCb.testCounter++;
    }
    else
    {
        APP_TRACE_INFO1("MvdtpcSendTestData() failed, status = %d\n", status);
    }
}

void mvdtpcSendServerControl(uint8_t code)
{
    uint8_t data[4] = {code, 0, 0, 0};
    const eMvdtpStatus_t status =
        MvdtpcSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, data, sizeof(data));
    if (status != MVDTP_STATUS_SUCCESS)
    {
        APP_TRACE_INFO1("MvdtpcRequestServerSend() failed, status = %d\n", status);
    }
}

// The profile's receive callback: the bytes count towards the throughput,
// which is traced once a second from the first packet on.
void mvdtpDtpRecvCback(uint8_t *, uint16_t len)
{
    MvdtpTpMeterCount(&mvdtpcCb.tp, len);
}

// The profile's transmit callback: the next test packet once the previous
// one got its ACK.
void mvdtpDtpTransCback(eMvdtpStatus_t status)
{
    APP_TRACE_INFO1("mvdtpDtpTransCback status = %d\n", status);
    if (status == MVDTP_STATUS_SUCCESS && mvdtpcCb.sendDataContinuously)
    {
        mvdtpcSendTestPacket();
    }
}

// ---- Scanning and connecting ----

void mvdtpcSetup()
{
    mvdtpcCb.scanning = FALSE;
    mvdtpcCb.autoConnect = FALSE;
    mvdtpcCb.connInfo.doConnect = FALSE;
    DmConnSetConnSpec(&mvdtpcConnCfg);
}

void choose(const hciLeAdvReportEvt_t &r, appDbHdl_t dbHdl)
{
    mvdtpcCb.autoConnect = FALSE;
    AppScanStop();
    mvdtpcCb.connInfo.addrType = DmHostAddrType(r.addrType);
    std::memcpy(mvdtpcCb.connInfo.addr, r.addr, sizeof(bdAddr_t));
    mvdtpcCb.connInfo.dbHdl = dbHdl;
    mvdtpcCb.connInfo.doConnect = TRUE;
}

// A report of the scan started to connect: a bonded peer, or an unknown
// advertiser with the server's manufacturer data. Private addresses go to
// the framework's resolution first, which connects when a key resolves.
void mvdtpcScanReport(dmEvt_t *pMsg)
{
    if (!mvdtpcCb.scanning || !mvdtpcCb.autoConnect)
    {
        return;
    }
    appDbHdl_t dbHdl = APP_DB_HDL_NONE;
    if (AppScanPickPeer(pMsg, kCompanyId, &dbHdl) == APP_SCAN_PICK_CHOSEN)
    {
        choose(pMsg->scanReport, dbHdl);
    }
}

void mvdtpcScanStop(const wsfMsgHdr_t *pMsg)
{
    if (pMsg->status != HCI_SUCCESS)
    {
        return;
    }
    mvdtpcCb.scanning = FALSE;
    mvdtpcCb.autoConnect = FALSE;
    if (mvdtpcCb.connInfo.doConnect)
    {
        mvdtpcCb.connInfo.doConnect = FALSE;
        AppConnOpen(mvdtpcCb.connInfo.addrType, mvdtpcCb.connInfo.addr, mvdtpcCb.connInfo.dbHdl);
    }
    if (pMvdtpcConsole != nullptr)
    {
        pMvdtpcConsole->pfnPrintf("scan stop\r\n");
    }
}

// ---- Message processing ----

void mvdtpcProcMsg(wsfMsgHdr_t *pMsg)
{
    // The record a message carries: a device-manager event's, or none (an
    // ATT event, a timer's bare header).
    dmEvt_t *pDm = AppMsgDm(pMsg);
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->param);
    uint8_t ui = APP_UI_NONE;
    if (pMsg->event == DM_SEC_AUTH_REQ_IND && pDm->authReq.oob)
    {
        AppOobAuthRsp(connId, mvdtpcCb.pOobCfg);
    }
    else
    {
        ui = AppProcCommonMsg(pMsg);
    }
    switch (pMsg->event)
    {
        case ATTC_WRITE_CMD_RSP:
        case ATTC_HANDLE_VALUE_NTF:
        case MVDTP_TIMER_IND:
            mvdtpc_proc_msg(pMsg);
            break;
        case DM_RESET_CMPL_IND:
            mvdtpcSetup();
            if (pMvdtpcConsole != nullptr)
            {
                pMvdtpcConsole->pfnReset();
            }
            break;
        case DM_SCAN_START_IND:
            if (pMsg->status == HCI_SUCCESS)
            {
                mvdtpcCb.scanning = TRUE;
            }
            ui = APP_UI_SCAN_START;
            break;
        case DM_SCAN_STOP_IND:
            mvdtpcScanStop(pMsg);
            ui = APP_UI_SCAN_STOP;
            break;
        case DM_SCAN_REPORT_IND:
            mvdtpcScanReport(pDm);
            break;
        case DM_CONN_OPEN_IND:
            if (pMvdtpcConsole != nullptr)
            {
                pMvdtpcConsole->pfnPrintf(" Connection opened\r\n");
            }
            break;
        case DM_CONN_CLOSE_IND:
            mvdtpc_proc_msg(pMsg);
            break;
        case MVDTP_MEAS_TP_TIMER_IND:
            MvdtpTpMeterExpired(&mvdtpcCb.tp);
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

void mvdtpcDmCback(dmEvt_t *pDmEvt)
{
    switch (pDmEvt->hdr.event)
    {
        case DM_SEC_CALC_OOB_IND:
            AppOobCalcInd(&mvdtpcCb.pOobCfg, &pDmEvt->oobCalcInd);
            break;
        default:
            AppMsgSendDm(mvdtpcCb.handlerId, pDmEvt);
            break;
    }
}

void mvdtpcAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(mvdtpcCb.handlerId, pEvt);
}

void mvdtpcBtnIdle(uint8_t btn)
{
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            if (mvdtpcCb.scanning)
            {
                AppScanStop();
            }
            else if (!mvdtpcCb.autoConnect)
            {
                mvdtpcCb.autoConnect = TRUE;
                mvdtpcCb.connInfo.doConnect = FALSE;
                AppScanStart(mvdtpcMasterCfg.discMode, mvdtpcMasterCfg.scanType,
                             mvdtpcMasterCfg.scanDuration);
            }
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

void mvdtpcBtnCback(uint8_t btn)
{
    if (AppPairingBtn(btn))
    {
        return;
    }
    const dmConnId_t connId = AppConnIsOpen();
    if (connId != DM_CONN_ID_NONE)
    {
        if (btn == APP_UI_BTN_1_LONG)
        {
            AppConnClose(connId);
        }
    }
    else
    {
        mvdtpcBtnIdle(btn);
    }
}

void mvdtpcDiscNext(dmConnId_t connId)
{
    mvdtpcCb.discState++;
    switch (mvdtpcCb.discState)
    {
        case MVDTPC_DISC_GAP_SVC:
            GapDiscover(connId, pGapHdlList);
            break;
        case MVDTPC_DISC_MVDTP_SVC:
            MvdtpcDiscover(connId, pMvdtpHdlList);
            break;
        default:
        {
            AppDiscComplete(connId, APP_DISC_CMPL);
            const appDbHdl_t hdl = AppDbGetHdl(connId);
            if (pGapHdlList[GAP_RPAO_HDL_IDX] != ATT_HANDLE_NONE && hdl != APP_DB_HDL_NONE)
            {
                AppDbSetPeerRpao(hdl, TRUE);
            }
            AppDiscConfigure(connId, APP_DISC_CFG_START, MVDTPC_DISC_CFG_LIST_LEN,
                             mvdtpcDiscCfgList, mvdtpcCb.hdlListLen, mvdtpcCb.hdlList);
            break;
        }
    }
}

void mvdtpcDiscCback(dmConnId_t connId, uint8_t status)
{
    switch (status)
    {
        case APP_DISC_INIT:
            AppDiscSetHdlList(connId, mvdtpcCb.hdlListLen, mvdtpcCb.hdlList);
            break;
        case APP_DISC_SEC_REQUIRED:
            AppMasterSecurityReq(connId);
            break;
        case APP_DISC_START:
            mvdtpcCb.discState = MVDTPC_DISC_GATT_SVC;
            GattDiscover(connId, pGattHdlList);
            break;
        case APP_DISC_FAILED:
            // Without the server's MVDTP service the link is of no use.
            if (mvdtpcAppCfg.abortDisc && mvdtpcCb.discState == MVDTPC_DISC_MVDTP_SVC)
            {
                AppConnClose(connId);
                break;
            }
            mvdtpcDiscNext(connId);
            break;
        case APP_DISC_CMPL:
            mvdtpcDiscNext(connId);
            break;
        case APP_DISC_CFG_START:
            AppDiscConfigure(connId, APP_DISC_CFG_START, MVDTPC_DISC_CFG_LIST_LEN,
                             mvdtpcDiscCfgList, mvdtpcCb.hdlListLen, mvdtpcCb.hdlList);
            break;
        case APP_DISC_CFG_CMPL:
            AppDiscComplete(connId, status);
            mvdtpc_start(pMvdtpHdlList[MVDTP_RX_HDL_IDX], pMvdtpHdlList[MVDTP_ACK_HDL_IDX],
                         MVDTP_TIMER_IND);
            break;
        case APP_DISC_CFG_CONN_START:
        default:
            break;
    }
}

} // namespace

// ---- Entry points ----

extern "C" void MvdtpcHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("MvdtpcHandlerInit");
    mvdtpcCb.handlerId = handlerId;
    mvdtpcCb.hdlListLen = MVDTPC_DISC_HDL_LIST_LEN;

    pAppMasterCfg = &mvdtpcMasterCfg;
    pAppSecCfg = &mvdtpcSecCfg;
    pAppDiscCfg = &mvdtpcDiscCfg;
    pAppCfg = &mvdtpcAppCfg;
    pSmpCfg = &mvdtpcSmpCfg;

    AppMasterInit();
    AppDiscInit();
    AppCommonResetState();
    DmSecSetLocalIrk(localIrk);

    mvdtpc_init(handlerId, mvdtpDtpRecvCback, mvdtpDtpTransCback);
    MvdtpTpMeterInit(&mvdtpcCb.tp, handlerId);
}

extern "C" void MvdtpcHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("Mvdtpc got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, mvdtpcProcMsg);
}

extern "C" void MvdtpcStart(void)
{
    DmRegister(mvdtpcDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, mvdtpcDmCback);
    AttRegister(mvdtpcAttCback);
    AppUiBtnRegister(mvdtpcBtnCback);
    AppDiscRegister(mvdtpcDiscCback);
    SvcCoreAddGroup();
    DmDevReset();
}

extern "C" void MvdtpcConsoleRegister(const mvdtpcConsole_t *pConsole)
{
    pMvdtpcConsole = pConsole;
}

extern "C" void MvdtpcScanStart(void)
{
    AppScanStart(mvdtpcMasterCfg.discMode, mvdtpcMasterCfg.scanType, mvdtpcMasterCfg.scanDuration);
}

extern "C" void MvdtpcScanStop(void)
{
    AppScanStop();
}

extern "C" void MvdtpcConnOpen(uint8_t idx)
{
    appDevInfo_t *pDevInfo = AppScanGetResult(idx);
    if (pDevInfo == nullptr)
    {
        APP_TRACE_INFO0("MvdtpcConnOpen() devInfo = NULL\n");
        return;
    }
    AppConnOpen(pDevInfo->addrType, pDevInfo->addr, APP_DB_HDL_NONE);
}

extern "C" void MvdtpcSendTestData(void)
{
    mvdtpcCb.sendDataContinuously = TRUE;
    mvdtpcSendTestPacket();
}

extern "C" void MvdtpcSendTestDataStop(void)
{
    mvdtpcCb.sendDataContinuously = FALSE;
}

extern "C" void MvdtpcRequestServerSend(void)
{
    mvdtpcSendServerControl(1);
}

extern "C" void MvdtpcRequestServerSendStop(void)
{
    mvdtpcSendServerControl(2);
}

extern "C" void MvdtpcAppResetState(void)
{
    std::memset(&mvdtpcCb, 0, sizeof(mvdtpcCb));
    pMvdtpcConsole = nullptr;
}

// The MVDTP server application; see mvdtps_app.h.
//
// It follows the shape every application has (app_common.h): its DM, ATT
// and CCC callbacks copy the stack's events into messages for MvdtpHandler,
// which passes device-manager events to the framework's peripheral role and
// its security, then every message to the application's processing.
//
// The client drives the tests with the first byte of a DATA packet: 1
// starts streaming test packets back, 2 stops it; every payload counts
// towards the throughput traced once a second.
//
// Buttons (codes of app_ui.h): with a link, 1 long closes it; without one,
// 1 short advertises, 1 medium advertises bondable and discoverable, 1 long
// deletes every bond and advertises.

#include "mvdtps_app.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "byte_stream.h"
#include "mvdtps_api.h"
#include "smp_api.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "svc_mv_uuid.h"
#include "svc_mvdtps.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t mvdtpAdvCfg = {
    {60000, 0, 0}, // 60 s, then stopped
    {800, 800, 0}, // 500 ms
};

const appSlaveCfg_t mvdtpSlaveCfg = {1};

const appSecCfg_t mvdtpSecCfg = {
    SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, // bonding, Secure Connections
    0,                                     // no keys of the central
    SMP_KEY_DIST_ENC,                      // our encryption key
    FALSE,                                 // no out-of-band data
    FALSE,                                 // the client starts security
};

smpCfg_t mvdtpSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

const appUpdateCfg_t mvdtpUpdateCfg = {3000, 8, 18, 0, 600, 5};

MvdtpsCfg_t mvdtpMvdtpsCfg = {0};

attsCccSet_t mvdtpCccSet[MVDTP_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {MVDTPS_TX_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {MVDTPS_ACK_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
};

// ---- Advertising data ----

// clang-format off
const uint8_t mvdtpAdvData[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x02, DM_ADV_TYPE_TX_POWER, 0x00, // 0 dBm
    0x03, DM_ADV_TYPE_16_UUID, 0x0A, 0x18, // Device Information
    0x11, 0x07, MV_VENDOR_UUID_BYTES(MVDTP_SVC_UUID_PART), // the MVDTP service
};

const uint8_t mvdtpScanData[] = {
    0x06, DM_ADV_TYPE_LOCAL_NAME, 'M', 'v', 'd', 't', 'p',
};
// clang-format on
static_assert(sizeof(mvdtpAdvData) == 28 && sizeof(mvdtpScanData) == 7);

// ---- Control block ----

struct
{
    wsfHandlerId_t handlerId;
    bool_t sendDataContinuously;
    uint32_t testCounter;
    mvdtpTpMeter_t tp;
} mvdtpCb;

// The data length asked for on each new link.
constexpr uint16_t kDataLenOctets = 251;
constexpr uint16_t kDataLenTimeUs = 2120;
// What of a test packet's notification is not payload: the ATT header (3)
// and the MVDTP packet's length, header and CRC (8).
constexpr uint16_t kTestPktOverhead = 11;
constexpr dmConnId_t kTestConn = 1;

// ---- Tests ----

// The profile's receive callback. A payload's first byte, when it has one,
// may be the client's test control.
void mvdtpDtpRecvCback(uint8_t *buf, uint16_t len)
{
    ByteReader r(buf, len);
    const uint8_t control = r.u8();
    if (r.ok() && control == MVDTPS_TEST_CTRL_SEND)
    {
        APP_TRACE_INFO0("send test data\n");
        MvdtpsSendTestData();
    }
    else if (r.ok() && control == MVDTPS_TEST_CTRL_STOP)
    {
        APP_TRACE_INFO0("send test data stop\n");
        mvdtpCb.sendDataContinuously = FALSE;
    }
    MvdtpTpMeterCount(&mvdtpCb.tp, len);
}

// The profile's transmit callback: the next test packet once the previous
// one got its ACK.
void mvdtpDtpTransCback(eMvdtpStatus_t status)
{
    if (status == MVDTP_STATUS_SUCCESS && mvdtpCb.sendDataContinuously)
    {
        MvdtpsSendTestData();
    }
}

// ---- Message processing ----

void mvdtpSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, sizeof(mvdtpAdvData),
                  const_cast<uint8_t *>(mvdtpAdvData));
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(mvdtpScanData),
                  const_cast<uint8_t *>(mvdtpScanData));
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, sizeof(mvdtpAdvData),
                  const_cast<uint8_t *>(mvdtpAdvData));
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(mvdtpScanData),
                  const_cast<uint8_t *>(mvdtpScanData));
    AppAdvStart(APP_MODE_AUTO_INIT);
}

void mvdtpProcCccState(const attsCccEvt_t &e)
{
    APP_TRACE_INFO3("ccc state ind value:%d handle:%d idx:%d", e.value, e.handle, e.idx);
    if (e.idx != MVDTP_MVDTPS_TX_CCC_IDX)
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(e.hdr.param);
    if (e.value == ATT_CLIENT_CFG_NOTIFY)
    {
        mvdtps_start(connId, MVDTP_TIMER_IND, MVDTP_MVDTPS_TX_CCC_IDX);
    }
    else
    {
        mvdtps_stop(connId);
    }
}

void mvdtpProcMsg(wsfMsgHdr_t *pMsg)
{
    // The records a message carries (null for another kind: an ATT event, a
    // timer's bare header).
    dmEvt_t *pDm = AppMsgDm(pMsg);
    const uint8_t ui = AppProcCommonMsg(pMsg);
    switch (pMsg->event)
    {
        case ATTS_HANDLE_VALUE_CNF:
        case DM_CONN_UPDATE_IND:
        case MVDTP_TIMER_IND:
            mvdtps_proc_msg(pMsg);
            break;
        case ATTS_CCC_STATE_IND:
            mvdtpProcCccState(*AppMsgCcc(pMsg));
            break;
        case DM_CONN_OPEN_IND:
            mvdtps_proc_msg(pMsg);
            DmConnSetDataLen(kTestConn, kDataLenOctets, kDataLenTimeUs);
            break;
        case DM_CONN_CLOSE_IND:
            mvdtps_proc_msg(pMsg);
            APP_TRACE_INFO1("DM_CONN_CLOSE_IND, reason = 0x%x", pDm->connClose.reason);
            break;
        case DM_SEC_PAIR_FAIL_IND:
            APP_TRACE_INFO1("DM_SEC_PAIR_FAIL_IND, status = 0x%x", pMsg->status);
            break;
        case DM_SEC_ECC_KEY_IND:
            mvdtpSetup(); // the framework installed the key pair
            break;
        case DM_CONN_DATA_LEN_CHANGE_IND:
            APP_TRACE_INFO2("DM_CONN_DATA_LEN_CHANGE_IND, Tx=%d, Rx=%d",
                            pDm->dataLenChange.maxTxOctets, pDm->dataLenChange.maxRxOctets);
            break;
        case MVDTP_MEAS_TP_TIMER_IND:
            MvdtpTpMeterExpired(&mvdtpCb.tp);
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

void mvdtpDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(mvdtpCb.handlerId, pDmEvt);
}

void mvdtpAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(mvdtpCb.handlerId, pEvt);
}

void mvdtpCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
    AppMsgSendCcc(mvdtpCb.handlerId, pEvt);
}


} // namespace

// ---- Entry points ----

extern "C" void MvdtpHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("MvdtpHandlerInit");
    mvdtpCb.handlerId = handlerId;

    pAppAdvCfg = &mvdtpAdvCfg;
    pAppSlaveCfg = &mvdtpSlaveCfg;
    pAppSecCfg = &mvdtpSecCfg;
    pAppUpdateCfg = &mvdtpUpdateCfg;
    AppSlaveInit();
    AppCommonResetState();
    pSmpCfg = &mvdtpSmpCfg;

    mvdtps_init(handlerId, &mvdtpMvdtpsCfg, mvdtpDtpRecvCback, mvdtpDtpTransCback);
    MvdtpTpMeterInit(&mvdtpCb.tp, handlerId);
}

extern "C" void MvdtpHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    AppFrameworkProcMsg(pMsg, mvdtpProcMsg);
}

extern "C" void MvdtpStart(void)
{
    DmRegister(mvdtpDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, mvdtpDmCback);
    AttRegister(mvdtpAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(MVDTP_NUM_CCC_IDX, mvdtpCccSet, mvdtpCccCback);
    AppUiBtnRegister(AppPeripheralBtn);
    SvcCoreAddGroup();
    SvcDisAddGroup();
    SvcMvdtpsCbackRegister(nullptr, mvdtps_write_cback);
    SvcMvdtpsAddGroup();
    DmDevReset();
}

extern "C" void MvdtpsSendTestData(void)
{
    mvdtpCb.sendDataContinuously = TRUE;
    // One packet fills one notification of the link. The MTU never falls
    // below the protocol's 23 nor rises above what this device receives.
    uint8_t data[ATT_MAX_MTU - kTestPktOverhead] = {};
    uint16_t mtu = AttGetMtu(kTestConn);
    mtu = mtu < ATT_DEFAULT_MTU ? ATT_DEFAULT_MTU : (mtu > ATT_MAX_MTU ? ATT_MAX_MTU : mtu);
    const uint16_t len = static_cast<uint16_t>(mtu - kTestPktOverhead);
    ByteWriter(data, sizeof(data)).u32(mvdtpCb.testCounter);
    const eMvdtpStatus_t status = MvdtpsSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, FALSE, data, len);
    if (status == MVDTP_STATUS_SUCCESS)
    {
        mvdtpCb.testCounter++;
    }
    else
    {
        APP_TRACE_INFO1("MvdtpsSendTestData() failed, status = %d\n", status);
    }
}

extern "C" void MvdtpsAppResetState(void)
{
    std::memset(&mvdtpCb, 0, sizeof(mvdtpCb));
}

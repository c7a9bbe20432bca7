// The voice remote application; see vole_api.h.
//
// It has the shape of every application on the framework (app_dispatch.h,
// app_common.h): its DM, ATT and CCC callbacks copy the stack's events into
// messages for VoleHandler, which hands each to the framework (the
// peripheral role and its security) and then to mvvoleProcMsg. The voice stream's
// events (link open, close and update, notification confirmations) go on
// to the streaming profile (voles_api.h); writes to the voice service reach
// the accessory protocol through vole_io.cpp.

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "app_ui.h"
#include "mv_app_KWD_AMA.h"
#include "mv_util_stdio.h"
#include "smp_api.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "svc_mvvole.h"
#include "vole_api.h"
#include "voles_api.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t mvvoleAdvCfg = {
    {60000, 0, 0}, // 60 s, then without end
    {800, 800, 0}, // 500 ms
};

const appSlaveCfg_t mvvoleSlaveCfg = {1};

const appSecCfg_t mvvoleSecCfg = {
    SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, // bonding, LE Secure Connections
    0,                                     // the phone distributes no keys
    SMP_KEY_DIST_ENC,                      // our LTK
    FALSE,                                 // no out-of-band data
    FALSE,                                 // the phone starts security
};

const appUpdateCfg_t mvvoleUpdateCfg = {1000, 6, 12, 0, 400, 5};

smpCfg_t mvvoleSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

enum
{
    VOLE_GATT_SC_CCC_IDX, // the GATT service changed CCC
    VOLE_TX_CCC_IDX,      // the voice TX CCC
    VOLE_NUM_CCC_IDX
};

// TX notifications carry the voice and the assistant's messages: on an
// encrypted link only, as the service's own permission also says.
attsCccSet_t mvvoleCccSet[VOLE_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {MVVOLE_TX_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_ENC},
};

// ---- Advertising data ----

constexpr uint8_t kAdvDataLen = 31; // the rest of the 24 and 6 bytes go out as zeros

// clang-format off
const uint8_t mvvoleAdvDataDiscDefault[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x02, DM_ADV_TYPE_TX_POWER, 0x00, // 0 dBm
    0x11, 0x07,                       // complete list of 128-bit UUIDs: the voice service
    0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80, 0x00, 0x10, 0x00, 0x00, 0x03, 0xFE, 0x00, 0x00,
};
const uint8_t mvvoleScanDataDiscDefault[] = {
    0x05, DM_ADV_TYPE_LOCAL_NAME, 'V', 'o', 'L', 'E',
};
// clang-format on
static_assert(sizeof(mvvoleAdvDataDiscDefault) == 24 && sizeof(mvvoleScanDataDiscDefault) == 6);

uint8_t mvvoleAdvDataDisc[32];
uint8_t mvvoleScanDataDisc[32];

// ---- Control block ----

wsfHandlerId_t mvvoleHandlerId;
uint8_t mvvoleMtuRequests; // ATT MTU requests on the current link

// ---- Actions ----

void mvvoleSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, kAdvDataLen, mvvoleAdvDataDisc);
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, kAdvDataLen, mvvoleScanDataDisc);
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, kAdvDataLen, mvvoleAdvDataDisc);
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, kAdvDataLen, mvvoleScanDataDisc);
    AppSetBondable(TRUE);
    AppAdvStart(APP_MODE_AUTO_INIT);
}

void mvvoleClose() {}

void mvvoleProcCccState(const attsCccEvt_t *pMsg)
{
    APP_TRACE_INFO3("ccc state ind value:%d handle:%d idx:%d\n", pMsg->value, pMsg->handle,
                    pMsg->idx);
    if (pMsg->idx != VOLE_TX_CCC_IDX)
    {
        return;
    }
    if (pMsg->value == ATT_CLIENT_CFG_NOTIFY)
    {
        g_AmaConnId = static_cast<dmConnId_t>(pMsg->hdr.param);
        APP_TRACE_INFO1("connId : %d\r\n", g_AmaConnId);
    }
    else
    {
        g_AmaConnId = DM_CONN_ID_NONE;
    }
}

// The voice frames need an MTU of 120 (mSBC) or 166 (Opus): while it is
// below that, the link asks for 247, a few times a link. It asks as the
// link opens, so that a phone that never exchanges the MTU itself gets the
// frames too, and again at each update that leaves it short.
uint16_t mvvoleMtuAsk(dmConnId_t connId)
{
    const uint16_t mtu = AttGetMtu(connId);
    if (mtu < VOLE_MTU_NEEDED && mvvoleMtuRequests < VOLE_MTU_MAX_REQUESTS)
    {
        mvvoleMtuRequests++;
        AttcMtuReq(connId, VOLE_MTU_REQUESTED);
    }
    return mtu;
}

void mvvoleMtuUpdate(const attEvt_t *pMsg)
{
    const uint16_t mtu = mvvoleMtuAsk(static_cast<dmConnId_t>(pMsg->hdr.param));
    APP_TRACE_INFO2("ATT_MTU_UPDATE_IND AttGetMtu(), return = %d pMsg->att.mtu = %d\n", mtu,
                    pMsg->mtu);
}

void mvvoleProcMsg(wsfMsgHdr_t *pMsg)
{
    // The rows every application shares (UI codes, the key pair after a
    // reset, the pairing prompts), but for the MTU update, which the voice
    // remote traces itself, and the vendor commands' completions, which it
    // does not trace.
    uint8_t ui = APP_UI_NONE;
    if (pMsg->event != ATT_MTU_UPDATE_IND && pMsg->event != DM_VENDOR_SPEC_CMD_CMPL_IND)
    {
        ui = AppProcCommonMsg(pMsg);
    }
    switch (pMsg->event)
    {
        case ATTS_HANDLE_VALUE_CNF:
        case DM_CONN_UPDATE_IND:
            voles_proc_msg(pMsg);
            break;
        case ATTS_CCC_STATE_IND:
        {
            const attsCccEvt_t *pCcc = AppMsgCcc(pMsg);
            mvvoleProcCccState(pCcc);
            if (pCcc->handle == MVVOLE_TX_CH_CCC_HDL)
            {
                mv_app_KWD_AMA_tx_ver_exchange_send();
            }
            break;
        }
        case ATT_MTU_UPDATE_IND:
            mvvoleMtuUpdate(AppMsgAtt(pMsg));
            break;
        case DM_CONN_OPEN_IND:
            voles_proc_msg(pMsg);
            DmConnSetDataLen(static_cast<dmConnId_t>(pMsg->param), 251, 2120);
            mvvoleMtuRequests = 0;
            (void)mvvoleMtuAsk(static_cast<dmConnId_t>(pMsg->param));
            break;
        case DM_CONN_CLOSE_IND:
            APP_TRACE_INFO1("DM_CONN_CLOSE_IND reason = 0x%02x\n",
                            AppMsgDm(pMsg)->connClose.reason);
            mvvoleClose();
            g_AmaConnId = DM_CONN_ID_NONE;
            voles_proc_msg(pMsg);        // streaming stops with the link
            mv_app_KWD_AMA_conn_close(); // and so does its dialog
            break;
        case DM_SEC_ECC_KEY_IND:
            mvvoleSetup(); // the framework installed the key pair
            break;
        case DM_CONN_DATA_LEN_CHANGE_IND:
        {
            const hciLeDataLenChangeEvt_t &change = AppMsgDm(pMsg)->dataLenChange;
            mv_util_stdio_printf(
                "DM_CONN_DATA_LEN_CHANGE_IND: status = %d, max RX len = %d, max TX "
                "len = %d \n",
                change.hdr.status, change.maxRxOctets, change.maxTxOctets);
            break;
        }
        default:
            break;
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

// ---- Callbacks ----

void mvvoleDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(mvvoleHandlerId, pDmEvt);
}

void mvvoleAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(mvvoleHandlerId, pEvt);
}

void mvvoleCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
    AppMsgSendCcc(mvvoleHandlerId, pEvt);
}

void mvvoleBtnCback(uint8_t btn)
{
    const dmConnId_t connId = AppConnIsOpen();
    APP_TRACE_INFO2("button %d pressed, connection open:%d", btn, connId);
    if (connId == DM_CONN_ID_NONE)
    {
        return;
    }
    APP_TRACE_INFO1("btn:%d", btn);
    eVoleCodecType codec;
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            APP_TRACE_INFO0("start speech data send...");
            codec = MSBC_CODEC_IN_USE;
            break;
        case APP_UI_BTN_2_SHORT:
            codec = OPUS_CODEC_IN_USE;
            break;
        default:
            return;
    }
    voles_set_codec_type(codec);
    voles_init(mvvoleHandlerId, codec);
    mv_app_KWD_AMA_start_speech_send();
}

} // namespace

// ---- Entry points ----

extern "C" void VoleHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("VoleHandlerInit");
    mvvoleHandlerId = handlerId;
    pAppAdvCfg = &mvvoleAdvCfg;
    pAppSlaveCfg = &mvvoleSlaveCfg;
    pAppSecCfg = &mvvoleSecCfg;
    pAppUpdateCfg = &mvvoleUpdateCfg;
    AppSlaveInit();
    AppCommonResetState();
    pSmpCfg = &mvvoleSmpCfg;
}

extern "C" void VoleHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("vole got evt 0x%x", pMsg->event);
    AppFrameworkProcMsg(pMsg, mvvoleProcMsg);
}

extern "C" void VoleStart(void)
{
    DmRegister(mvvoleDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, mvvoleDmCback);
    AttRegister(mvvoleAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(VOLE_NUM_CCC_IDX, mvvoleCccSet, mvvoleCccCback);
    AppUiBtnRegister(mvvoleBtnCback);
    std::memcpy(mvvoleAdvDataDisc, mvvoleAdvDataDiscDefault, sizeof mvvoleAdvDataDiscDefault);
    std::memcpy(mvvoleScanDataDisc, mvvoleScanDataDiscDefault, sizeof mvvoleScanDataDiscDefault);
    SvcCoreAddGroup();
    SvcDisAddGroup();
    SvcVolesCbackRegister(nullptr, mvvole_write_cback);
    SvcVolesAddGroup();
    VoleIoInit();
    DmDevReset();
}

extern "C" void VoleResetState(void)
{
    mvvoleHandlerId = 0;
    mvvoleMtuRequests = 0;
    std::memset(mvvoleAdvDataDisc, 0, sizeof mvvoleAdvDataDisc);
    std::memset(mvvoleScanDataDisc, 0, sizeof mvvoleScanDataDisc);
}

// The MVOTA application; see mvota_app.h.
//
// It follows the shape every application has (app_common.h): its DM, ATT
// and CCC callbacks copy the stack's events into messages for MvotaHandler,
// which passes device-manager events to the framework's peripheral role and
// its security, then every message to the application's processing.
//
// Buttons (codes of app_ui.h): with a link, 1 long closes it; without one,
// 1 short advertises, 1 medium advertises bondable and discoverable, 1 long
// deletes every bond and advertises.

#include "mvota_app.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "mvotas_api.h"
#include "smp_api.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "svc_mvotas.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t mvotaAdvCfg = {
    {0, 0, 0},     // no time limit
    {800, 800, 0}, // 500 ms
};

const appSlaveCfg_t mvotaSlaveCfg = {1};

const appSecCfg_t mvotaSecCfg = {
    SMP_AUTH_BOND_FLAG, // bonding
    0,                 // no keys of the central
    SMP_KEY_DIST_ENC,   // our encryption key
    FALSE,             // no out-of-band data
    FALSE,             // the client starts security
};

// No connection-parameter update is asked for (idle period 0).
const appUpdateCfg_t mvotaUpdateCfg = {0, 12, 24, 0, 600, 5};

MvotasCfg_t mvotaMvotasCfg = {0};

// The Tx CCC needs an encrypted link (the service's permission says so
// too); the server is started only for a bonded peer's.
attsCccSet_t mvotaCccSet[MVOTA_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {MVOTAS_TX_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_ENC},
};

// ---- Advertising data ----

// clang-format off
const uint8_t mvotaAdvData[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x02, DM_ADV_TYPE_TX_POWER, 0x00, // 0 dBm
    0x03, DM_ADV_TYPE_16_UUID, 0x0A, 0x18, // Device Information
};

const uint8_t mvotaScanData[] = {
    0x0F, DM_ADV_TYPE_LOCAL_NAME,
    'm', 'o', 'r', 'v', 'u', 'm', 'i', 'c', 'r', 'o', ' ', 'o', 't', 'a',
};
// clang-format on
static_assert(sizeof(mvotaAdvData) == 10 && sizeof(mvotaScanData) == 16);

// ---- Control block ----

struct
{
    wsfHandlerId_t handlerId;
} mvotaCb;

// ---- Message processing ----

void mvotaSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, sizeof(mvotaAdvData),
                  const_cast<uint8_t *>(mvotaAdvData));
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(mvotaScanData),
                  const_cast<uint8_t *>(mvotaScanData));
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, sizeof(mvotaAdvData),
                  const_cast<uint8_t *>(mvotaAdvData));
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(mvotaScanData),
                  const_cast<uint8_t *>(mvotaScanData));
    AppAdvStart(APP_MODE_AUTO_INIT);
}

// A link that may drive an update: encrypted, with a peer whose bond is
// complete.
bool trustedLink(dmConnId_t connId)
{
    return DmConnSecLevel(connId) >= DM_SEC_LEVEL_ENC && AppDbRecordInUse(AppDbGetHdl(connId));
}

// Starts the server for the connection once both hold: the client wants
// Tx notifications and the link is trusted.
void mvotaStartIfReady(dmConnId_t connId)
{
    if (AttsCccEnabled(connId, MVOTA_MVOTAS_TX_CCC_IDX) == ATT_CLIENT_CFG_NOTIFY &&
        trustedLink(connId))
    {
        mvotas_start(connId, MVOTA_RESET_TIMER_IND, MVOTA_DISCONNECT_TIMER_IND,
                     MVOTA_MVOTAS_TX_CCC_IDX);
    }
}

void mvotaProcCccState(const attsCccEvt_t &e)
{
    APP_TRACE_INFO3("ccc state ind value:%d handle:%d idx:%d", e.value, e.handle, e.idx);
    if (e.idx != MVOTA_MVOTAS_TX_CCC_IDX)
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(e.hdr.param);
    if (e.value == ATT_CLIENT_CFG_NOTIFY && trustedLink(connId))
    {
        mvotas_start(connId, MVOTA_RESET_TIMER_IND, MVOTA_DISCONNECT_TIMER_IND,
                     MVOTA_MVOTAS_TX_CCC_IDX);
    }
    else
    {
        mvotas_stop(connId);
    }
}

void mvotaProcMsg(wsfMsgHdr_t *pMsg)
{
    // The records a message carries (null for another kind: an ATT event, a
    // timer's bare header).
    dmEvt_t *pDm = AppMsgDm(pMsg);
    uint8_t ui = AppProcCommonMsg(pMsg);
    switch (pMsg->event)
    {
        case ATTS_HANDLE_VALUE_CNF:
        case DM_CONN_UPDATE_IND:
        case MVOTA_RESET_TIMER_IND:
        case MVOTA_DISCONNECT_TIMER_IND:
        case DM_CONN_OPEN_IND:
            mvotas_proc_msg(pMsg);
            break;
        case ATTS_CCC_STATE_IND:
            mvotaProcCccState(*AppMsgCcc(pMsg));
            break;
        case DM_CONN_CLOSE_IND:
            // Traced only: no UI action for a close.
            APP_TRACE_INFO1(">>> Connection closed reason 0x%x <<<", pDm->connClose.reason);
            mvotas_conn_close(static_cast<dmConnId_t>(pMsg->param));
            ui = APP_UI_NONE;
            break;
        case DM_SEC_PAIR_CMPL_IND:
        case DM_SEC_ENCRYPT_IND:
            // Notifications the client turned on before (a bond's stored
            // CCC) take effect once the link is trusted.
            mvotaStartIfReady(static_cast<dmConnId_t>(pMsg->param));
            break;
        case DM_SEC_ECC_KEY_IND:
            mvotaSetup(); // the framework installed the key pair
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

void mvotaDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(mvotaCb.handlerId, pDmEvt);
}

void mvotaAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(mvotaCb.handlerId, pEvt);
}

void mvotaCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
    AppMsgSendCcc(mvotaCb.handlerId, pEvt);
}


} // namespace

// ---- Entry points ----

extern "C" void MvotaHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("MvotaHandlerInit");
    mvotaCb.handlerId = handlerId;

    pAppAdvCfg = &mvotaAdvCfg;
    pAppSlaveCfg = &mvotaSlaveCfg;
    pAppSecCfg = &mvotaSecCfg;
    pAppUpdateCfg = &mvotaUpdateCfg;
    AppSlaveInit();
    AppCommonResetState();

    mvotas_init(handlerId, &mvotaMvotasCfg);
}

extern "C" void MvotaHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    AppFrameworkProcMsg(pMsg, mvotaProcMsg);
}

extern "C" void MvotaStart(void)
{
    DmRegister(mvotaDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, mvotaDmCback);
    AttRegister(mvotaAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(MVOTA_NUM_CCC_IDX, mvotaCccSet, mvotaCccCback);
    AppUiBtnRegister(AppPeripheralBtn);
    SvcCoreAddGroup();
    SvcDisAddGroup();
    SvcMvotasCbackRegister(nullptr, mvotas_write_cback);
    SvcMvotasAddGroup();
    DmDevReset();
}

extern "C" void MvotaAppResetState(void)
{
    std::memset(&mvotaCb, 0, sizeof(mvotaCb));
}

// Framework core: the scheduler handler, the per-connection control blocks
// and their one lookup, the configuration pointers, and the passkey and
// numeric-comparison helpers.
//
// AppHandlerInit sets the whole start state, not only the handler id: a
// reset of the virtual board runs bring-up again on the same RAM, and the
// device keeps nothing across a reset (no connection, no callback, no bond).

#include "app_main.h"

#include <cstring>

#include "app_db.h"
#include "byte_stream.h"
#include "link_table.h"
#include "app_hw.h"
#include "app_ui.h"
#include "smp_api.h"

wsfHandlerId_t appHandlerId;
appCb_t appCb;
appConnCb_t appConnCb[APP_MAX_CONN];
wsfTimer_t appLostCloseTimer;

const appReqActCfg_t appReqActCfg = {APP_ACT_ACCEPT};

const appAdvCfg_t *pAppAdvCfg;
const appSlaveCfg_t *pAppSlaveCfg;
const appMasterCfg_t *pAppMasterCfg;
const appSecCfg_t *pAppSecCfg;
const appUpdateCfg_t *pAppUpdateCfg;
const appDiscCfg_t *pAppDiscCfg;
const appCfg_t *pAppCfg;
const appReqActCfg_t *pAppSlaveReqActCfg = &appReqActCfg;
const appReqActCfg_t *pAppMasterReqActCfg = &appReqActCfg;

namespace
{

void resetCore()
{
    appHandlerId = 0;
    std::memset(&appCb, 0, sizeof(appCb));
    std::memset(appConnCb, 0, sizeof(appConnCb));
    for (appConnCb_t &conn : appConnCb)
    {
        conn.role = APP_CONN_ROLE_NONE;
    }
    pAppAdvCfg = nullptr;
    pAppSlaveCfg = nullptr;
    pAppMasterCfg = nullptr;
    pAppSecCfg = nullptr;
    pAppUpdateCfg = nullptr;
    pAppDiscCfg = nullptr;
    pAppCfg = nullptr;
    pAppSlaveReqActCfg = &appReqActCfg;
    pAppMasterReqActCfg = &appReqActCfg;
}

// The framework's own messages: the button poll and the UI timer have
// nothing to do in this system; the lost closes go to the roles.
void procMsg(wsfMsgHdr_t *pMsg)
{
    if (pMsg->event == APP_LOST_CLOSE_IND && appCb.lostCloseCback != nullptr)
    {
        appCb.lostCloseCback();
    }
}

} // namespace

extern "C" appConnCb_t *appConnCbById(dmConnId_t connId)
{
    return linkFind(appConnCb, connId);
}

extern "C" appConnCb_t *appConnOpen(dmConnId_t connId, uint8_t role)
{
    appConnCb_t *pCb = linkOpen(appConnCb, connId);
    if (pCb != nullptr)
    {
        // The timer was set up once, at AppHandlerInit, and the copies of
        // an earlier link's events may still be on their way to the
        // handler; the rest starts afresh.
        WsfTimerStop(&pCb->updateTimer);
        const wsfTimer_t timer = pCb->updateTimer;
        const uint8_t opensOwed = pCb->opensOwed;
        const uint8_t closesOwed = pCb->closesOwed;
        *pCb = appConnCb_t{};
        pCb->updateTimer = timer;
        pCb->opensOwed = opensOwed;
        pCb->closesOwed = closesOwed;
        pCb->connId = connId;
        pCb->role = role;
        pCb->dbHdl = APP_DB_HDL_NONE;
    }
    return pCb;
}

extern "C" bool_t appConnUp(const appConnCb_t *pCb)
{
    return pCb->connId != DM_CONN_ID_NONE && !pCb->closing ? TRUE : FALSE;
}

extern "C" void appConnClose(appConnCb_t *pCb)
{
    if (pCb != nullptr)
    {
        WsfTimerStop(&pCb->updateTimer);
        pCb->role = APP_CONN_ROLE_NONE;
        linkClose(pCb);
    }
}

extern "C" void AppHandlerInit(wsfHandlerId_t handlerId)
{
    // A timer still in the scheduler's list must leave it before its record
    // is cleared.
    for (appConnCb_t &conn : appConnCb)
    {
        WsfTimerStop(&conn.updateTimer);
    }
    WsfTimerStop(&appLostCloseTimer);
    resetCore();
    appHandlerId = handlerId;
    for (uint8_t i = 0; i < APP_MAX_CONN; i++)
    {
        wsfTimer_t &timer = appConnCb[i].updateTimer;
        timer.handlerId = handlerId;
        timer.msg.event = APP_CONN_UPDATE_TIMEOUT_IND;
        timer.msg.param = static_cast<uint16_t>(i + 1);
    }
    AppUiBtnRegister(nullptr);
    AppHwInit();
    AppDbInit();
}

extern "C" void AppHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        if (pMsg->event >= APP_MASTER_MSG_START)
        {
            if (appCb.masterCback != nullptr)
            {
                appCb.masterCback(pMsg);
            }
        }
        else if (pMsg->event >= APP_SLAVE_MSG_START)
        {
            if (appCb.slaveCback != nullptr)
            {
                appCb.slaveCback(pMsg);
            }
        }
        else
        {
            procMsg(pMsg);
        }
    }
    else if ((event & APP_BTN_DOWN_EVT) != 0)
    {
        AppUiBtnPressed();
    }
}

extern "C" void AppConnClose(dmConnId_t connId)
{
    DmConnClose(DM_CLIENT_ID_APP, connId, HCI_ERR_REMOTE_TERMINATED);
}

extern "C" uint8_t AppConnOpenList(dmConnId_t *pConnIdList)
{
    if (pConnIdList == nullptr)
    {
        return 0;
    }
    std::memset(pConnIdList, DM_CONN_ID_NONE, APP_MAX_CONN * sizeof(dmConnId_t));
    uint8_t count = 0;
    for (const appConnCb_t &conn : appConnCb)
    {
        if (appConnUp(&conn))
        {
            pConnIdList[count++] = conn.connId;
        }
    }
    return count;
}

extern "C" dmConnId_t AppConnIsOpen(void)
{
    for (const appConnCb_t &conn : appConnCb)
    {
        if (appConnUp(&conn))
        {
            return conn.connId;
        }
    }
    return DM_CONN_ID_NONE;
}

extern "C" uint8_t appNumConns(uint8_t role)
{
    uint8_t count = 0;
    for (const appConnCb_t &conn : appConnCb)
    {
        if (appConnUp(&conn) && DmConnRole(conn.connId) == role)
        {
            count++;
        }
    }
    return count;
}

extern "C" bool_t appCheckBonded(dmConnId_t connId)
{
    const appConnCb_t *pCb = appConnCbById(connId);
    return pCb != nullptr ? pCb->bonded : FALSE;
}

extern "C" bool_t appCheckBondByLtk(dmConnId_t connId)
{
    const appConnCb_t *pCb = appConnCbById(connId);
    return pCb != nullptr ? pCb->bondByLtk : FALSE;
}

extern "C" uint8_t AppConnRole(dmConnId_t connId)
{
    const appConnCb_t *pCb = appConnCbById(connId);
    return pCb != nullptr ? pCb->role : static_cast<uint8_t>(APP_CONN_ROLE_NONE);
}

extern "C" appDbHdl_t AppDbGetHdl(dmConnId_t connId)
{
    const appConnCb_t *pCb = appConnCbById(connId);
    return pCb != nullptr ? pCb->dbHdl : APP_DB_HDL_NONE;
}

extern "C" void AppHandlePasskey(dmSecAuthReqIndEvt_t *pAuthReq)
{
    if (pAuthReq == nullptr)
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(pAuthReq->hdr.param);
    if (!pAuthReq->display)
    {
        // The application answers with the passkey the user enters.
        AppUiAction(APP_UI_PASSKEY_PROMPT);
        return;
    }

    uint8_t rand[4];
    if (!SecRand(rand, sizeof(rand)))
    {
        // Without random numbers the passkey would be 000000, which anyone
        // can enter: end the pairing instead of weakening it.
        DmSecCancelReq(connId, SMP_ERR_PASSKEY_ENTRY);
        return;
    }
    const uint32_t passkey = ByteReader(rand, sizeof(rand)).u32() % APP_PASSKEY_RANGE;
    appSendPasskey(connId, passkey);
    AppUiDisplayPasskey(passkey);
}

extern "C" void appSendPasskey(dmConnId_t connId, uint32_t passkey)
{
    uint8_t pin[SMP_PIN_LEN];
    ByteWriter(pin, sizeof(pin)).u24(passkey);
    DmSecAuthRsp(connId, SMP_PIN_LEN, pin);
}

extern "C" void AppHandleNumericComparison(dmSecCnfIndEvt_t *pCnfInd)
{
    if (pCnfInd == nullptr)
    {
        return;
    }
    AppUiDisplayConfirmValue(DmSecGetCompareValue(pCnfInd->confirm));
}

extern "C" void AppResetState(void)
{
    // The scheduler's timer list is reset with the rest.
    appLostCloseTimer = wsfTimer_t{};
    resetCore();
}

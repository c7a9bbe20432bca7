// The GATT databases of the peripheral test image; see app_peripheral_server.h.

#include "app_peripheral_server.h"

#include "app_dispatch.h"
#include "app_peripheral_db.h"

namespace
{

// Handler that receives the CCC change messages posted by app_peripheral_server_ccc_cback.
wsfHandlerId_t g_serverAppId;
const app_peripheral_db_t *g_db;
// Handle whose next value confirmation has its status replaced; ATT_HANDLE_NONE means no failure
// is armed.
uint16_t g_failCnfHandle;
uint8_t g_failCnfStatus;

} // namespace

extern "C" void app_peripheral_server_init(wsfHandlerId_t handlerId, uint8_t db)
{
    g_serverAppId = handlerId;
    // Any other db value, including APP_PERIPHERAL_DB_CORE, leaves g_db null, so every entry point
    // below does nothing and the image serves GAP and GATT only.
    g_db = db == APP_PERIPHERAL_DB_A   ? &app_peripheral_db_a
           : db == APP_PERIPHERAL_DB_B ? &app_peripheral_db_b
                                       : nullptr;
    g_failCnfHandle = ATT_HANDLE_NONE;
    g_failCnfStatus = ATT_SUCCESS;
    if (g_db != nullptr)
    {
        g_db->init(handlerId);
    }
}

extern "C" void app_peripheral_server_start(attsCccCback_t cccCback)
{
    if (g_db != nullptr)
    {
        g_db->start(cccCback);
    }
}

extern "C" void app_peripheral_server_proc_msg(wsfMsgHdr_t *pMsg)
{
    if (g_db == nullptr || pMsg == nullptr)
    {
        return;
    }
    // One-shot: the armed status replaces the confirmation's status only for the matching handle,
    // and the hook then disarms, so later confirmations pass unchanged.
    if (pMsg->event == ATTS_HANDLE_VALUE_CNF && g_failCnfHandle != ATT_HANDLE_NONE &&
        AppMsgAtt(pMsg)->handle == g_failCnfHandle)
    {
        pMsg->status = g_failCnfStatus;
        g_failCnfHandle = ATT_HANDLE_NONE;
    }
    g_db->procMsg(pMsg);
}

extern "C" void app_peripheral_server_btn(dmConnId_t connId, uint8_t btn)
{
    if (g_db != nullptr)
    {
        g_db->btn(connId, btn);
    }
}

extern "C" void app_peripheral_server_ccc_cback(attsCccEvt_t *pEvt)
{
    // Without a database the change is dropped; otherwise it comes back later through
    // app_peripheral_server_proc_msg as a message to the handler.
    if (g_db != nullptr)
    {
        (void)AppMsgSendCcc(g_serverAppId, pEvt);
    }
}

extern "C" void app_peripheral_server_fail_next_cnf(uint16_t handle, uint8_t status)
{
    g_failCnfHandle = handle;
    g_failCnfStatus = status;
}

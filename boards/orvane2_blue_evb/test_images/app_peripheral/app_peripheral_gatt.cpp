// The GATT databases of the peripheral test image; see app_peripheral_gatt.h.

#include "app_peripheral_gatt.h"

#include <cstring>

#include "app_peripheral_db.h"
#include "wsf_msg.h"

namespace
{

wsfHandlerId_t g_gattAppId;
const app_peripheral_db_t *g_db;
uint16_t g_failCnfHandle;
uint8_t g_failCnfStatus;

template <typename T> void forward(const T &evt)
{
    if (void *pMsg = WsfMsgAlloc(sizeof(T)))
    {
        std::memcpy(pMsg, &evt, sizeof(T));
        WsfMsgSend(g_gattAppId, pMsg);
    }
}

} // namespace

extern "C" void app_peripheral_gatt_init(wsfHandlerId_t handlerId, uint8_t db)
{
    g_gattAppId = handlerId;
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

extern "C" void app_peripheral_gatt_start(attsCccCback_t cccCback)
{
    if (g_db != nullptr)
    {
        g_db->start(cccCback);
    }
}

extern "C" void app_peripheral_gatt_proc_msg(wsfMsgHdr_t *pMsg)
{
    if (g_db != nullptr && pMsg != nullptr)
    {
        g_db->procMsg(pMsg);
    }
}

extern "C" void app_peripheral_gatt_btn(dmConnId_t connId, uint8_t btn)
{
    if (g_db != nullptr)
    {
        g_db->btn(connId, btn);
    }
}

extern "C" void app_peripheral_gatt_att_cback(attEvt_t *pEvt)
{
    if (g_db == nullptr || pEvt->hdr.event != ATTS_HANDLE_VALUE_CNF)
    {
        return;
    }
    attEvt_t evt = *pEvt;
    evt.pValue = nullptr;
    evt.valueLen = 0;
    if (g_failCnfHandle != ATT_HANDLE_NONE && evt.handle == g_failCnfHandle)
    {
        evt.hdr.status = g_failCnfStatus;
        g_failCnfHandle = ATT_HANDLE_NONE;
    }
    forward(evt);
}

extern "C" void app_peripheral_gatt_ccc_cback(attsCccEvt_t *pEvt)
{
    if (g_db != nullptr)
    {
        forward(*pEvt);
    }
}

extern "C" void app_peripheral_gatt_fail_next_cnf(uint16_t handle, uint8_t status)
{
    g_failCnfHandle = handle;
    g_failCnfStatus = status;
}

// The peripheral test image's GATT client and server glue; see
// app_peripheral_gatt.h.

#include "app_peripheral_gatt.h"

#include "app_api.h"
#include "fmpl_api.h"
#include "gatt_api.h"
#include "paspc_api.h"
#include "svc_core.h"
#include "wsf_trace.h"

namespace
{

// The alert FmplSendAlert sends.
constexpr uint8_t kHighAlert = 2;

void indicateServiceChanged(dmConnId_t connId)
{
    // Entry 0 of the image's CCC table is Service Changed.
    if ((AttsCccEnabled(connId, 0) & ATT_CLIENT_CFG_INDICATE) == 0)
    {
        // The indication goes out only when the link's CCC value has the indicate bit; otherwise
        // only the trace line is emitted.
        WsfTrace("Service changed: CCC off");
        return;
    }
    // Start handle 0x0001 and end handle 0xFFFF, low byte first: the whole handle range.
    uint8_t range[4] = {0x01, 0x00, 0xFF, 0xFF};
    AttsHandleValueInd(connId, GATT_SC_HDL, sizeof(range), range);
}

} // namespace

extern "C" void app_peripheral_gatt_init(uint16_t clientProfiles)
{
    image_gatt_client_init(clientProfiles, AppSlaveSecurityReq);
}

extern "C" void app_peripheral_gatt_start(void)
{
    // The framework's server connection callback is registered before the client's discovery
    // starts.
    AttConnRegister(AppServerConnCback);
    image_gatt_client_start();
}

extern "C" void app_peripheral_gatt_att(attEvt_t *pMsg)
{
    image_gatt_client_att(pMsg);
}

extern "C" void app_peripheral_gatt_closed(dmConnId_t connId)
{
    image_gatt_client_closed(connId);
}

extern "C" void app_peripheral_gatt_button(uint8_t btn)
{
    const dmConnId_t connId = AppConnIsOpen();
    // Returns early when no link is open or when the id lies above APP_MAX_CONN.
    if (connId == DM_CONN_ID_NONE || connId > APP_MAX_CONN)
    {
        return;
    }
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
        {
            // The handle the client found for this link's ringer control point. It is traced
            // before it is used.
            const uint16_t handle =
                image_gatt_client_handle(connId, IMAGE_PASS_PROFILE, PASPC_PASS_RCP_HDL_IDX);
            WsfTrace("Ringer control handle:0x%04x", handle);
            PaspcPassControl(connId, handle, PASPC_RCP_SILENT_MODE);
            break;
        }
        case APP_UI_BTN_1_MED:
        {
            // The alert goes to the immediate alert level handle discovered on this link, with
            // kHighAlert as its level.
            const uint16_t handle =
                image_gatt_client_handle(connId, IMAGE_IAS_PROFILE, FMPL_IAS_AL_HDL_IDX);
            WsfTrace("Alert level handle:0x%04x", handle);
            FmplSendAlert(connId, handle, kHighAlert);
            break;
        }
        case APP_UI_BTN_2_SHORT:
            indicateServiceChanged(connId);
            break;
        default:
            break;
    }
}

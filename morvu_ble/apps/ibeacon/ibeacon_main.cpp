// The iBeacon; see ibeacon_api.h.
//
// Reset complete sets the frame and starts non-connectable advertising in
// discoverable mode: 60 s in the first advertising state, then on without
// end in the second, at the same 500 ms.

#include "ibeacon_api.h"

#include "app_api.h"
#include "app_dispatch.h"
#include "app_ui.h"
#include "dm_api.h"
#include "smp_api.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t ibeaconAdvCfg = {
    {60000, 0, 0}, // 60 s, then without time-out
    {800, 800, 0}, // 500 ms in both
};

const appSlaveCfg_t ibeaconSlaveCfg = {1};

const appSecCfg_t ibeaconSecCfg = {
    SMP_AUTH_BOND_FLAG, // bonding
    0,                  // no keys from the central
    SMP_KEY_DIST_ENC,   // our encryption key
    FALSE,              // no out-of-band data
    FALSE,              // the peer starts security
};

// ---- Advertising data ----

// clang-format off
const uint8_t ibeaconAdvDataDisc[32] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x1A, DM_ADV_TYPE_MANUFACTURER,
    0x4C, 0x00,                         // company identifier, little-endian
    0x02, 0x15,                         // iBeacon type, 21 bytes follow
    0xE2, 0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2,
    0xB0, 0x60, 0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0, // proximity UUID
    0x00, 0x00,                         // major, most significant byte first
    0x00, 0x00,                         // minor, most significant byte first
    0xC5,                               // measured power, -59 dBm
};
// clang-format on
constexpr uint8_t kFrameLen = 30;

wsfHandlerId_t iBeaconHandlerId;

void iBeaconSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, kFrameLen, const_cast<uint8_t *>(ibeaconAdvDataDisc));
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, 0, nullptr);
    AppSetAdvType(DM_ADV_NONCONN_UNDIRECT);
    AppAdvStart(APP_MODE_DISCOVERABLE);
}

void iBeaconProcMsg(wsfMsgHdr_t *pMsg)
{
    uint8_t ui = APP_UI_NONE;
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
            iBeaconSetup();
            ui = APP_UI_RESET_CMPL;
            break;
        case DM_ADV_START_IND:
            ui = APP_UI_ADV_START;
            break;
        case DM_ADV_STOP_IND:
            ui = APP_UI_ADV_STOP;
            break;
        default:
            break;
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

// The stack's record lives only for the call: a copy of its own size goes
// to the handler (dropped when no buffer is free).
void iBeaconDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(iBeaconHandlerId, pDmEvt);
}

} // namespace

// ---- Entry points ----

extern "C" void iBeaconHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("iBeaconHandlerInit");
    iBeaconHandlerId = handlerId;
    pAppAdvCfg = &ibeaconAdvCfg;
    pAppSlaveCfg = &ibeaconSlaveCfg;
    pAppSecCfg = &ibeaconSecCfg;
    AppSlaveInit();
}

extern "C" void iBeaconHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("iBeacon got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, iBeaconProcMsg);
}

extern "C" void iBeaconStart(void)
{
    DmRegister(iBeaconDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, iBeaconDmCback);
    DmDevReset();
}

extern "C" void iBeaconResetState(void)
{
    iBeaconHandlerId = 0;
}

// The peripheral test image; see app_peripheral.h.
//
// Bring-up in the stack's fixed order for a peripheral image: pools, the
// security service, HCI, the device manager with the peripheral group,
// L2CAP, ATT, SMP, the framework, the application, then the EM9304's
// data-ready handler.

#include "app_peripheral.h"

#include <cstring>

#include "app_common.h"
#include "app_api.h"
#include "app_peripheral_gatt.h"
#include "app_peripheral_server.h"
#include "att_api.h"
#include "hci_api.h"
#include "mv_bsp.h"
#include "mv_devices_button.h"
#include "mv_shell_orvane2.h"
#include "stack_image_board.h"
#include "svc_core.h"
#include "wsf_msg.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

app_peripheral_config_t g_cfg;
volatile bool g_stop;
wsfHandlerId_t g_appId;

// The buttons are polled from the first reset on. A release reports a
// short press, a medium one after 1 s held, a long one after 3 s.
constexpr uint8_t kButtonTimerInd = APP_MSG_START;
constexpr uint32_t kButtonPollMs = 20;
constexpr uint32_t kMediumPolls = 1000 / kButtonPollMs;
constexpr uint32_t kLongPolls = 3000 / kButtonPollMs;
wsfTimer_t g_buttonTimer;
uint32_t g_heldPolls[MV_BSP_NUM_BUTTONS];
bool g_polling;

// The advertising data: flags, then a manufacturer element long enough to
// show the clip to 31 bytes. The modes differ in their flags only: general
// discoverable in the discoverable mode, not discoverable in the
// connectable one (both say BR/EDR is not supported).
constexpr uint8_t kFlagBrEdrNotSupported = 0x04;
uint8_t g_advData[40];
uint8_t g_connAdvData[40];
uint8_t g_scanData[] = {0x08, DM_ADV_TYPE_LOCAL_NAME, 'Z', 'e', 'r', 'i', 'd', 'u', 'r'};

attsCccSet_t g_cccSet[] = {{GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE}};

void fillAdvData()
{
    g_advData[0] = 0x02;
    g_advData[1] = DM_ADV_TYPE_FLAGS;
    g_advData[2] = DM_FLAG_LE_GENERAL_DISC | kFlagBrEdrNotSupported;
    g_advData[3] = sizeof(g_advData) - 4;
    g_advData[4] = DM_ADV_TYPE_MANUFACTURER;
    for (uint8_t i = 5; i < sizeof(g_advData); i++)
    {
        g_advData[i] = i;
    }
    std::memcpy(g_connAdvData, g_advData, sizeof(g_connAdvData));
    g_connAdvData[2] = kFlagBrEdrNotSupported;
}

void dmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(g_appId, pDmEvt);
}

void cccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
    app_peripheral_server_ccc_cback(pEvt);
}

void attCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(g_appId, pEvt);
}

void setup()
{
    const uint8_t len = g_cfg.advDataLen <= sizeof(g_advData) ? g_cfg.advDataLen : 0;
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, len, g_advData);
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(g_scanData), g_scanData);
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, len, g_connAdvData);
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(g_scanData), g_scanData);
    if (g_cfg.privacy)
    {
        // Advertising starts on the first private address.
        DmAdvPrivStart(g_cfg.rpaChangeInterval);
        return;
    }
    AppAdvStart(APP_MODE_AUTO_INIT);
}

void btnCback(uint8_t btn)
{
    if (AppPairingBtn(btn))
    {
        return;
    }
    if (const dmConnId_t connId = AppConnIsOpen(); connId != DM_CONN_ID_NONE)
    {
        app_peripheral_server_btn(connId, btn);
        app_peripheral_gatt_button(btn);
        return;
    }
    AppPeripheralBtnIdle(btn);
}

// A release reports the press by how long the button was held: the short,
// medium and long codes of each button follow one another.
void pollButtons()
{
    mv_devices_button_array_tick(mv_bsp_psButtons, MV_BSP_NUM_BUTTONS);
    static const uint8_t kShort[] = {APP_UI_BTN_1_SHORT, APP_UI_BTN_2_SHORT};
    for (uint8_t i = 0; i < sizeof(kShort) && i < MV_BSP_NUM_BUTTONS; i++)
    {
        const mv_devices_button_t &b = mv_bsp_psButtons[i];
        if (b.bPressed)
        {
            g_heldPolls[i]++;
        }
        else if (b.bChanged)
        {
            const uint8_t held = g_heldPolls[i] >= kLongPolls     ? 2
                                 : g_heldPolls[i] >= kMediumPolls ? 1
                                                                  : 0;
            g_heldPolls[i] = 0;
            AppUiBtnTest(static_cast<uint8_t>(kShort[i] + held));
        }
    }
    WsfTimerStartMs(&g_buttonTimer, kButtonPollMs);
}

void procMsg(wsfMsgHdr_t *pMsg)
{
    const uint8_t ui = AppProcCommonMsg(pMsg);
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
            if (!g_polling)
            {
                g_polling = true;
                mv_devices_button_array_init(mv_bsp_psButtons, MV_BSP_NUM_BUTTONS);
                std::memset(g_heldPolls, 0, sizeof(g_heldPolls));
                WsfTimerStartMs(&g_buttonTimer, kButtonPollMs);
            }
            break;
        case DM_ADV_NEW_ADDR_IND:
            if (AppMsgDm(pMsg)->advNewAddr.firstTime)
            {
                AppAdvStart(APP_MODE_AUTO_INIT);
            }
            break;
        case DM_SEC_ECC_KEY_IND:
            setup(); // the framework installed the key pair
            break;
        case DM_CONN_CLOSE_IND:
            app_peripheral_gatt_closed(static_cast<dmConnId_t>(pMsg->param));
            break;
        case kButtonTimerInd:
            pollButtons();
            break;
        default:
            break;
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

// After the framework: the peer's values read or sent to the client
// profiles, the image's own processing, then its GATT database's.
void appProcMsg(wsfMsgHdr_t *pMsg)
{
    if (attEvt_t *pAtt = AppMsgAtt(pMsg))
    {
        app_peripheral_gatt_att(pAtt);
    }
    procMsg(pMsg);
    app_peripheral_server_proc_msg(pMsg);
}

void appHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    AppFrameworkProcMsg(pMsg, appProcMsg);
}

void appHandlerInit(wsfHandlerId_t handlerId)
{
    g_appId = handlerId;
    g_buttonTimer = wsfTimer_t{};
    g_buttonTimer.handlerId = handlerId;
    g_buttonTimer.msg.event = kButtonTimerInd;
    g_polling = false;
    AppCommonResetState();
    pAppAdvCfg = &g_cfg.adv;
    pAppSlaveCfg = &g_cfg.slave;
    pAppSecCfg = &g_cfg.sec;
    pAppUpdateCfg = &g_cfg.update;
    pAppSlaveReqActCfg = &g_cfg.reqAct;
    pSmpCfg = &g_cfg.smp;
    AppSlaveInit();
    app_peripheral_server_init(handlerId, g_cfg.serverDb);
    app_peripheral_gatt_init(g_cfg.clientProfiles);
}

void appStart()
{
    DmRegister(dmCback);
    DmConnRegister(DM_CLIENT_ID_APP, dmCback);
    AttRegister(attCback);
    AttsCccRegister(sizeof(g_cccSet) / sizeof(g_cccSet[0]), g_cccSet, cccCback);
    AppUiBtnRegister(btnCback);
    SvcCoreAddGroup();
    app_peripheral_server_start(cccCback);
    app_peripheral_gatt_start();
}

// The bring-up of a peripheral image with the pool check: the application's
// handler, then the EM9304's data-ready handler.
const zeridur_handler_t kHandlers[] = {
    {appHandler, appHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
};
const zeridur_stack_row_t kStackRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

} // namespace

extern "C" void app_peripheral_default_config(app_peripheral_config_t *pCfg)
{
    *pCfg = app_peripheral_config_t{};
    pCfg->adv = {{30000, 30000, 0}, {48, 800, 1600}};
    pCfg->slave = {1};
    pCfg->sec = {SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, SMP_KEY_DIST_ENC,
                 SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID, FALSE, FALSE};
    pCfg->update = {0, 48, 60, 0, 600, 5};
    pCfg->reqAct = {APP_ACT_ACCEPT};
    pCfg->smp = {30000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, SMP_AUTH_SC_FLAG};
    pCfg->advDataLen = 3;
    pCfg->clientProfiles = APP_PERIPHERAL_GATT_PROFILE | APP_PERIPHERAL_GAP_PROFILE |
                           APP_PERIPHERAL_CTS_PROFILE | APP_PERIPHERAL_PASS_PROFILE |
                           APP_PERIPHERAL_HRS_PROFILE | APP_PERIPHERAL_IAS_PROFILE |
                           APP_PERIPHERAL_WP_PROFILE;
    pCfg->rpaChangeInterval = 900;
    for (uint8_t i = 0; i < sizeof(pCfg->localIrk); i++)
    {
        pCfg->localIrk[i] = static_cast<uint8_t>(0xA0 + i);
    }
}

extern "C" void app_peripheral_main(const app_peripheral_config_t *pCfg)
{
    g_cfg = *pCfg;
    g_stop = false;
    fillAdvData();
    stack_image_start("Orvane2 peripheral test image");
    zeridur_stack_init(&kStackRow);
    if (g_cfg.privacy)
    {
        DmSecSetLocalIrk(g_cfg.localIrk);
    }
    appStart();
    stack_image_run(&g_stop);
}

extern "C" void app_peripheral_stop(void)
{
    g_stop = true;
}

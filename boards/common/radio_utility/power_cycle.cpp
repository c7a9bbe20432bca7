// Radio power cycling beside the tag application; see power_cycle.h.
#include "power_cycle.h"

#include "app_api.h"
#include "app_slave.h"
#include "app_ui.h"
#include "hci_drv.h"
#include "mv_shell_common.h"
#include "mv_util_stdio.h"

namespace
{

// The configuration handed to power_cycle_setup(); it stays null until then and again after
// power_cycle_reset_state(), and generic_handler() drops every message while it is null, so
// powerCycleStep() never reads it unset.
const power_cycle_config_t *g_psConfig;

const char *const kButtonTexts[] = {
    "Got Button 0 Press\n",
    "Got Button 1 Press\n",
    "Got Button 2 Press\n",
};

// Each expiry of the step timer does one step. With the radio off it boots it, resets the device
// manager and waits the on period. With the radio on it removes one thing per step: an open
// connection first, then advertising, and only then the radio itself.
void powerCycleStep()
{
    if (ble_on == 0u)
    {
        mv_util_stdio_printf("%s", g_psConfig->pcPowerOnText);
        HciDrvRadioBoot(g_psConfig->bColdBoot);
        DmDevReset();
        ble_on = 1;
        WsfTimerStartSec(&PowerCycleTimer, POWER_CYCLE_ON_SEC);
        return;
    }
    // The timer is rearmed before the branches, so every path schedules the next step. After the
    // shutdown branch, that next step boots the radio again.
    WsfTimerStartSec(&PowerCycleTimer, POWER_CYCLE_STEP_SEC);
    const dmConnId_t connId = AppConnIsOpen();
    if (connId != DM_CONN_ID_NONE)
    {
        AppConnClose(connId);
    }
    else if (AppSlaveIsAdvertising())
    {
        AppAdvStop();
    }
    else
    {
        mv_util_stdio_printf("%s", g_psConfig->pcPowerOffText);
        HciDrvRadioShutdown();
        ble_on = 0;
    }
}

} // namespace

extern "C"
{

    uint8_t ble_on;
    wsfTimer_t PowerCycleTimer;

    void power_cycle_setup(const power_cycle_config_t *psConfig)
    {
        g_psConfig = psConfig;
        // Both timers are posted to the button handler's id, and generic_handler() tells them
        // apart by these two events.
        ButtonTimer.msg.event = POWER_CYCLE_BUTTON_EVENT;
        PowerCycleTimer.handlerId = ButtonHandlerId;
        PowerCycleTimer.msg.event = POWER_CYCLE_STEP_EVENT;
        WsfTimerStartSec(&PowerCycleTimer, POWER_CYCLE_FIRST_STEP_SEC);
    }

    void power_cycle_started(void)
    {
        ble_on = 1;
    }

    void generic_handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
    {
        if (pMsg == nullptr || g_psConfig == nullptr)
        {
            return;
        }
        if (pMsg->event == POWER_CYCLE_BUTTON_EVENT)
        {
            button_handler(event, pMsg);
        }
        else if (pMsg->event == POWER_CYCLE_STEP_EVENT)
        {
            powerCycleStep();
        }
    }

    void power_cycle_button_press(uint32_t ui32Button)
    {
        // Indexes past the three texts are ignored, so kButtonTexts is never read out of range.
        if (ui32Button >= sizeof(kButtonTexts) / sizeof(kButtonTexts[0]))
        {
            return;
        }
        mv_util_stdio_printf("%s", kButtonTexts[ui32Button]);
        // Buttons 0 and 1 both feed the framework a short press of button 1, and only while the
        // radio is on. Button 2 only prints.
        if (ui32Button < 2u && ble_on != 0u)
        {
            AppUiBtnTest(APP_UI_BTN_1_SHORT);
        }
    }

    void power_cycle_reset_state(void)
    {
        g_psConfig = nullptr;
        ble_on = 0;
        PowerCycleTimer = wsfTimer_t{};
    }

} // extern "C"

// Button polling of both shells; see mv_shell_common.h.
#include "app_ui.h"
#include "mv_bsp.h"
#include "mv_shell_common.h"
#include "mv_util_stdio.h"

namespace
{
// Indexed by button number, so a non-null table needs at least MV_BSP_NUM_BUTTONS rows; null means
// releases print and send nothing.
const mv_shell_button_action_t *g_psActions;
// Called with the button's index on each press; null means presses are ignored.
mv_shell_button_press_t g_pfnPress;

constexpr uint32_t kFirstPollSec = 2;
constexpr uint32_t kPollMs = 10;
} // namespace

extern "C"
{

    wsfTimer_t ButtonTimer;
    wsfHandlerId_t ButtonHandlerId;

    void mv_shell_buttons_set(const mv_shell_button_action_t *psActions)
    {
        g_psActions = psActions;
    }

    void mv_shell_buttons_on_press(mv_shell_button_press_t pfnPress)
    {
        g_pfnPress = pfnPress;
    }

    // ButtonHandlerId must be set before this call, since the timer takes its value here; the
    // first poll comes 2 s later, then every 10 ms.
    void setup_buttons(void)
    {
        mv_devices_button_array_init(mv_bsp_psButtons, MV_BSP_NUM_BUTTONS);
        ButtonTimer.handlerId = ButtonHandlerId;
        WsfTimerStartSec(&ButtonTimer, kFirstPollSec);
    }

    void button_handler(wsfEventMask_t, wsfMsgHdr_t *)
    {
        // The timer is rearmed before the buttons are read, so polling goes on every 10 ms
        // whatever the callbacks below do.
        WsfTimerStartMs(&ButtonTimer, kPollMs);
        mv_devices_button_array_tick(mv_bsp_psButtons, MV_BSP_NUM_BUTTONS);
        for (uint32_t i = 0; i < MV_BSP_NUM_BUTTONS; i++)
        {
            const mv_devices_button_t &button = mv_bsp_psButtons[i];
            if (!button.bChanged)
            {
                continue;
            }
            // A press reaches only the press callback; the row's text and button code are used on
            // the release (changed and no longer pressed).
            if (button.bPressed)
            {
                if (g_pfnPress != nullptr)
                {
                    g_pfnPress(i);
                }
                continue;
            }
            if (g_psActions == nullptr)
            {
                continue;
            }
            const mv_shell_button_action_t &action = g_psActions[i];
            if (action.pcText != nullptr)
            {
                mv_util_stdio_printf("%s", action.pcText);
            }
            if (action.ui8BtnCode != APP_UI_BTN_NONE)
            {
                AppUiBtnTest(action.ui8BtnCode);
            }
        }
    }

    // Also clears the radio state, so one call restores both halves of the shell.
    void mv_shell_common_reset_state(void)
    {
        ButtonTimer = wsfTimer_t{};
        ButtonHandlerId = 0;
        g_psActions = nullptr;
        g_pfnPress = nullptr;
        mv_shell_radio_reset_state();
    }

} // extern "C"

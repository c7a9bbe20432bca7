// txpower_demo: steps the EM9304's transmit power and switches a continuous
// Direct Test Mode transmission on and off with the buttons, for
// measurements with a spectrum analyser, on the orvane2_blue_evb,
// bare-metal. No BLE application runs: the stack is brought up and all
// behaviour is in the button presses.
//   Button 0: "Got Button 0 Press\n" (and button code 1 short, which no
//             application takes).
//   Button 1: applies tx_power_level (0xFC26) and prints its power, then
//             steps down one level, from 0 back to 17.
//   Button 2: the DTM transmitter toggle (radio_utility.h).
// A refused test command prints its failure (radio_utility.h).
#include "app_ui.h"
#include "hci_drv_em9304.h"
#include "mv_shell_orvane2.h"
#include "mv_util_stdio.h"
#include "radio_utility.h"

extern "C"
{
    /* The level the next press of button 1 applies. */
    uint8_t tx_power_level = TX_POWER_LEVEL_PLUS_6P2_dBm;
    void TxPowerCtrlDmCback(dmEvt_t *pDmEvt);
}

namespace
{

// The output power of each EM9304 level, 0 to 17.
const char *const kLevelTexts[TX_POWER_LEVEL_INVALID] = {
    "Current Tx Power is -33.5 dBm\n", "Current Tx Power is -29.0 dBm\n",
    "Current Tx Power is -17.9 dBm\n", "Current Tx Power is -16.4 dBm\n",
    "Current Tx Power is -14.6 dBm\n", "Current Tx Power is -13.1 dBm\n",
    "Current Tx Power is -11.4 dBm\n", "Current Tx Power is -9.9 dBm\n",
    "Current Tx Power is -8.4 dBm\n",  "Current Tx Power is -6.9 dBm\n",
    "Current Tx Power is -5.5 dBm\n",  "Current Tx Power is -4.0 dBm\n",
    "Current Tx Power is -2.6 dBm\n",  "Current Tx Power is -1.4 dBm\n",
    "Current Tx Power is +0.4 dBm\n",  "Current Tx Power is +2.5 dBm\n",
    "Current Tx Power is +4.6 dBm\n",  "Current Tx Power is +6.2 dBm\n",
};

void buttonPressed(uint32_t button)
{
    switch (button)
    {
        case 0:
            mv_util_stdio_printf("Got Button 0 Press\n");
            AppUiBtnTest(APP_UI_BTN_1_SHORT);
            break;
        case 1:
            AppUiBtnTest(APP_UI_BTN_1_SHORT);
            (void)HciVsEM_SetRfPowerLevelEx(tx_power_level);
            if (tx_power_level < TX_POWER_LEVEL_INVALID)
            {
                mv_util_stdio_printf("%s", kLevelTexts[tx_power_level]);
            }
            else
            {
                mv_util_stdio_printf("Invalid Tx power level\n");
            }
            tx_power_level = tx_power_level == TX_POWER_LEVEL_MINOR_33P5_dBm
                                 ? TX_POWER_LEVEL_PLUS_6P2_dBm
                                 : static_cast<uint8_t>(tx_power_level - 1u);
            break;
        case 2:
            AppUiBtnTest(APP_UI_BTN_2_SHORT);
            radio_utility_dtm_toggle();
            break;
        default:
            break;
    }
}

void start()
{
    radio_utility_txpower_start(TxPowerCtrlDmCback);
}

const zeridur_handler_t kHandlers[] = {
    MV_SHELL_DATA_READY_HANDLER,
    MV_SHELL_BUTTON_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 Dozara Tx power Control Example\n",
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = start,
    .bCacheEnable = false,
    .bMaskBeforeWakeup = false,
    .pfnButtonPress = buttonPressed,
};

} // namespace

extern "C"
{
    void TxPowerCtrlDmCback(dmEvt_t *pDmEvt)
    {
        radio_utility_test_result(pDmEvt);
    }

    int main(void)
    {
        // Power-on values also where the image starts again without a reset
        // of its data (host runs).
        tx_power_level = TX_POWER_LEVEL_PLUS_6P2_dBm;
        radio_utility_reset_state();
        mv_shell_main(&kImage);
        return 0;
    }
}

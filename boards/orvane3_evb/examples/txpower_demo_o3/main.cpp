// txpower_demo_o3: steps the on-chip BLE core's transmit power and switches
// a continuous Direct Test Mode transmission on and off with the buttons,
// on the orvane3_evb, bare-metal. No BLE application runs.
//   First button (1 in the texts): applies tx_power_level through the
//     core's power word and prints its power; the levels go 15, 3, 8, 15...
//   Second button (2 in the texts): the DTM transmitter toggle
//     (radio_utility.h).
//   The third button is polled but does nothing.
// A refused test command prints its failure (radio_utility.h).
#include "app_ui.h"
#include "mv_shell_orvane3.h"
#include "mv_util_stdio.h"
#include "radio_utility.h"

extern "C"
{
    /* The level the next press of the first button applies. */
    uint8_t tx_power_level = TX_POWER_LEVEL_PLUS_3P0_dBm;
    void TxPowerCtrlDmCback(dmEvt_t *pDmEvt);
}

namespace
{

void applyPowerLevel()
{
    AppUiBtnTest(APP_UI_BTN_1_SHORT);
    (void)HciVsO3_SetRfPowerLevelEx(tx_power_level);
    switch (tx_power_level)
    {
        case TX_POWER_LEVEL_MINUS_10P0_dBm:
            mv_util_stdio_printf("Current Tx Power is -10.0 dBm\n");
            tx_power_level = TX_POWER_LEVEL_0P0_dBm;
            break;
        case TX_POWER_LEVEL_0P0_dBm:
            mv_util_stdio_printf("Current Tx Power is 0.0 dBm\n");
            tx_power_level = TX_POWER_LEVEL_PLUS_3P0_dBm;
            break;
        case TX_POWER_LEVEL_PLUS_3P0_dBm:
            mv_util_stdio_printf("Current Tx Power is +3.0 dBm\n");
            tx_power_level = TX_POWER_LEVEL_MINUS_10P0_dBm;
            break;
        default:
            mv_util_stdio_printf("Invalid Tx power level\n");
            break;
    }
}

void buttonPressed(uint32_t button)
{
    if (button == 0)
    {
        applyPowerLevel();
    }
    else if (button == 1)
    {
        AppUiBtnTest(APP_UI_BTN_2_SHORT);
        radio_utility_dtm_toggle();
    }
}

void start()
{
    radio_utility_txpower_start(TxPowerCtrlDmCback);
}

const zeridur_handler_t kHandlers[] = {
    MV_SHELL_BUTTON_HANDLER,
    MV_SHELL_DRIVER_HANDLER,
};

// No pool check at run time: the build checks that the pools fit.
constexpr wsfBufPoolDesc_t kPools[] = ZERIDUR_DEFAULT_POOLS;
static_assert(zeridur_pool_bytes(kPools) <= ZERIDUR_DEFAULT_POOL_MEMORY);

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = FALSE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_image_t kImage = {
    .pcBanner = "Dozara Tx power Control  Example\n",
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
        tx_power_level = TX_POWER_LEVEL_PLUS_3P0_dBm;
        radio_utility_reset_state();
        mv_shell_main(&kImage);
        return 0;
    }
}

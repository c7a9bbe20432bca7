// url_beacon_demo: the URL beacon (uribeacon_api.h) on the orvane2_blue_evb
// with its EM9304, bare-metal. Buttons 0 and 1 give button code 1 short
// (30 s of connectable advertising); button 2 does nothing.
#include "app_ui.h"
#include "mv_shell_orvane2.h"
#include "uribeacon_api.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {UriBeaconHandler, UriBeaconHandlerInit, nullptr},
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

const mv_shell_button_action_t kButtons[3] = {
    {nullptr, APP_UI_BTN_1_SHORT},
    {nullptr, APP_UI_BTN_1_SHORT},
    {nullptr, APP_UI_BTN_NONE},
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 Dozara EddyStone URL Example\n",
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = UriBeaconStart,
    .bCacheEnable = false,
    .bMaskBeforeWakeup = false,
    .pfnButtonPress = nullptr,
};

} // namespace

// The parameter store keeps nothing: every start takes the beacon's
// defaults, unlocked, and a lock lasts until the next restart.
extern "C" uint16_t AppParamWrite(uint16_t, uint16_t, const uint8_t *)
{
    return 0;
}

extern "C" uint16_t AppParamRead(uint16_t, uint16_t, uint8_t *)
{
    return 0;
}

extern "C" int main(void)
{
    mv_shell_main(&kImage);
    return 0;
}

// watch_demo: the watch (watch_api.h) on the orvane2_blue_evb with its
// EM9304, bare-metal, holding a phone link and a sensor link at once.
// Buttons 0 and 1 give button code 1 short (scan for a heart-rate sensor
// and connect to the strongest); button 2 only says so.
#include "app_ui.h"
#include "mv_shell_orvane2.h"
#include "watch_api.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {WatchHandler, WatchHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
    MV_SHELL_BUTTON_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_CENTRAL_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_button_action_t kButtons[3] = {
    {"Got Button 0 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 1 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 2 Press\n", APP_UI_BTN_NONE},
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 Dozara Watch Example\n",
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = WatchStart,
    .bCacheEnable = false,
    .bMaskBeforeWakeup = false,
    .pfnButtonPress = nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_shell_main(&kImage);
    return 0;
}

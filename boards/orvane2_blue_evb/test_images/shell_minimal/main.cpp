/*
 * TEST IMAGE, not a product image: the Orvane2 bare-metal shell with the
 * smallest application (shell_test_app.h), brought up with the row of a
 * peripheral image with buttons: the pool check, the application's handler,
 * the EM9304's data-ready handler, then the button handler.
 */
#include "app_ui.h"
#include "mv_shell_orvane2.h"
#include "shell_test_app.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {ShellTestHandler, ShellTestHandlerInit, nullptr},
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
    {"Got Button 0 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 1 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 2 Press\n", APP_UI_BTN_NONE},
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 shell test image\n",
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = ShellTestStart,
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

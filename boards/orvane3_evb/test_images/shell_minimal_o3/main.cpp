/*
 * TEST IMAGE, not a product image: the Orvane3 bare-metal shell with the
 * smallest application (shell_test_app.h), brought up with the row of a
 * peripheral image with buttons and without the pool check: the
 * application's handler, the button handler, then the on-chip driver's.
 */
#include "app_ui.h"
#include "mv_shell_orvane3.h"
#include "shell_test_app.h"

namespace
{

// Without the pool check: the pools must fit at build time.
constexpr wsfBufPoolDesc_t kPools[] = ZERIDUR_DEFAULT_POOLS;
static_assert(zeridur_pool_bytes(kPools) <= ZERIDUR_DEFAULT_POOL_MEMORY);

const zeridur_handler_t kHandlers[] = {
    {ShellTestHandler, ShellTestHandlerInit, nullptr},
    MV_SHELL_BUTTON_HANDLER,
    MV_SHELL_DRIVER_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = FALSE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_button_action_t kButtons[3] = {
    {"Got Button 0 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 1 Press\n", APP_UI_BTN_1_SHORT},
    {nullptr, APP_UI_BTN_NONE},
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane3 shell test image\n",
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

/*
 * TEST IMAGE, not a product image: the Orvane3 RTOS shell with the
 * proximity tag in its radio task (rtos_shell_test_app.h), on the chip's own
 * BLE core, started as the voice image starts. Its row is the voice image's:
 * a peripheral with the pool check, the application's handler, the on-chip
 * driver's handler, then the button handler, with the voice image's
 * buttons.
 */
#include "app_ui.h"
#include "freertos_heap.h"
#include "mv_rtos_shell_orvane3.h"
#include "rtos_shell_test_app.h"

FREERTOS_HEAP_DEFINE(16384);

namespace
{

const zeridur_handler_t kHandlers[] = {
    {RtosShellTestHandler, RtosShellTestHandlerInit, nullptr},
    MV_SHELL_DRIVER_HANDLER,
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
    {"Got Button 1 Press\n", APP_UI_BTN_2_SHORT},
    {"Got Button 2 Press\n", APP_UI_BTN_NONE},
};

const mv_rtos_shell_image_t kImage = {
    .pcBanner = "FreeRTOS shell test image\n",
    .pcTraceBanner = nullptr,
    .ui32SramBanks = 0,
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = RtosShellTestStart,
    .ui16RadioStackWords = MV_RTOS_SHELL_RADIO_STACK_WORDS,
    .bGpioEnabledStatusOnly = false,
    .pfnAfterBanner = nullptr,
    .pfnBeforeStart = nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_rtos_shell_main(&kImage);
    return 0;
}

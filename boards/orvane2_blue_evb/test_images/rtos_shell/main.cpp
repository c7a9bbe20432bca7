/*
 * TEST IMAGE, not a product image: the Orvane2 RTOS shell with the
 * proximity tag in its radio task (rtos_shell_test_app.h), on the EM9304.
 * Its row is a product image's: a peripheral with the pool check, the
 * application's handler, the EM9304's data-ready handler, then the button
 * handler, with the buttons of the HID image. The build's variants
 * (CMakeLists.txt) give it a tiny kernel heap or a radio task stack too
 * small for its first frame.
 */
#include "app_ui.h"
#include "freertos_heap.h"
#include "mv_rtos_shell_orvane2.h"
#include "rtos_shell_test_app.h"

#ifndef RTOS_SHELL_HEAP_BYTES
#define RTOS_SHELL_HEAP_BYTES 16384
#endif
#ifndef RTOS_SHELL_RADIO_STACK_WORDS
#define RTOS_SHELL_RADIO_STACK_WORDS MV_RTOS_SHELL_RADIO_STACK_WORDS
#endif

FREERTOS_HEAP_DEFINE(RTOS_SHELL_HEAP_BYTES);

namespace
{

const zeridur_handler_t kHandlers[] = {
    {RtosShellTestHandler, RtosShellTestHandlerInit, nullptr},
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
    {"Got Button 1 Press\n", APP_UI_BTN_NONE},
    {"Got Button 3 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 4 Press\n", APP_UI_BTN_2_SHORT},
};

const mv_rtos_shell_image_t kImage = {
    .pcBanner = "FreeRTOS shell test image\n",
    .pcTraceBanner = nullptr,
    .ui32SramBanks = MV_RTOS_SHELL_SRAM_FIRST_FIVE,
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = RtosShellTestStart,
    .ui16RadioStackWords = RTOS_SHELL_RADIO_STACK_WORDS,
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

// hid_demo: the HID keyboard, mouse and remote (hidapp_api.h) on the
// orvane2_blue_evb with its EM9304, in the radio task of the RTOS shell.
// Button 1 (BTN3) sends the selected test key, button 2 (BTN4) selects the
// next one; button 0 only says so.
#include "app_ui.h"
#include "freertos_heap.h"
#include "hidapp_api.h"
#include "mv_rtos_shell_orvane2.h"

FREERTOS_HEAP_DEFINE(16384);

namespace
{

const zeridur_handler_t kHandlers[] = {
    {HidAppHandler, HidAppHandlerInit, nullptr},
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
    .pcBanner = "FreeRTOS hid Example:\n"
                "Orvane2Blue EVB button HID function definition:\n"
                "BTN3 is to send key, BTN4 is to adjust what key to send.\n",
    .pcTraceBanner = "Starting hid demo:\n\n",
    .ui32SramBanks = MV_RTOS_SHELL_SRAM_FIRST_FIVE,
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = HidAppStart,
    .ui16RadioStackWords = MV_RTOS_SHELL_RADIO_STACK_WORDS,
    .bGpioEnabledStatusOnly = true,
    .pfnAfterBanner = nullptr,
    .pfnBeforeStart = nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_rtos_shell_main(&kImage);
    return 0;
}

// ota_blinky_demo: the MVOTA application (mvota_app.h) with the LED blinker
// (led_blinker.h) on the orvane2_blue_evb with its EM9304, in the radio task
// of the RTOS shell, linked at 0x8000 above the multiboot bootloader. It
// advertises as "morvumicro ota", takes a signed update from a bonded
// update client and blinks the LED on pad 29. No buttons.
#include "freertos_heap.h"
#include "led_blinker.h"
#include "mv_rtos_shell_orvane2.h"
#include "mvota_app.h"

FREERTOS_HEAP_DEFINE(16384);

namespace
{

const zeridur_handler_t kHandlers[] = {
    {MvotaHandler, MvotaHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
    {led_handler, nullptr, &LEDHandlerId},
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_rtos_shell_image_t kImage = {
    .pcBanner = "FreeRTOS MVOTA Blinky Example\n",
    .pcTraceBanner = nullptr,
    .ui32SramBanks = MV_RTOS_SHELL_SRAM_FIRST_FIVE,
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = MvotaStart,
    .ui16RadioStackWords = MV_RTOS_SHELL_RADIO_STACK_WORDS,
    .bGpioEnabledStatusOnly = false,
    .pfnAfterBanner = nullptr,
    .pfnBeforeStart = setup_leds,
};

} // namespace

extern "C" int main(void)
{
    mv_rtos_shell_main(&kImage);
    return 0;
}

// fit_rtos_demo: the fitness sensor (fit_api.h) on the orvane2_blue_evb with
// its EM9304, in the radio task of the RTOS shell. No buttons.
#include "fit_api.h"
#include "freertos_heap.h"
#include "mv_rtos_shell_orvane2.h"

FREERTOS_HEAP_DEFINE(16384);

namespace
{

const zeridur_handler_t kHandlers[] = {
    {FitHandler, FitHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_rtos_shell_image_t kImage = {
    .pcBanner = "FreeRTOS Fit Example\n",
    .pcTraceBanner = nullptr,
    .ui32SramBanks = MV_RTOS_SHELL_SRAM_FIRST_FIVE,
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = FitStart,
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

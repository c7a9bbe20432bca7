// xfer_server_demo: the MVDTP server application (mvdtps_app.h) on the
// orvane2_blue_evb with its EM9304, in the radio task of the RTOS shell. It
// advertises the MVDTP service; an MVDTP client (xfer_client_demo) connects,
// sends test data and asks for the server's. No buttons.
#include "freertos_heap.h"
#include "mv_rtos_shell_orvane2.h"
#include "mvdtps_app.h"

FREERTOS_HEAP_DEFINE(16384);

namespace
{

const zeridur_handler_t kHandlers[] = {
    {MvdtpHandler, MvdtpHandlerInit, nullptr},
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
    .pcBanner = "FreeRTOS MVDTP Example\n",
    .pcTraceBanner = nullptr,
    .ui32SramBanks = MV_RTOS_SHELL_SRAM_ALL,
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = MvdtpStart,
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

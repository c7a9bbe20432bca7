// xfer_client_demo: the MVDTP client application (mvdtpc_app.h) on the
// orvane2_blue_evb with its EM9304, in the radio task of the RTOS shell,
// driven from the UART menu on UART 0 (uart_console.h: 115200 baud, 8N1,
// lines ended by CR or LF). No buttons.
#include "ble_menu.h"
#include "freertos_heap.h"
#include "mv_rtos_shell_orvane2.h"
#include "mvdtpc_app.h"
#include "uart_console.h"

FREERTOS_HEAP_DEFINE(16384);

namespace
{

const zeridur_handler_t kHandlers[] = {
    {MvdtpcHandler, MvdtpcHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
    UART_CONSOLE_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_CENTRAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

// The console: the menu comes up once the device has reset, and the
// application's lines go out where the menu's do.
const mvdtpcConsole_t kConsole = {BleMenuInit, mv_menu_printf};

// The console comes up right after the banner, before the kernel starts.
void setupConsole()
{
    setup_serial(0);
    MvdtpcConsoleRegister(&kConsole);
}

const mv_rtos_shell_image_t kImage = {
    .pcBanner = "FreeRTOS MVDTP Example\n",
    .pcTraceBanner = nullptr,
    .ui32SramBanks = MV_RTOS_SHELL_SRAM_ALL,
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = MvdtpcStart,
    .ui16RadioStackWords = MV_RTOS_SHELL_RADIO_STACK_WORDS,
    .bGpioEnabledStatusOnly = false,
    .pfnAfterBanner = setupConsole,
    .pfnBeforeStart = nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_rtos_shell_main(&kImage);
    return 0;
}

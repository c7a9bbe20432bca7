// The serial console of xfer_client_demo; see uart_console.h.
//
// The receive interrupt drains the whole receive FIFO each time it runs
// (the FIFO raises its interrupt at 24 characters or after 32 idle bit
// times, so one character per interrupt would leave a typed line waiting in
// the FIFO, and its line end with it, for one time-out per character). The
// drain is bounded by the FIFO's depth.
//
// The input line is the menu's (menuRxData, menuRxDataLen): written here in
// interrupt context, read and emptied by BleMenuRx in the scheduler task
// after the line-end message. Characters typed while the menu handles a
// line go into the same buffer and are lost when the menu empties it, so a
// user types the next line once the menu has answered.

#include "uart_console.h"

#include <cstdarg>
#include <cstring>

#include "ble_menu.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_util_stdio.h"
#include "wsf_msg.h"

const mv_hal_uart_config_t g_sUartConfig = {115200u, MV_HAL_UART_DATA_BITS_8, false,
                                            MV_HAL_UART_PARITY_NONE, MV_HAL_UART_FLOW_CTRL_NONE};

wsfHandlerId_t g_uartDataReadyHandlerId;

namespace
{

constexpr uint32_t kConsoleUart = 0;
// UART 0's exception number, and the receive interrupts (level and time-out).
constexpr uint32_t kUart0Exception = 30;
constexpr uint32_t kRxInterrupts = MV_HAL_UART_INT_RX | MV_HAL_UART_INT_RX_TMOUT;
constexpr uint32_t kFifoLevels = 0x1B;
constexpr uint32_t kIrqPriority = 0x80;
// Pads of UART 0: 22 transmit, 17 receive (function 6, input on).
constexpr uint32_t kTxPad = 22;
constexpr uint32_t kRxPad = 17;
constexpr uint32_t kRxPadByte = 0x32;
// Characters one interrupt takes at most: the receive FIFO's depth.
constexpr unsigned kRxFifoDepth = 32;

// The console's formatting buffer: 255 characters and the terminator. Its
// own, so that a menu line never meets the print engine's buffer.
char g_prfbuf[256];

// A line end: the line goes to the menu in the scheduler task.
void lineEnded()
{
    if (g_uartDataReadyHandlerId == 0)
    {
        // No handler yet (id 0 is the HCI's): the line cannot be handled.
        std::memset(menuRxData, 0, sizeof(menuRxData));
        menuRxDataLen = 0;
        return;
    }
    auto *pMsg = static_cast<wsfMsgHdr_t *>(WsfMsgAlloc(sizeof(wsfMsgHdr_t)));
    if (pMsg != nullptr)
    {
        std::memset(pMsg, 0, sizeof(*pMsg));
        WsfMsgSend(g_uartDataReadyHandlerId, pMsg);
    }
    // Wake the radio task, as the controller's ready line does.
    WsfTaskSetReady(0, 0);
}

void received(char c)
{
    if (c == '\r' || c == '\n')
    {
        lineEnded();
        return;
    }
    const uint32_t len = menuRxDataLen;
    if (len < MENU_RX_LINE_MAX)
    {
        menuRxData[len] = c;
        menuRxDataLen = len + 1;
    }
}

} // namespace

extern "C" void setup_serial(int32_t i32Module)
{
    const uint32_t module = static_cast<uint32_t>(i32Module);
    mv_hal_gpio_pad_edit(kTxPad, 0, 0x00, 0);
    mv_hal_gpio_pad_edit(kRxPad, 0, kRxPadByte, 0);
    mv_hal_uart_pwrctrl_enable(module);
    mv_hal_uart_clock_enable(module);
    mv_hal_uart_disable(module);
    mv_hal_uart_config(module, &g_sUartConfig);
    mv_hal_uart_fifo_config(module, kFifoLevels);
    mv_hal_uart_enable(module);
    mv_hal_interrupt_priority_set(kUart0Exception, kIrqPriority);
    mv_hal_uart_int_clear(module, kRxInterrupts);
    mv_hal_uart_int_enable(module, kRxInterrupts);
    mv_hal_interrupt_enable(kUart0Exception);
}

extern "C" void mv_uart_isr(void)
{
    const uint32_t status = mv_hal_uart_int_status_get(kConsoleUart, false);
    mv_hal_uart_int_clear(kConsoleUart, status);
    for (unsigned n = 0; n < kRxFifoDepth && mv_hal_uart_rx_ready(kConsoleUart); n++)
    {
        char c = 0;
        mv_hal_uart_char_receive_polled(kConsoleUart, &c);
        received(c);
    }
}

extern "C" void uart_data_ready_handler(wsfEventMask_t, wsfMsgHdr_t *)
{
    BleMenuRx();
}

extern "C" uint32_t mv_menu_printf(const char *pcFmt, ...)
{
    va_list args;
    va_start(args, pcFmt);
    uint32_t n = mv_util_stdio_vsnprintf(g_prfbuf, sizeof(g_prfbuf), pcFmt, args);
    va_end(args);
    if (n > sizeof(g_prfbuf) - 1u)
    {
        n = sizeof(g_prfbuf) - 1u;
    }
    mv_hal_uart_string_transmit_polled(kConsoleUart, g_prfbuf);
    return n;
}

extern "C" void uart_console_reset_state(void)
{
    g_uartDataReadyHandlerId = 0;
    std::memset(g_prfbuf, 0, sizeof(g_prfbuf));
}

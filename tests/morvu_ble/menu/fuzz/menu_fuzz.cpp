// Fuzz target of the UART menu behind its console: any bytes typed on
// UART 0, arriving in bursts of any size, through the console's receive
// interrupt (line collection, line ends) into BleMenuRx and every menu,
// prompt and action. The interrupt, the handler and the menu are the
// firmware's; around them stand-ins for the UART's receive FIFO (32 bytes),
// the scheduler's messages (delivered after each interrupt, as the radio
// task would), the application's actions and the scan results.
//
// Input: byte 0 selects the burst size (1..32, the FIFO's depth); the rest
// is what the user types. Invariants are checked after every burst: the
// line never holds more than 19 characters and stays terminated within its
// buffer, and every line end before the handler exists is dropped.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "app_master.h"
#include "ble_menu.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_uart.h"
#include "mv_util_stdio.h"
#include "mvdtpc_app.h"
#include "uart_console.h"
#include "wsf_msg.h"

namespace
{

std::deque<char> g_fifo;
unsigned g_messages;
unsigned g_connects;
appDevInfo_t g_results[3];

void check(bool ok)
{
    if (!ok)
    {
        std::abort();
    }
}

void discard(char *text)
{
    check(std::strlen(text) < 256);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    BleMenuResetState();
    uart_console_reset_state();
    mv_util_stdio_printf_init(discard);
    g_fifo.clear();
    g_messages = 0;
    for (uint8_t i = 0; i < 3; i++)
    {
        g_results[i] = appDevInfo_t{};
        g_results[i].addrType = i;
        g_results[i].addr[0] = i;
    }
    const size_t burst = 1 + data[0] % 32;
    // The handler is registered after the first burst: lines ended before
    // it exists must go nowhere.
    bool registered = false;
    BleMenuInit();
    for (size_t at = 1; at < size; at += burst)
    {
        for (size_t i = at; i < size && i < at + burst; i++)
        {
            g_fifo.push_back(static_cast<char>(data[i]));
        }
        mv_uart_isr();
        check(g_fifo.empty());
        check(registered || g_messages == 0);
        for (; g_messages != 0; g_messages--)
        {
            uart_data_ready_handler(0, nullptr);
        }
        check(menuRxDataLen <= MENU_RX_LINE_MAX);
        check(std::memchr(menuRxData, 0, sizeof(menuRxData)) != nullptr);
        if (!registered)
        {
            g_uartDataReadyHandlerId = 7;
            registered = true;
        }
    }
    mv_util_stdio_printf_init(nullptr);
    return 0;
}

// ---- Stand-ins ----
extern "C"
{
    uint32_t mv_hal_uart_int_status_get(uint32_t, bool)
    {
        return g_fifo.empty() ? 0u : MV_HAL_UART_INT_RX_TMOUT;
    }
    void mv_hal_uart_int_clear(uint32_t, uint32_t) {}
    bool mv_hal_uart_rx_ready(uint32_t)
    {
        return !g_fifo.empty();
    }
    void mv_hal_uart_char_receive_polled(uint32_t, char *pcChar)
    {
        check(!g_fifo.empty()); // the console never waits on an empty FIFO
        *pcChar = g_fifo.front();
        g_fifo.pop_front();
    }
    void mv_hal_uart_string_transmit_polled(uint32_t, const char *pcString)
    {
        check(std::strlen(pcString) < 256);
    }
    void mv_hal_uart_pwrctrl_enable(uint32_t) {}
    void mv_hal_uart_clock_enable(uint32_t) {}
    void mv_hal_uart_config(uint32_t, const mv_hal_uart_config_t *) {}
    void mv_hal_uart_fifo_config(uint32_t, uint32_t) {}
    void mv_hal_uart_enable(uint32_t) {}
    void mv_hal_uart_disable(uint32_t) {}
    void mv_hal_uart_int_enable(uint32_t, uint32_t) {}
    void mv_hal_gpio_pad_edit(uint32_t, uint32_t, uint32_t, uint32_t) {}
    void mv_hal_interrupt_enable(uint32_t) {}
    void mv_hal_interrupt_priority_set(uint32_t, uint32_t) {}

    void *WsfMsgAlloc(uint16_t len)
    {
        static uint8_t msg[64];
        check(len <= sizeof(msg));
        return msg;
    }
    void WsfMsgSend(wsfHandlerId_t handlerId, void *)
    {
        check(handlerId == 7);
        g_messages++;
    }
    void WsfTaskSetReady(wsfHandlerId_t, wsfTaskEvent_t) {}

    void MvdtpcScanStart(void) {}
    void MvdtpcScanStop(void) {}
    void MvdtpcConnOpen(uint8_t idx)
    {
        g_connects += idx;
    }
    void MvdtpcSendTestData(void) {}
    void MvdtpcSendTestDataStop(void) {}
    void MvdtpcRequestServerSend(void) {}
    void MvdtpcRequestServerSendStop(void) {}
    uint8_t AppScanGetNumResults(void)
    {
        return 3;
    }
    appDevInfo_t *AppScanGetResult(uint8_t idx)
    {
        return idx < 3 ? &g_results[idx] : nullptr;
    }
}

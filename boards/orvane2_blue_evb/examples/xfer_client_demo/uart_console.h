/*
 * The serial console of xfer_client_demo on UART 0 (115200 baud, 8 data
 * bits, no parity, one stop bit): its receive interrupt collects the UART
 * menu's input line (ble_menu.h) and hands each complete line to the menu in
 * the scheduler task; the menu's text goes out through mv_menu_printf.
 *
 * Lines end with CR or LF. Each line end becomes one message for
 * uart_data_ready_handler, which calls BleMenuRx; CR LF thus gives two, the
 * second for an empty line, which the menu ignores. Of a line, the first 19
 * characters are kept and the rest dropped up to its end. A line ended
 * before the stack bring-up has registered the handler (its id still 0) is
 * dropped whole.
 */
#ifndef UART_CONSOLE_H
#define UART_CONSOLE_H

#include <stdint.h>

#include "mv_hal_uart.h"
#include "wsf_os.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* The console's UART settings. */
    extern const mv_hal_uart_config_t g_sUartConfig;

    /* Id of uart_data_ready_handler, stored by the stack bring-up
     * (UART_CONSOLE_HANDLER in the image's row). */
    extern wsfHandlerId_t g_uartDataReadyHandlerId;

    /* Console set-up, called by main after the banner with module 0: the
     * receive and transmit pads, the UART with g_sUartConfig and its FIFOs,
     * and the receive interrupts at priority 0x80. */
    void setup_serial(int32_t i32Module);

    /* UART 0's interrupt handler: every character the receive FIFO holds,
     * into the line or, for a line end, a message to the handler. */
    void mv_uart_isr(void);

    /* Scheduler handler of complete lines: BleMenuRx for every message or
     * event. */
    void uart_data_ready_handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Formats like printf into the console's own buffer (cut at 255
     * characters), sends the text on UART 0, and returns the number of
     * characters sent. */
    uint32_t mv_menu_printf(const char *pcFmt, ...);

    /* The console as at power-on (test fixture). */
    void uart_console_reset_state(void);

/* The row entry of the line handler. */
/* clang-format off */
#define UART_CONSOLE_HANDLER {uart_data_ready_handler, NULL, &g_uartDataReadyHandlerId}
    /* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* UART_CONSOLE_H */

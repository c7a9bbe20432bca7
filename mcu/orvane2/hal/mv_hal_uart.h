/*
 * UART driver: power, clocks, configuration with the fractional baud
 * divisor, FIFOs, interrupts, polled string output and character input.
 */
#ifndef MV_HAL_UART_H
#define MV_HAL_UART_H

#include <stdbool.h>
#include <stdint.h>

#include "orvane2_regs.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct
    {
        uint32_t ui32BaudRate;
        uint32_t ui32DataBits; /* line-control data-bit field value */
        bool bTwoStopBits;
        uint32_t ui32Parity;   /* line-control parity bits */
        uint32_t ui32FlowCtrl; /* control-register flow-control bits */
    } mv_hal_uart_config_t;

#define MV_HAL_UART_DATA_BITS_5 ORVANE2_UART_DATA_BITS_5
#define MV_HAL_UART_DATA_BITS_6 ORVANE2_UART_DATA_BITS_6
#define MV_HAL_UART_DATA_BITS_7 ORVANE2_UART_DATA_BITS_7
#define MV_HAL_UART_DATA_BITS_8 ORVANE2_UART_DATA_BITS_8
#define MV_HAL_UART_PARITY_NONE ORVANE2_UART_PARITY_NONE
#define MV_HAL_UART_PARITY_ODD ORVANE2_UART_PARITY_ODD
#define MV_HAL_UART_PARITY_EVEN ORVANE2_UART_PARITY_EVEN
#define MV_HAL_UART_FLOW_CTRL_NONE 0u
#define MV_HAL_UART_FLOW_CTRL_RTS_CTS ORVANE2_UART_CR_FLOW_MASK

#define MV_HAL_UART_INT_RX ORVANE2_UART_INT_RX
#define MV_HAL_UART_INT_TX ORVANE2_UART_INT_TX
#define MV_HAL_UART_INT_RX_TMOUT ORVANE2_UART_INT_RT

    void mv_hal_uart_pwrctrl_enable(uint32_t ui32Module);
    void mv_hal_uart_clock_enable(uint32_t ui32Module);
    void mv_hal_uart_config(uint32_t ui32Module, const mv_hal_uart_config_t *psConfig);
    void mv_hal_uart_fifo_config(uint32_t ui32Module, uint32_t ui32LvlSelect);
    void mv_hal_uart_enable(uint32_t ui32Module);
    void mv_hal_uart_disable(uint32_t ui32Module);
    void mv_hal_uart_int_enable(uint32_t ui32Module, uint32_t ui32Interrupt);
    void mv_hal_uart_int_clear(uint32_t ui32Module, uint32_t ui32Interrupt);
    uint32_t mv_hal_uart_int_status_get(uint32_t ui32Module, bool bEnabledOnly);
    void mv_hal_uart_string_transmit_polled(uint32_t ui32Module, const char *pcString);
    void mv_hal_uart_char_receive_polled(uint32_t ui32Module, char *pcChar);
    /* Whether the receive FIFO holds a character (a polled receive then
     * returns at once); false for a module the chip does not have. */
    bool mv_hal_uart_rx_ready(uint32_t ui32Module);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_UART_H */

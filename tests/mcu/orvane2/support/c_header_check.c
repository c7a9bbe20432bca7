/* The library's public headers compile as C and declare C linkage. */
#include "mv_hal.h"

int orvane2_c_header_check(void);

int orvane2_c_header_check(void)
{
    mv_hal_mcuctrl_device_t device = {0};
    mv_hal_mcuctrl_fault_t fault = {false, 0, false, 0, false, 0};
    mv_hal_uart_config_t uart = {115200u, MV_HAL_UART_DATA_BITS_8, false, MV_HAL_UART_PARITY_NONE,
                                 MV_HAL_UART_FLOW_CTRL_NONE};
    mv_hal_tpiu_config_t tpiu = {1000000u, 0u, 0u, 1u, 0u};
    mv_hal_gpio_handler_t handler = mv_hal_gpio_ppfnHandlers[0];
    (void)handler;
    return (int)(sizeof device + sizeof fault + sizeof uart + sizeof tpiu +
                 sizeof mv_hal_cachectrl_defaults);
}

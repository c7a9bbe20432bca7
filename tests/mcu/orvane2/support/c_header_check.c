/* The library's public headers compile as C and declare C linkage. */
#include "mv_hal.h"

/* A separate prototype, so the definition also compiles where C compilers warn on functions that
   have no prior prototype. */
int orvane2_c_header_check(void);

int orvane2_c_header_check(void)
{
    /* {0} zero-initialises any struct in C, whatever its fields. */
    mv_hal_mcuctrl_device_t device = {0};
    mv_hal_mcuctrl_fault_t fault = {false, 0, false, 0, false, 0};
    /* A positional initialiser with more values than the struct has fields fails to compile, which
       checks the header's field list. */
    mv_hal_uart_config_t uart = {115200u, MV_HAL_UART_DATA_BITS_8, false, MV_HAL_UART_PARITY_NONE,
                                 MV_HAL_UART_FLOW_CTRL_NONE};
    mv_hal_tpiu_config_t tpiu = {1000000u, 0u, 0u, 1u, 0u};
    /* Reading the library's handler tables into the typedefs checks that the declared types match. */
    mv_hal_gpio_handler_t handler = mv_hal_gpio_ppfnHandlers[0];
    mv_hal_iom_config_t iom = {MV_HAL_IOM_SPIMODE, MV_HAL_IOM_8MHZ, false, false, 20u, 20u};
    mv_hal_iom_callback_t iomDone = g_psIOMBuffers[0].pfnCallback;
    mv_hal_ctimer_handler_t timerHandler = mv_hal_ctimer_ppfnHandlers[0];
    /* The configuration constants must combine with | into their typedefs as C. */
    mv_hal_ctimer_cfg_t timerWord = MV_HAL_CTIMER_LFRC_512HZ | MV_HAL_CTIMER_FN_ONCE;
    mv_hal_stimer_config_t stimerWord =
        MV_HAL_STIMER_XTAL_32KHZ | MV_HAL_STIMER_CFG_COMPARE_ENABLE(0);
    (void)handler;
    (void)iomDone;
    (void)timerHandler;
    (void)timerWord;
    (void)stimerWord;
    (void)g_IOMPads;
    /* Taking sizeof of every struct needs each one to be a complete type in C. */
    return (int)(sizeof device + sizeof fault + sizeof uart + sizeof tpiu + sizeof iom +
                 sizeof mv_hal_cachectrl_defaults);
}

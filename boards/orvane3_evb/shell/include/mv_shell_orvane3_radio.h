/*
 * What both Orvane3 shells (bare-metal and RTOS) share: the on-chip BLE
 * core's handler row entry (its interrupt is serviced by the on-chip driver,
 * which posts its own handler) and the core's interrupt enable by number.
 */
#ifndef MV_SHELL_ORVANE3_RADIO_H
#define MV_SHELL_ORVANE3_RADIO_H

#include <stdint.h>

#include "hci_drv_onchip.h"
#include "mv_shell_common.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Interrupt numbers as the core counts them: negative for the system
     * exceptions, 0 and up for the chip's interrupts. */
    typedef int32_t IRQn_Type;

    /* Sets the interrupt's bit in the core's set-enable registers; system
     * exceptions (negative numbers) are ignored. */
    void __NVIC_EnableIRQ(IRQn_Type IRQn);

/* The row entry of the on-chip driver's handler. */
/* clang-format off */
#define MV_SHELL_DRIVER_HANDLER {HciDrvHandler, HciDrvHandlerInit, NULL}
    /* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_ORVANE3_RADIO_H */

/*
 * The bare-metal shell's Orvane3 part (see mv_shell.h): start-up, segment B
 * of counter/timer 0 continuous (configuration word 0x194 on this chip),
 * the counter/timer interrupt through the chip support's handler table, and
 * the BLE core's interrupt, which the on-chip driver services by posting its
 * own handler (the row entry MV_SHELL_DRIVER_HANDLER).
 */
#ifndef MV_SHELL_ORVANE3_H
#define MV_SHELL_ORVANE3_H

#include <stdint.h>

#include "hci_drv_onchip.h"
#include "mv_shell.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Segment B of counter/timer 0: the 512 Hz clock, continuous. */
#define MV_SHELL_TIME_BASE_CONFIG 0x194u

    /* Interrupt numbers as the core counts them: negative for the system
     * exceptions, 0 and up for the chip's interrupts. */
    typedef int32_t IRQn_Type;

    /* Sets the interrupt's bit in the core's set-enable registers; system
     * exceptions (negative numbers) are ignored. */
    void __NVIC_EnableIRQ(IRQn_Type IRQn);

    /* ITM print output on the serial-wire output. */
    void enable_print_interface(void);

    /* Counter/timer handler of segment A's compare: its only effect is to end
     * the sleep (it marks the scheduler ready, which posts nothing in a
     * bare-metal image). */
    void radio_timer_handler(void);

    /* Interrupt handlers of the vector table: the BLE core (IRQ 12) and the
     * counter/timer (IRQ 14). */
    void mv_ble_isr(void);
    void mv_ctimer_isr(void);

/* The row entry of the on-chip driver's handler. */
/* clang-format off */
#define MV_SHELL_DRIVER_HANDLER {HciDrvHandler, HciDrvHandlerInit, NULL}
    /* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_ORVANE3_H */

/*
 * The RTOS shell's Orvane3 part (see mv_rtos_shell.h): main's start-up (48
 * MHz, flash cache, the board's low-power set-up, the system timer on clock
 * select 3, the trace output) and the interrupt handlers. The BLE core's
 * interrupt sits at priority 0x80: its handler services the core (the
 * on-chip driver posts its own handler, mv_shell_orvane3_radio.h) and wakes
 * the radio task.
 *
 * An image declares itself as on the Orvane2 board (mv_rtos_shell_orvane2.h);
 * its bring-up row names MV_SHELL_DRIVER_HANDLER.
 */
#ifndef MV_RTOS_SHELL_ORVANE3_H
#define MV_RTOS_SHELL_ORVANE3_H

#include "mv_rtos_shell.h"
#include "mv_shell_orvane3_radio.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Trace output on the serial-wire output and a cleared terminal. */
    void enable_print_interface(void);

    /* Interrupt handlers of the vector table: the BLE core (IRQ 12) and the
     * counter/timer (IRQ 14, the chip support's handler table). */
    void mv_ble_isr(void);
    void mv_ctimer_isr(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_RTOS_SHELL_ORVANE3_H */

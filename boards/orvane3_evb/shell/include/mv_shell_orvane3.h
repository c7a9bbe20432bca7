/*
 * The bare-metal shell's Orvane3 part (see mv_shell.h): start-up, segment B
 * of counter/timer 0 continuous (configuration word 0x194 on this chip),
 * the counter/timer interrupt through the chip support's handler table, and
 * the BLE core's interrupt, which the on-chip driver services by posting its
 * own handler (the row entry MV_SHELL_DRIVER_HANDLER, mv_shell_orvane3_radio.h).
 */
#ifndef MV_SHELL_ORVANE3_H
#define MV_SHELL_ORVANE3_H

#include "mv_shell.h"
#include "mv_shell_orvane3_radio.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Segment B of counter/timer 0: the 512 Hz clock, continuous. */
#define MV_SHELL_TIME_BASE_CONFIG 0x194u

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

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_ORVANE3_H */

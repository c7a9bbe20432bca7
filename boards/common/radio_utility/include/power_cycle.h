/*
 * Radio power cycling beside the proximity tag application (power_cycle_demo,
 * power_cycle_demo_o3): the controller is switched off and on again in a
 * fixed rhythm while the host stack and the application keep running.
 *
 * One scheduler handler, generic_handler, serves two timers by their
 * message's event: the button polling timer (ButtonTimer, event 0xA0, every
 * 10 ms from 2 s after start) and PowerCycleTimer (event 0xA1, first 4 s
 * after start). Each power-cycle step, while the controller is on, restarts
 * the timer for 1 s and does the first of: close the open connection; stop
 * advertising; print the power-off text, shut the controller down and clear
 * ble_on. With the controller off the step prints the power-on text, boots
 * it, runs the stack's reset sequence (DmDevReset; the application restarts
 * advertising when it completes), sets ble_on and restarts the timer for
 * 10 s.
 *
 * Buttons act on the debounced press: buttons 0 and 1 print "Got Button N
 * Press\n" and give the application button code 1 short; button 2 prints
 * its text only. While the controller is off the texts are printed but no
 * code reaches the application, which would otherwise talk to a controller
 * that is not there.
 */
#ifndef POWER_CYCLE_H
#define POWER_CYCLE_H

#include <stdint.h>

#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Message events of the two timers. */
#define POWER_CYCLE_BUTTON_EVENT 0xA0u
#define POWER_CYCLE_STEP_EVENT 0xA1u
/* The first step after start, the steps while winding down, the period
 * after each power-on, in seconds. */
#define POWER_CYCLE_FIRST_STEP_SEC 4u
#define POWER_CYCLE_STEP_SEC 1u
#define POWER_CYCLE_ON_SEC 10u

    /* What differs per board. */
    typedef struct
    {
        const char *pcPowerOffText;
        const char *pcPowerOnText;
        bool_t bColdBoot; /* HciDrvRadioBoot's argument at power-on */
    } power_cycle_config_t;

    /* The controller is powered. */
    extern uint8_t ble_on;
    extern wsfTimer_t PowerCycleTimer;

    /* After the buttons' set-up (setup_buttons, whose first poll is at 2 s):
     * the button timer's event, PowerCycleTimer bound to ButtonHandlerId
     * with its event and started for the first step. Then the application
     * starts, then ble_on is set (power_cycle_started). */
    void power_cycle_setup(const power_cycle_config_t *psConfig);
    void power_cycle_started(void);

    /* The scheduler handler of both timers (registered with ButtonHandlerId
     * as its id). */
    void generic_handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* The press function of the shell's button polling. */
    void power_cycle_button_press(uint32_t ui32Button);

    /* Power-on values (host tests). */
    void power_cycle_reset_state(void);

#ifdef __cplusplus
}
#endif

#endif /* POWER_CYCLE_H */

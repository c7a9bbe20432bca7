/*
 * What the bare-metal shell (mv_shell.h) and the RTOS shell
 * (mv_rtos_shell.h) of both boards share: the scheduler-time calls each
 * shell defines on its own time base, and the button polling.
 *
 * Buttons. Images with buttons poll the board's three buttons every
 * scheduler tick from 2 s after start; each button's action runs once, on
 * the poll that sees its debounced release (a held button does nothing until
 * it is let go). Images that act on the debounced press instead (the radio
 * utility images) install a press function, called with the button's index
 * on the poll that sees the press.
 */
#ifndef MV_SHELL_COMMON_H
#define MV_SHELL_COMMON_H

#include <stdint.h>

#include "wsf_os.h"
#include "wsf_timer.h"
#include "zeridur_stack.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* One button's action on its release: a text printed and/or a button code
     * passed to AppUiBtnTest (APP_UI_BTN_NONE: none). */
    typedef struct
    {
        const char *pcText;
        uint8_t ui8BtnCode;
    } mv_shell_button_action_t;

    /* Called with the index of a button whose debounced state has just
     * become pressed. */
    typedef void (*mv_shell_button_press_t)(uint32_t ui32Button);

    /* The time-base count at the last scheduler-time update (each shell's own
     * time base). */
    extern uint32_t g_ui32LastTime;
    /* The button polling timer and its handler's id (stored by the bring-up
     * through the row entry MV_SHELL_BUTTON_HANDLER). */
    extern wsfTimer_t ButtonTimer;
    extern wsfHandlerId_t ButtonHandlerId;

    /* The shell's time base and wake-up, ready; first step of the bring-up. */
    void scheduler_timer_init(void);
    /* Whole scheduler ticks since the last update to WsfTimerUpdate(). */
    void update_scheduler_timers(void);
    /* The wake-up programmed for the next scheduler timer's expiry. */
    void set_next_wakeup(void);

    /* Installs the button actions the button handler takes (three, in button
     * order); the shells' main does it for the image. */
    void mv_shell_buttons_set(const mv_shell_button_action_t *psActions);
    /* Installs the press function (NULL: none); the shells' main does it for
     * the image. */
    void mv_shell_buttons_on_press(mv_shell_button_press_t pfnPress);
    /* Buttons initialised; the first poll 2 s from now. */
    void setup_buttons(void);
    /* Polls the buttons (again one tick later), calls the press function for
     * those just pressed and runs the actions of those just released.
     * Ignores its arguments. */
    void button_handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* The statics both shells share (buttons, the controller's handler id)
     * back to their power-on values (host tests). */
    void mv_shell_common_reset_state(void);
    /* The board's part of it. */
    void mv_shell_radio_reset_state(void);

/* The row entry of the button handler. */
/* clang-format off */
#define MV_SHELL_BUTTON_HANDLER {button_handler, NULL, &ButtonHandlerId}
    /* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_COMMON_H */

/*
 * The bare-metal shell of the images of both boards: main's start-up, the
 * scheduler's time on counter/timer 0, the loop that sleeps whenever the
 * scheduler has nothing to do, and the button polling.
 *
 * Scheduler time. Counter/timer 0 runs on the 512 Hz low-frequency clock,
 * which keeps running in deep sleep: segment B is the free-running 16-bit
 * time base, segment A the one-shot wake-up. Five counts make one scheduler
 * tick (WSF_MS_PER_TICK, nominally 10 ms, 5/512 s in fact). Each loop pass
 * hands the whole ticks elapsed since the last pass to WsfTimerUpdate() and
 * keeps the counts of the tick not yet complete for the next pass, so the
 * scheduler's timers never run slow. The wake-up is the next timer's expiry;
 * with no timer running, or when the expiry is beyond what the 16-bit
 * segment can hold, the core wakes after 0x8000 counts (64 s) and the loop
 * recomputes. The loop therefore always runs within one wrap of segment B.
 *
 * Buttons. Images with buttons poll the board's three buttons every tick
 * from 2 s after start; each button's action runs once, on the poll that
 * sees its debounced release (a held button does nothing until it is let
 * go).
 *
 * The board's own part (mv_shell_orvane2.h, mv_shell_orvane3.h): start-up,
 * scheduler_timer_init() with the board's segment B configuration, the
 * interrupt handlers, and the handler-row entries of its controller driver.
 */
#ifndef MV_SHELL_H
#define MV_SHELL_H

#include <stdbool.h>
#include <stdint.h>

#include "wsf_os.h"
#include "wsf_timer.h"
#include "zeridur_stack.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Counter/timer 0 configuration words: segment A counts once on the 512 Hz
 * clock with its compare interrupt; segment B's word is the board's. */
#define MV_SHELL_WAKEUP_CONFIG 0x214u
/* Counts of one scheduler tick. */
#define MV_SHELL_COUNTS_PER_TICK 5u
/* The longest wake-up: also the one used when no timer runs. */
#define MV_SHELL_IDLE_WAKEUP 0x8000u
/* Counter/timer interrupt bit of segment A of timer 0 (compare 0). */
#define MV_SHELL_WAKEUP_INTERRUPT 0x1u

    /* One button's action on its release: a text printed and/or a button code
     * passed to AppUiBtnTest (APP_UI_BTN_NONE: none). */
    typedef struct
    {
        const char *pcText;
        uint8_t ui8BtnCode;
    } mv_shell_button_action_t;

    /* What an image hands to its board's shell. */
    typedef struct
    {
        const char *pcBanner;             /* printed after the trace output is on */
        const zeridur_stack_row_t *psRow; /* the stack bring-up */
        /* The three buttons' actions, in button order; NULL: the image has no
         * buttons, never polls them and registers no button handler. */
        const mv_shell_button_action_t *psButtons;
        void (*pfnStart)(void); /* the application's start; NULL: none */
        /* Orvane2: the flash cache on at start-up (fit_demo, ibeacon_demo). */
        bool bCacheEnable;
        /* The loop masks interrupts before it programs the wake-up instead of
         * after (peer_client_demo). */
        bool bMaskBeforeWakeup;
    } mv_shell_image_t;

    /* Segment B's count at the last scheduler-time update. */
    extern uint32_t g_ui32LastTime;
    /* The button polling timer and its handler's id (stored by the bring-up
     * through the row entry MV_SHELL_BUTTON_HANDLER). */
    extern wsfTimer_t ButtonTimer;
    extern wsfHandlerId_t ButtonHandlerId;

    /* The image's main: start-up, bring-up, the start function, the loop.
     * Never returns. */
    __attribute__((noreturn)) void mv_shell_main(const mv_shell_image_t *psImage);

    /* Board part: starts counter/timer 0 (segment B free-running, segment A
     * ready for wake-ups) and its interrupt. First step of the bring-up. */
    void scheduler_timer_init(void);
    /* Whole ticks since the last update to WsfTimerUpdate(). */
    void update_scheduler_timers(void);
    /* Segment A programmed for the next timer's expiry and started. */
    void set_next_wakeup(void);

    /* The loop of the images: never returns. */
    __attribute__((noreturn)) void mv_shell_loop(bool bMaskBeforeWakeup);

    /* Installs the button actions the button handler takes (three, in button
     * order); mv_shell_main does it for the image. */
    void mv_shell_buttons_set(const mv_shell_button_action_t *psActions);
    /* Buttons initialised; the first poll 2 s from now. */
    void setup_buttons(void);
    /* Polls the buttons (again one tick later) and runs the actions of those
     * just released. Ignores its arguments. */
    void button_handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Every static of the shell back to its power-on value (for host programs
     * that run the firmware many times in one process). */
    void mv_shell_reset_state(void);

/* The row entry of the button handler. */
/* clang-format off */
#define MV_SHELL_BUTTON_HANDLER {button_handler, NULL, &ButtonHandlerId}
    /* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_H */

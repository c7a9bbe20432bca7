/*
 * The bare-metal shell of the images of both boards: main's start-up, the
 * scheduler's time on counter/timer 0, and the loop that sleeps whenever the
 * scheduler has nothing to do (the button polling and the stack bring-up are
 * both shells', mv_shell_common.h, zeridur_stack.h).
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
 * The board's own part (mv_shell_orvane2.h, mv_shell_orvane3.h): start-up,
 * scheduler_timer_init() with the board's segment B configuration, the
 * interrupt handlers, and the handler-row entries of its controller driver.
 */
#ifndef MV_SHELL_H
#define MV_SHELL_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_shell_common.h"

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
        /* Images acting on the debounced press (the radio utility images):
         * called with the button's index; the buttons are polled as for
         * psButtons. NULL: none. */
        mv_shell_button_press_t pfnButtonPress;
    } mv_shell_image_t;

    /* The image's main: start-up, bring-up, the start function, the loop.
     * Never returns. */
    __attribute__((noreturn)) void mv_shell_main(const mv_shell_image_t *psImage);

    /* scheduler_timer_init() (board part) starts counter/timer 0 (segment B
     * free-running, segment A ready for wake-ups) and its interrupt;
     * g_ui32LastTime is segment B's count; set_next_wakeup() programs segment
     * A and starts it. */

    /* The loop of the images: never returns. */
    __attribute__((noreturn)) void mv_shell_loop(bool bMaskBeforeWakeup);
    /* One pass of it: scheduler time, the handlers, the wake-up, and the sleep
     * when the scheduler has nothing to do, unless *pbStop (when given) was set
     * meanwhile (a test image whose work is done). */
    void mv_shell_loop_pass(bool bMaskBeforeWakeup, const volatile bool *pbStop);

    /* The bare-metal shell's own statics back to their power-on values (for
     * host programs that run the firmware many times in one process). */
    void mv_shell_reset_state(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_H */

/*
 * The LED of ota_blinky_demo: the board's LED on pad 29, lit at set-up,
 * first toggled 2 s later, then every 500 ms (a 1 s blink period) from a
 * scheduler timer, while the BLE application runs.
 *
 * led_handler is a scheduler handler of the image's bring-up row, whose id
 * the bring-up stores in LEDHandlerId; setup_leds runs in the radio task
 * after the bring-up and before the application's start.
 */
#ifndef LED_BLINKER_H
#define LED_BLINKER_H

#include "wsf_os.h"
#include "wsf_timer.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The LED's pad, and its times. */
#define LED_BLINKER_PAD 29u
#define LED_BLINKER_FIRST_MS 2000u
#define LED_BLINKER_PERIOD_MS 500u

    extern wsfTimer_t LEDTimer;
    extern wsfHandlerId_t LEDHandlerId;

    /* Pad 29 driven high as a push-pull GPIO output; the timer started for
     * the first toggle. */
    void setup_leds(void);

    /* The timer's handler: restarts it for 500 ms and toggles the LED. */
    void led_handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* The timer and the handler id as at power-on (test fixture). */
    void led_blinker_reset_state(void);

#ifdef __cplusplus
}
#endif

#endif /* LED_BLINKER_H */

/* The demonstration image of the virtual board: plain firmware written only
 * against the hardware seam, in C, as an application would be. */
#ifndef DEMO_IMAGE_H
#define DEMO_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DEMO_TIMER_BASE 0x50000000u
#define DEMO_TIMER_IRQ 5u
#define DEMO_TIMER_PERIOD_US 5000u
#define DEMO_WAKEUPS 3u

/* Runs the demonstration; returns the number of timer wake-ups seen. */
uint32_t demo_main(void);

#ifdef __cplusplus
}
#endif

#endif

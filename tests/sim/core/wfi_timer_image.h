/* A test image of the board-run tests: plain firmware written only against
 * the hardware seam, in C, as an application would be, that sleeps in WFI
 * until a periodic timer interrupt wakes it. */
#ifndef WFI_TIMER_IMAGE_H
#define WFI_TIMER_IMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WFI_TIMER_BASE 0x50000000u
#define WFI_TIMER_IRQ 5u
#define WFI_TIMER_PERIOD_US 5000u
#define WFI_TIMER_WAKEUPS 3u

/* Runs the image; returns the number of timer wake-ups seen. */
uint32_t wfi_timer_image_main(void);

#ifdef __cplusplus
}
#endif

#endif

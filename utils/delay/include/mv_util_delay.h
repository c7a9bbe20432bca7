/*
 * Busy-wait delays in milliseconds and microseconds, through the chip's
 * boot-ROM delay routine (three core cycles per count).
 *
 * The count is computed in 32 bits from the system clock the chip reports:
 * ms x (sysclk / 3000) or us x (sysclk / 3000000). A delay whose count does
 * not fit (about 268 s at 48 MHz) wraps to a shorter wait; callers keep their
 * delays well below that.
 */
#ifndef MV_UTIL_DELAY_H
#define MV_UTIL_DELAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Boot-ROM delay counts per millisecond and per microsecond at a system
 * clock of `sysclk_hz`. */
#define MV_UTIL_DELAY_COUNTS_PER_MS(sysclk_hz) ((uint32_t)(sysclk_hz) / 3000u)
#define MV_UTIL_DELAY_COUNTS_PER_US(sysclk_hz) ((uint32_t)(sysclk_hz) / 3000000u)

    void mv_util_delay_ms(uint32_t ui32MilliSeconds);
    void mv_util_delay_us(uint32_t ui32MicroSeconds);

#ifdef __cplusplus
}
#endif

#endif /* MV_UTIL_DELAY_H */

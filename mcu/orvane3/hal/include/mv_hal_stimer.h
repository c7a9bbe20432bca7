/*
 * System timer: a free-running 32-bit counter with eight compare channels.
 * A compare is written as a delta from the current count and reads back as
 * the absolute count it will match.
 */
#ifndef MV_HAL_STIMER_H
#define MV_HAL_STIMER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* bits 0..3 clock select, 8..15 compare enables, 31 freeze */
typedef uint32_t mv_hal_stimer_config_t;

#define MV_HAL_STIMER_XTAL_32KHZ 3u
#define MV_HAL_STIMER_CFG_COMPARE_A_ENABLE (1u << 8)

#define MV_HAL_STIMER_COMPARE_COUNT 8u
/* A read-back within this many counts after the intended match is taken. */
#define MV_HAL_STIMER_COMPARE_WINDOW 10
#define MV_HAL_STIMER_COMPARE_ATTEMPTS 4u

uint32_t mv_hal_stimer_config(uint32_t config);
uint32_t mv_hal_stimer_counter_get(void);
void mv_hal_stimer_compare_delta_set(uint32_t compare, uint32_t delta);
void mv_hal_stimer_int_enable(uint32_t mask);
void mv_hal_stimer_int_clear(uint32_t mask);
uint32_t mv_hal_stimer_int_status_get(bool enabledOnly);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_STIMER_H */

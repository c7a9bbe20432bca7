/*
 * The core's SysTick timer on its reference clock (24 ticks per microsecond
 * at the 48 MHz setting), with blocking tick and microsecond waits.
 */
#ifndef MV_HAL_SYSTICK_H
#define MV_HAL_SYSTICK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_SYSTICK_MAX_RELOAD 0x00FFFFFFu

void mv_hal_systick_start(void);
void mv_hal_systick_stop(void);
void mv_hal_systick_int_enable(void);
void mv_hal_systick_int_disable(void);
uint32_t mv_hal_systick_int_status_get(void);
void mv_hal_systick_reset(void);
void mv_hal_systick_load(uint32_t reload);
uint32_t mv_hal_systick_count(void);
void mv_hal_systick_wait_ticks(uint32_t ticks);
void mv_hal_systick_delay_us(uint32_t us);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_SYSTICK_H */

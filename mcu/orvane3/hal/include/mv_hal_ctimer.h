/*
 * Counter/timers: eight timers of two 16-bit segments (A and B) that can be
 * linked into one 32-bit timer, with one handler slot per interrupt status
 * bit.
 *
 * The images' counter/timer interrupt handler reads and clears the status
 * and passes it to mv_hal_ctimer_int_service.
 */
#ifndef MV_HAL_CTIMER_H
#define MV_HAL_CTIMER_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_CTIMER_SEGMENT_A 0x0000FFFFu
#define MV_HAL_CTIMER_SEGMENT_B 0xFFFF0000u
#define MV_HAL_CTIMER_SEGMENT_LINKED 0xFFFFFFFFu

#define MV_HAL_CTIMER_TIMER_COUNT 8u

/* One segment's control half: enable, clock source, function, interrupt
 * enables, given in the low 16 bits. */
typedef uint32_t mv_hal_ctimer_cfg_t;

typedef void (*mv_hal_ctimer_handler_t)(void);

extern const uint32_t g_ui32TMRAddrTbl[MV_HAL_CTIMER_TIMER_COUNT];
extern mv_hal_ctimer_handler_t g_mv_hal_ctimer_ppfnHandlers[32];
/* Clock source of each segment as last written; 0xFF = not known yet. */
extern uint8_t g_ui8ClkSrc[MV_HAL_CTIMER_TIMER_COUNT][2];
/* No handlers and no clock source known, as at reset (for host programs that
 * run the firmware many times in one process). */
void mv_hal_ctimer_reset_state(void);
/* Counter bits that may change between two back-to-back reads, per clock
 * source; 0 = synchronous, one read suffices. */
extern const uint8_t g_ui8TmrClkSrcMask[32];

/* Each call taking a timer number returns OUT_OF_RANGE (and touches
 * nothing) for a timer outside 0..7. */
uint32_t mv_hal_ctimer_config_single(uint32_t timer, uint32_t segment, uint32_t config);
uint32_t mv_hal_ctimer_start(uint32_t timer, uint32_t segment);
uint32_t mv_hal_ctimer_stop(uint32_t timer, uint32_t segment);
uint32_t mv_hal_ctimer_clear(uint32_t timer, uint32_t segment);
uint32_t mv_hal_ctimer_period_set(uint32_t timer, uint32_t segment, uint32_t period,
                                  uint32_t onTime);
/* The segment's count; 0 for a timer outside 0..7. */
uint32_t mv_hal_ctimer_read(uint32_t timer, uint32_t segment);

void mv_hal_ctimer_int_enable(uint32_t mask);
void mv_hal_ctimer_int_clear(uint32_t mask);
uint32_t mv_hal_ctimer_int_status_get(bool enabledOnly);
/* mask must have exactly one bit set. */
void mv_hal_ctimer_int_register(uint32_t mask, mv_hal_ctimer_handler_t handler);
/* Calls the handler of every set bit, highest bit first. */
void mv_hal_ctimer_int_service(uint32_t status);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_CTIMER_H */

/*
 * Counter/timers: four timers of two 16-bit segments (A in the low half of
 * each register, B in the high half) that the link bit joins into one 32-bit
 * timer; configuration, start/stop/clear, period, the glitch-free counter
 * read, and the shared interrupt registers with a 16-slot handler table.
 */
#ifndef MV_HAL_CTIMER_H
#define MV_HAL_CTIMER_H

#include <stdbool.h>
#include <stdint.h>

#include "orvane2_regs.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Segment selectors. */
#define MV_HAL_CTIMER_SEGMENT_A 0x0000FFFFu
#define MV_HAL_CTIMER_SEGMENT_B 0xFFFF0000u
#define MV_HAL_CTIMER_SEGMENT_LINKED 0xFFFFFFFFu

/* Pieces of a segment's 16-bit configuration word. */
#define MV_HAL_CTIMER_ENABLE ORVANE2_CTIMER_CTRL_EN
#define MV_HAL_CTIMER_CLK(sel)                                                                     \
    ((((uint32_t)(sel)) << ORVANE2_CTIMER_CTRL_CLK_SHIFT) & ORVANE2_CTIMER_CTRL_CLK_MASK)
#define MV_HAL_CTIMER_FN(fn)                                                                       \
    ((((uint32_t)(fn)) << ORVANE2_CTIMER_CTRL_FN_SHIFT) & ORVANE2_CTIMER_CTRL_FN_MASK)
#define MV_HAL_CTIMER_FN_ONCE MV_HAL_CTIMER_FN(ORVANE2_CTIMER_FN_SINGLE_COUNT)
#define MV_HAL_CTIMER_FN_REPEAT MV_HAL_CTIMER_FN(ORVANE2_CTIMER_FN_REPEAT_COUNT)
#define MV_HAL_CTIMER_FN_PWM_ONCE MV_HAL_CTIMER_FN(ORVANE2_CTIMER_FN_SINGLE_PULSE)
#define MV_HAL_CTIMER_FN_PWM_REPEAT MV_HAL_CTIMER_FN(ORVANE2_CTIMER_FN_REPEAT_PULSE)
#define MV_HAL_CTIMER_FN_CONTINUOUS MV_HAL_CTIMER_FN(ORVANE2_CTIMER_FN_CONTINUOUS)
#define MV_HAL_CTIMER_INT_ENABLE ORVANE2_CTIMER_CTRL_IE0
#define MV_HAL_CTIMER_INT1_ENABLE ORVANE2_CTIMER_CTRL_IE1
#define MV_HAL_CTIMER_HFRC_12MHZ MV_HAL_CTIMER_CLK(ORVANE2_CTIMER_CLK_HFRC_DIV4)
#define MV_HAL_CTIMER_HFRC_3MHZ MV_HAL_CTIMER_CLK(ORVANE2_CTIMER_CLK_HFRC_DIV16)
#define MV_HAL_CTIMER_XT_32_768KHZ MV_HAL_CTIMER_CLK(ORVANE2_CTIMER_CLK_XT)
#define MV_HAL_CTIMER_LFRC_512HZ MV_HAL_CTIMER_CLK(ORVANE2_CTIMER_CLK_LFRC_DIV2)

/* Interrupt status bits: compare 0 of each segment, then compare 1. */
#define MV_HAL_CTIMER_INT_TIMERA0 ORVANE2_CTIMER_INT_CMP0(0u, 0u)
#define MV_HAL_CTIMER_INT_TIMERB0 ORVANE2_CTIMER_INT_CMP0(0u, 1u)
#define MV_HAL_CTIMER_INT_TIMERA1 ORVANE2_CTIMER_INT_CMP0(1u, 0u)
#define MV_HAL_CTIMER_INT_TIMERB1 ORVANE2_CTIMER_INT_CMP0(1u, 1u)
#define MV_HAL_CTIMER_INT_TIMERA2 ORVANE2_CTIMER_INT_CMP0(2u, 0u)
#define MV_HAL_CTIMER_INT_TIMERB2 ORVANE2_CTIMER_INT_CMP0(2u, 1u)
#define MV_HAL_CTIMER_INT_TIMERA3 ORVANE2_CTIMER_INT_CMP0(3u, 0u)
#define MV_HAL_CTIMER_INT_TIMERB3 ORVANE2_CTIMER_INT_CMP0(3u, 1u)

#define MV_HAL_CTIMER_HANDLER_SLOTS 16u

    /* One segment's 16-bit control value, in the low half. */
    typedef uint32_t mv_hal_ctimer_cfg_t;
    typedef void (*mv_hal_ctimer_handler_t)(void);

    /* Handler slots, one per interrupt status bit 0..15; null at start. */
    extern mv_hal_ctimer_handler_t mv_hal_ctimer_ppfnHandlers[MV_HAL_CTIMER_HANDLER_SLOTS];
    /* Every handler slot empty, as at reset (for host programs that run the
     * firmware many times in one process). */
    void mv_hal_ctimer_reset_state(void);

    void mv_hal_ctimer_config_single(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask,
                                     mv_hal_ctimer_cfg_t ui32ConfigVal);
    void mv_hal_ctimer_start(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask);
    void mv_hal_ctimer_stop(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask);
    void mv_hal_ctimer_clear(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask);
    void mv_hal_ctimer_period_set(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask,
                                  uint32_t ui32Period, uint32_t ui32OnTime);
    /* The segment's count, read three times so that a read racing a counter
     * update is not taken at face value. */
    uint32_t mv_hal_ctimer_read(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask);

    void mv_hal_ctimer_int_enable(uint32_t ui32Interrupt);
    void mv_hal_ctimer_int_clear(uint32_t ui32Interrupt);
    uint32_t mv_hal_ctimer_int_status_get(bool bEnabledOnly);
    void mv_hal_ctimer_int_service(uint32_t ui32Status);

    /* Three reads of a register back to back with interrupts masked. */
    void back2back_reads(uint32_t ui32Address, uint32_t ui32Data[3]);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_CTIMER_H */

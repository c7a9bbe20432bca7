/*
 * System timer: a free-running 32-bit counter with eight compare channels
 * whose values are written as deltas from the current count. Compare 0 is
 * the RTOS kernel tick.
 */
#ifndef MV_HAL_STIMER_H
#define MV_HAL_STIMER_H

#include <stdbool.h>
#include <stdint.h>

#include "orvane2_regs.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef uint32_t mv_hal_stimer_config_t;

/* Configuration word pieces. */
#define MV_HAL_STIMER_NO_CLK ORVANE2_STIMER_CLK_NONE
#define MV_HAL_STIMER_HFRC_3MHZ ORVANE2_STIMER_CLK_HFRC_DIV16
#define MV_HAL_STIMER_HFRC_187_5KHZ ORVANE2_STIMER_CLK_HFRC_DIV256
#define MV_HAL_STIMER_XTAL_32KHZ ORVANE2_STIMER_CLK_XT
#define MV_HAL_STIMER_XTAL_16KHZ ORVANE2_STIMER_CLK_XT_DIV2
#define MV_HAL_STIMER_XTAL_1KHZ ORVANE2_STIMER_CLK_XT_DIV32
#define MV_HAL_STIMER_LFRC_1KHZ ORVANE2_STIMER_CLK_LFRC
#define MV_HAL_STIMER_CFG_COMPARE_ENABLE(n) ORVANE2_STIMER_CFG_COMPARE_EN(n)
#define MV_HAL_STIMER_CFG_FREEZE ORVANE2_STIMER_CFG_FREEZE
#define MV_HAL_STIMER_INT_COMPARE(n) ORVANE2_STIMER_INT_COMPARE(n)

    /* Writes the configuration and keeps the clock request in step with its
     * clock select; returns the previous configuration. */
    uint32_t mv_hal_stimer_config(mv_hal_stimer_config_t ui32STimerConfig);
    uint32_t mv_hal_stimer_counter_get(void);
    /* Compare ui32CmprInstance (0..7) matches ui32Delta counts from now;
     * other instance numbers are ignored. The compare keeps its enable. */
    void mv_hal_stimer_compare_delta_set(uint32_t ui32CmprInstance, uint32_t ui32Delta);
    void mv_hal_stimer_int_enable(uint32_t ui32Interrupt);
    void mv_hal_stimer_int_clear(uint32_t ui32Interrupt);
    uint32_t mv_hal_stimer_int_status_get(bool bEnabledOnly);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_STIMER_H */

/*
 * Sleep entry and the floating-point unit's access and stacking settings.
 */
#ifndef MV_HAL_SYSCTRL_H
#define MV_HAL_SYSCTRL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_SYSCTRL_NORMAL_SLEEP 0u
#define MV_HAL_SYSCTRL_DEEP_SLEEP 1u

    /* Sleeps until an interrupt; deep sleep only while the trace port is off. */
    void mv_hal_sysctrl_sleep(uint32_t bSleepDeep);
    void mv_hal_sysctrl_fpu_enable(void);
    void mv_hal_sysctrl_fpu_stacking_enable(bool bLazy);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_SYSCTRL_H */

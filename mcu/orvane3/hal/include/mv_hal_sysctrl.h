/*
 * Sleep and floating-point set-up of the Cortex-M4F core.
 */
#ifndef MV_HAL_SYSCTRL_H
#define MV_HAL_SYSCTRL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_SYSCTRL_NORMAL_SLEEP false
#define MV_HAL_SYSCTRL_DEEP_SLEEP true

/* Value of the last bus write-buffer flush read. */
extern volatile uint32_t g_ui32BusWriteFlush;

void mv_hal_sysctrl_sleep(bool deep);
void mv_hal_sysctrl_fpu_enable(void);
void mv_hal_sysctrl_fpu_stacking_enable(bool lazy);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_SYSCTRL_H */

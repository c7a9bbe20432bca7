/*
 * Power controller: peripheral power domains, memory banks and the start-up
 * low-power defaults.
 */
#ifndef MV_HAL_PWRCTRL_H
#define MV_HAL_PWRCTRL_H

#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* One row per peripheral number: the enable bit and the domain status bit. */
typedef struct
{
    uint32_t ui32PeriphEnable;
    uint32_t ui32PeriphStatus;
    uint32_t ui32PeriphEvent;
} mv_hal_pwrctrl_periph_t;

#define MV_HAL_PWRCTRL_PERIPH_COUNT 15u
#define MV_HAL_PWRCTRL_PERIPH_SCARD 11u
#define MV_HAL_PWRCTRL_PERIPH_BLEL 14u

extern const mv_hal_pwrctrl_periph_t
    mv_hal_pwrctrl_peripheral_control[MV_HAL_PWRCTRL_PERIPH_COUNT];

/* One row per memory configuration. */
typedef struct
{
    uint32_t ui32MemoryEnable;
    uint32_t ui32MemoryStatus;
    uint32_t ui32PwrEnableMask;
    uint32_t ui32GroupMask;
    uint32_t ui32StatusMask;
} mv_hal_pwrctrl_mem_t;

#define MV_HAL_PWRCTRL_MEMORY_COUNT 18u

extern const mv_hal_pwrctrl_mem_t mv_hal_pwrctrl_memory_control[MV_HAL_PWRCTRL_MEMORY_COUNT];

/* OUT_OF_RANGE for an index outside the table; FAIL when the domain status
 * does not follow within two 10-microsecond waits. */
uint32_t mv_hal_pwrctrl_periph_enable(uint32_t index);
uint32_t mv_hal_pwrctrl_periph_disable(uint32_t index);
uint32_t mv_hal_pwrctrl_memory_enable(uint32_t row);

uint32_t mv_hal_pwrctrl_low_power_init(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_PWRCTRL_H */

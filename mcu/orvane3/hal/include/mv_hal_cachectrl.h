/*
 * Flash cache and flash timing controller.
 */
#ifndef MV_HAL_CACHECTRL_H
#define MV_HAL_CACHECTRL_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
/* C linkage keeps the declarations below unmangled when this header is included from C++, so C and
   C++ sources link to the same symbols. */
extern "C"
{
#endif

typedef struct
{
    /* Only values 0..15 fit the four target bits 4..7. */
    uint8_t ui8CacheConfig; /* to bits 4..7 */
    /* Only values 0..3 fit the two target bits 8..9. */
    uint8_t ui8EnableMode;  /* to bits 8..9 */
    bool bLRU;              /* to bit 1 */
} mv_hal_cachectrl_config_t;

extern const mv_hal_cachectrl_config_t mv_hal_cachectrl_defaults;

/* Argument of MV_HAL_CACHECTRL_CONTROL_REGION_SET. */
typedef struct
{
    uint8_t ui8RegionNum; /* 0 or 1 */
    uint8_t ui8Enable;
    uint32_t ui32StartAddr;
    uint32_t ui32EndAddr;
} mv_hal_cachectrl_range_t;

/* Request numbers are not contiguous: 3 to 8 have no name here, while 11 to 17 run in sequence. */
#define MV_HAL_CACHECTRL_CONTROL_INVALIDATE 1u
#define MV_HAL_CACHECTRL_CONTROL_STATISTICS_RESET 2u
#define MV_HAL_CACHECTRL_CONTROL_MONITOR_ENABLE 9u
#define MV_HAL_CACHECTRL_CONTROL_MONITOR_DISABLE 10u
#define MV_HAL_CACHECTRL_CONTROL_FLASH_TIMING_0 11u
#define MV_HAL_CACHECTRL_CONTROL_FLASH_TIMING_1 12u
#define MV_HAL_CACHECTRL_CONTROL_FLASH_TIMING_2 13u
#define MV_HAL_CACHECTRL_CONTROL_FLASH_MODE_SET 14u
#define MV_HAL_CACHECTRL_CONTROL_FLASH_DELAY_SET 15u
#define MV_HAL_CACHECTRL_CONTROL_FLASH_WAIT_SET 16u
#define MV_HAL_CACHECTRL_CONTROL_REGION_SET 17u

uint32_t mv_hal_cachectrl_config(const mv_hal_cachectrl_config_t *pConfig);
uint32_t mv_hal_cachectrl_enable(void);
/* pArgs is untyped; for REGION_SET it points to a mv_hal_cachectrl_range_t. */
uint32_t mv_hal_cachectrl_control(uint32_t request, void *pArgs);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_CACHECTRL_H */

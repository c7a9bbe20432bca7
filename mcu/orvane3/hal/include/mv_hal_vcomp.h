/*
 * Voltage comparator: a thin register interface. None of the calls masks
 * interrupts.
 */
#ifndef MV_HAL_VCOMP_H
#define MV_HAL_VCOMP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Each field already in its bit position of the configuration register. */
typedef struct
{
    uint32_t ui32LevelSelect; /* bits 16..19 */
    uint32_t ui32PosInput;    /* bits 0..1 */
    uint32_t ui32NegInput;    /* bits 8..9 */
} mv_hal_vcomp_config_t;

#define MV_HAL_VCOMP_INT_OUTLOW (1u << 0)
#define MV_HAL_VCOMP_INT_OUTHIGH (1u << 1)

void mv_hal_vcomp_config(const mv_hal_vcomp_config_t *psConfig);
void mv_hal_vcomp_dac_level_set(uint32_t ui32Level);
/* 1 while the input is above the reference. */
uint32_t mv_hal_vcomp_read(void);
void mv_hal_vcomp_enable(void);
void mv_hal_vcomp_disable(void);
void mv_hal_vcomp_int_enable(uint32_t ui32Mask);
void mv_hal_vcomp_int_disable(uint32_t ui32Mask);
uint32_t mv_hal_vcomp_int_enable_get(void);
uint32_t mv_hal_vcomp_int_status_get(bool bEnabledOnly);
void mv_hal_vcomp_int_set(uint32_t ui32Mask);
void mv_hal_vcomp_int_clear(uint32_t ui32Mask);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_VCOMP_H */

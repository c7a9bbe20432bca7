/*
 * Interrupt master control, the same in every chip support library.
 *
 * The interrupt mask (PRIMASK) is the libraries' only lock. A critical
 * section is
 *     uint32_t saved = mv_hal_interrupt_master_disable();
 *     ...
 *     mv_hal_interrupt_master_set(saved);
 * Each section restores what it found, so sections nest.
 */
#ifndef MV_HAL_INTERRUPT_MASTER_H
#define MV_HAL_INTERRUPT_MASTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Masks interrupts (CPSID I); returns the previous PRIMASK. */
uint32_t mv_hal_interrupt_master_disable(void);
/* Unmasks interrupts (CPSIE I); returns the previous PRIMASK. */
uint32_t mv_hal_interrupt_master_enable(void);
/* Writes PRIMASK: restores a value returned by one of the two above. */
void mv_hal_interrupt_master_set(uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_INTERRUPT_MASTER_H */

/*
 * Interrupt control of the first-generation Orvane chip.
 *
 * Interrupts are numbered as vector numbers: 0..15 the processor's system
 * exceptions, 16 + n external interrupt n. The chip has 32 external
 * interrupts (vectors 16..47); other vector numbers are ignored. The
 * interrupt master calls come with the module (mv_hal_interrupt_master.h).
 */
#ifndef MV_HAL_INTERRUPT_H
#define MV_HAL_INTERRUPT_H

#include <stdint.h>

#include "mv_hal_interrupt_master.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_INTERRUPT_MEMMANAGE 4u
#define MV_HAL_INTERRUPT_BUSFAULT 5u
#define MV_HAL_INTERRUPT_USAGEFAULT 6u
#define MV_HAL_INTERRUPT_EXTERNAL_FIRST 16u
#define MV_HAL_INTERRUPT_EXTERNAL_LAST 47u

/* Fault vectors 4..6 switch their system-handler enable; external vectors
 * their NVIC enable. */
void mv_hal_interrupt_enable(uint32_t vector);
void mv_hal_interrupt_disable(uint32_t vector);
/* Vectors 16..31 only. */
void mv_hal_interrupt_pend_set(uint32_t vector);
void mv_hal_interrupt_pend_clear(uint32_t vector);
/* priority is the whole priority byte, written unshifted. */
void mv_hal_interrupt_priority_set(uint32_t vector, uint32_t priority);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_INTERRUPT_H */

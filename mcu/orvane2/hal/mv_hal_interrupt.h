/*
 * Critical sections and interrupt enables by exception number.
 *
 * Critical sections are the interrupt master calls every chip library
 * shares (mv_hal_interrupt_master.h).
 */
#ifndef MV_HAL_INTERRUPT_H
#define MV_HAL_INTERRUPT_H

#include <stdint.h>

#include "mv_hal_interrupt_master.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Exception numbers 4, 5, 6 enable the memory-management, bus and usage
     * faults; 16..47 enable that external interrupt; others are ignored. */
    void mv_hal_interrupt_enable(uint32_t ui32Interrupt);
    /* Sets the priority byte of external interrupt ui32Interrupt (16..47). */
    void mv_hal_interrupt_priority_set(uint32_t ui32Interrupt, uint32_t ui32Priority);

/* Exception numbers used by this SDK's images. */
#define MV_HAL_INTERRUPT_MEMMANAGE 4u
#define MV_HAL_INTERRUPT_BUSFAULT 5u
#define MV_HAL_INTERRUPT_USAGEFAULT 6u
#define MV_HAL_INTERRUPT_IOMASTER5 27u
#define MV_HAL_INTERRUPT_GPIO 28u
#define MV_HAL_INTERRUPT_CTIMER 29u
#define MV_HAL_INTERRUPT_UART 30u
#define MV_HAL_INTERRUPT_UART1 31u
#define MV_HAL_INTERRUPT_STIMER_CMPR0 35u

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_INTERRUPT_H */

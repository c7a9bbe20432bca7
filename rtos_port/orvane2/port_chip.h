/* What the port does differently on the Orvane2 chip. */
#ifndef PORT_CHIP_H
#define PORT_CHIP_H

#include "mv_hal_interrupt.h"

#define PORT_PENDSV_HANDLER mv_pendsv_isr
#define PORT_SVC_HANDLER mv_svcall_isr
#define PORT_SYSTICK_HANDLER mv_systick_isr

/* No check of the implemented priority bits. */
#define PORT_REQUIRED_PRIORITY_BITS 0

/* The tick interrupt (vector 35) at the lowest priority, through the chip
 * support library. */
static inline void vPortChipEnableTickInterrupt(void)
{
    mv_hal_interrupt_priority_set(MV_HAL_INTERRUPT_STIMER_CMPR0, 0xE0);
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_STIMER_CMPR0);
}

#endif /* PORT_CHIP_H */

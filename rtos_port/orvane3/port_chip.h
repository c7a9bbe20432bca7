/* What the port does differently on the Orvane3 chip. */
#ifndef PORT_CHIP_H
#define PORT_CHIP_H

#include "cmsis_cm4.h"
#include "mv_hal_orvane3_regs.h"

#define PORT_PENDSV_HANDLER PendSV_Handler
#define PORT_SVC_HANDLER SVC_Handler
#define PORT_SYSTICK_HANDLER SysTick_Handler

/* The chip implements three priority bits, and the port insists on it. */
#define PORT_REQUIRED_PRIORITY_BITS 3

/* The tick interrupt at the lowest priority, through the core's NVIC. */
static inline void vPortChipEnableTickInterrupt(void)
{
    NVIC_SetPriority(O3_IRQ_STIMER_CMPR0, 7);
    NVIC_EnableIRQ(O3_IRQ_STIMER_CMPR0);
}

#endif /* PORT_CHIP_H */

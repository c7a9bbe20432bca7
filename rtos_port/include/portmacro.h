/*
 * Port types and macros of the Cortex-M4F port (ARMv7-M with FPU).
 *
 * Interrupt masking is the base-priority register: the kernel masks only
 * priorities 0x80 to 0xE0, so more urgent interrupts keep running through
 * kernel critical sections. A yield pends PendSV, whose handler switches
 * tasks once no other exception is active.
 *
 * Every access goes through the hardware seam, so the same macros serve the
 * host build, where the context switch runs on fibres.
 */
#ifndef PORTMACRO_H
#define PORTMACRO_H

#include <stdint.h>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef uint32_t StackType_t;
    typedef long BaseType_t;
    typedef unsigned long UBaseType_t;
    typedef uint32_t TickType_t;

#define portMAX_DELAY ((TickType_t)0xFFFFFFFFUL)
#define portTICK_TYPE_IS_ATOMIC 1
#define portSTACK_GROWTH (-1)
#define portTICK_PERIOD_MS ((TickType_t)1000 / configTICK_RATE_HZ)
#define portBYTE_ALIGNMENT 8
#define portBYTE_ALIGNMENT_MASK (0x0007)

    /* Requests a context switch: PendSV runs as soon as nothing more urgent is
     * active and the mask allows it. */
    static inline void vPortYield(void)
    {
        hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSVSET);
        __DSB();
        __ISB();
    }
#define portYIELD() vPortYield()
#define portYIELD_WITHIN_API() vPortYield()
#define portEND_SWITCHING_ISR(xSwitchRequired)                                                     \
    do                                                                                             \
    {                                                                                              \
        if ((xSwitchRequired) != 0)                                                                \
        {                                                                                          \
            vPortYield();                                                                          \
        }                                                                                          \
    } while (0)
#define portYIELD_FROM_ISR(x) portEND_SWITCHING_ISR(x)

    static inline void vPortRaiseBASEPRI(void)
    {
        __set_BASEPRI(configMAX_SYSCALL_INTERRUPT_PRIORITY);
        __ISB();
        __DSB();
    }

    static inline uint32_t ulPortRaiseBASEPRI(void)
    {
        const uint32_t ulOriginal = __get_BASEPRI();
        vPortRaiseBASEPRI();
        return ulOriginal;
    }

    static inline void vPortSetBASEPRI(uint32_t ulNewMaskValue)
    {
        __set_BASEPRI(ulNewMaskValue);
    }

#define portDISABLE_INTERRUPTS() vPortRaiseBASEPRI()
#define portENABLE_INTERRUPTS() vPortSetBASEPRI(0)
#define portENTER_CRITICAL() vPortEnterCritical()
#define portEXIT_CRITICAL() vPortExitCritical()
#define portSET_INTERRUPT_MASK_FROM_ISR() ulPortRaiseBASEPRI()
#define portCLEAR_INTERRUPT_MASK_FROM_ISR(x) vPortSetBASEPRI(x)

#define portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime)                                            \
    vPortSuppressTicksAndSleep(xExpectedIdleTime)
#define portASSERT_IF_INTERRUPT_PRIORITY_INVALID() vPortValidateInterruptPriority()

#define portNOP() __NOP()

    /* TRUE (1) while an exception handler runs (IPSR non-zero). Provided by
     * the scheduler's OS binding. */
    BaseType_t xPortIsInsideInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTMACRO_H */

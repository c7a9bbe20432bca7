/*
 * The kernel's port interface. Everything the kernel needs of the processor
 * goes through the functions and macros here; a port supplies portmacro.h
 * (types and macros) and the functions below.
 *
 * Two ports implement it: the Cortex-M4F port of the boards (rtos_port),
 * and on the host the same port with the context switch done on fibres
 * (platform/freertos/host). The kernel sources are the same for both.
 */
#ifndef PORTABLE_H
#define PORTABLE_H

#include "portmacro.h"

#ifdef __cplusplus
extern "C"
{
#endif

    struct tskTaskControlBlock;

    /* The running task. Its first word is the task's saved stack top, which the
     * context switch reads and writes. */
    extern struct tskTaskControlBlock *volatile pxCurrentTCB;

    /* Lays out a new task's first context below pxTopOfStack (the highest usable
     * word, 8-byte aligned); returns the saved stack top. */
    StackType_t *pxPortInitialiseStack(StackType_t *pxTopOfStack, TaskFunction_t pxCode,
                                       void *pvParameters);

    /* Starts the tick and the first task (pxCurrentTCB). Does not return when
     * the start succeeds. */
    BaseType_t xPortStartScheduler(void);

    /* Kernel critical sections: nest, mask interrupts up to the kernel ceiling
     * only, never from an interrupt handler. */
    void vPortEnterCritical(void);
    void vPortExitCritical(void);

    /* Tickless idle: sleep up to xExpectedIdleTime ticks, then account for the
     * ticks that passed with vTaskStepTick(). */
    void vPortSuppressTicksAndSleep(TickType_t xExpectedIdleTime);

    /* Stops when the running interrupt is more urgent than the kernel ceiling
     * (called by the interrupt-safe kernel functions). */
    void vPortValidateInterruptPriority(void);

    /* Heap (scheme 2: best fit, freed blocks are not merged). */
    void *pvPortMalloc(size_t xWantedSize);
    void vPortFree(void *pv);
    size_t xPortGetFreeHeapSize(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTABLE_H */

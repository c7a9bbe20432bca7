/*
 * The Cortex-M4F port of the kernel: what the image and its vector table
 * see of it.
 *
 * The kernel tick is compare 0 of the chip's system timer (32 counts of the
 * 32768 Hz clock per tick), not SysTick. Tickless idle sleeps through the
 * image's two hooks. The exception entries go into the image's vector
 * table: Orvane3 images name them PendSV_Handler, SVC_Handler and
 * SysTick_Handler, Orvane2 images mv_pendsv_isr, mv_svcall_isr and
 * mv_systick_isr; both use mv_stimer_cmpr0_isr for the tick.
 */
#ifndef MV_FREERTOS_PORT_H
#define MV_FREERTOS_PORT_H

#include <stdint.h>

#include "FreeRTOS.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* System-timer counts per kernel tick. */
#define MV_FREERTOS_COUNTS_PER_TICK 32u

    /* Kernel critical-section depth; 0xAAAAAAAA until the scheduler starts, so
     * that sections entered before keep the kernel ceiling raised. */
    extern uint32_t uxCriticalNesting;
    /* Kernel ceiling ANDed with the implemented priority bits, and the
     * priority-group setting found at the start. */
    extern uint8_t ucMaxSysCallPriority;
    extern uint32_t ulMaxPRIGROUPValue;
    /* Counts per tick and the longest tickless sleep, set with the tick. */
    extern uint32_t ulTimerCountsForOneTick;
    extern uint32_t xMaximumPossibleSuppressedTicks;
    /* System-timer count at the last whole-tick boundary. */
    extern uint32_t g_lastSTimerVal;

    /* Exception entries. */
    void PendSV_Handler(void);
    void SVC_Handler(void);
    void SysTick_Handler(void);
    void mv_pendsv_isr(void);
    void mv_svcall_isr(void);
    void mv_systick_isr(void);
    void mv_stimer_cmpr0_isr(void);

    /* Internal steps, reachable for the port's tests. */
    void vPortSetupTimerInterrupt(void);
    /* Counts the ticks since the last boundary; TRUE when a switch was pended. */
    BaseType_t xPortStimerTickHandler(void);
    void vPortEnableVFP(void);
    void vPortStartFirstTask(void);
    /* Where a task function that returns ends up. */
    void prvTaskExitError(void);

    /* Hooks of the image around a tickless sleep. mv_freertos_sleep returns 0
     * when it has slept itself; otherwise the port waits for an interrupt. */
    unsigned long mv_freertos_sleep(unsigned long idleTime);
    void mv_freertos_wakeup(unsigned long idleTime);

    /* The port's variables back to their values at reset (host tests). */
    void vPortResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_FREERTOS_PORT_H */

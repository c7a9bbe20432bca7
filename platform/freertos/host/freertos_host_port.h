/*
 * The context switch of the RTOS port on the virtual board, where tasks are
 * fibres. The port (rtos_port) binds its exception entries to these calls
 * in the host build; pxPortInitialiseStack() and vPortStartFirstTask() are
 * the port interface's own.
 */
#ifndef FREERTOS_HOST_PORT_H
#define FREERTOS_HOST_PORT_H

#include "FreeRTOS.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Starts the first task (pxCurrentTCB) from the scheduler's start; the
     * starting context is abandoned. */
    void vPortStartFirstTask(void);

    /* The work of the supervisor call: continue into the first task. */
    void vPortHostSupervisorCall(void);

    /* The work of PendSV: select the next task; its fibre continues when the
     * core returns to thread mode. */
    void vPortHostPendSV(void);

    /* Forgets every task fibre. Not from a task. */
    void vPortHostResetFibres(void);

    /* The kernel, the port and the task fibres back to their state at reset,
     * the tick count to start from xInitialTickCount. On silicon the reset and
     * the start-up code do this; on the host the program's static state
     * outlives a run, so a test, or a runner restarting an RTOS image after a
     * software reset, calls this before the image starts again. Not from a
     * task. */
    void vPortHostResetKernel(TickType_t xInitialTickCount);
    /* The same from tick count 0: the reset entry of the firmware's state. */
    void vPortHostResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* FREERTOS_HOST_PORT_H */

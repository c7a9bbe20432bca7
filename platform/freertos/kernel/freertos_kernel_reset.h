/*
 * Returns the kernel to its state at reset, for host tests that run many
 * kernel lives in one process (on silicon a reset does this). Not for
 * application code.
 */
#ifndef FREERTOS_KERNEL_RESET_H
#define FREERTOS_KERNEL_RESET_H

#include "FreeRTOS.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Tasks and scheduler; the tick count starts from xInitialTickCount when
     * the scheduler starts. */
    void vTaskResetState(TickType_t xInitialTickCount);
    void vTimerResetState(void);
    void vPortHeapResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* FREERTOS_KERNEL_RESET_H */

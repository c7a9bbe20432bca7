/*
 * The kernel: the FreeRTOS programming interface for the subset this SDK's
 * images use (tasks, event groups, software timers with the timer service
 * task, tickless idle, heap scheme 2), with FreeRTOS's names, types and
 * semantics. Include this first, then task.h, event_groups.h or timers.h.
 */
#ifndef INC_FREERTOS_H
#define INC_FREERTOS_H

#include <stddef.h>
#include <stdint.h>

#include "projdefs.h"
#include "FreeRTOSConfig.h"
#include "portable.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Where configASSERT stops. */
    void vAssertCalled(const char *pcFile, unsigned long ulLine);

#ifdef __cplusplus
}
#endif

#endif /* INC_FREERTOS_H */

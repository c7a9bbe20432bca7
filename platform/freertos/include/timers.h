/*
 * Software timers, run by the timer service task ("Tmr Svc") from the
 * commands on its queue; the same task runs calls pended from interrupt
 * handlers.
 */
#ifndef TIMERS_H
#define TIMERS_H

#include "FreeRTOS.h"

#include "task.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Commands of xTimerGenericCommand. */
#define tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR ((BaseType_t)-2)
#define tmrCOMMAND_EXECUTE_CALLBACK ((BaseType_t)-1)
#define tmrCOMMAND_START_DONT_TRACE ((BaseType_t)0)
#define tmrCOMMAND_START ((BaseType_t)1)
#define tmrCOMMAND_RESET ((BaseType_t)2)
#define tmrCOMMAND_STOP ((BaseType_t)3)
#define tmrCOMMAND_CHANGE_PERIOD ((BaseType_t)4)
#define tmrCOMMAND_DELETE ((BaseType_t)5)
#define tmrFIRST_FROM_ISR_COMMAND ((BaseType_t)6)
#define tmrCOMMAND_START_FROM_ISR ((BaseType_t)6)
#define tmrCOMMAND_RESET_FROM_ISR ((BaseType_t)7)
#define tmrCOMMAND_STOP_FROM_ISR ((BaseType_t)8)
#define tmrCOMMAND_CHANGE_PERIOD_FROM_ISR ((BaseType_t)9)

    typedef struct tmrTimerControl *TimerHandle_t;
    typedef void (*TimerCallbackFunction_t)(TimerHandle_t xTimer);
    typedef void (*PendedFunction_t)(void *, uint32_t);

    /* A dormant timer from the kernel heap; NULL when it is exhausted. The
     * period must not be 0. */
    TimerHandle_t xTimerCreate(const char *const pcTimerName, const TickType_t xTimerPeriodInTicks,
                               const BaseType_t xAutoReload, void *const pvTimerID,
                               TimerCallbackFunction_t pxCallbackFunction);

    /* Queues a command for the timer service task. From a task the call waits
     * up to xTicksToWait for room (no wait before the scheduler runs); the
     * *_FROM_ISR commands never wait. A period change also starts the timer.
     * Returns pdPASS when the command was queued. */
    BaseType_t xTimerGenericCommand(TimerHandle_t xTimer, const BaseType_t xCommandID,
                                    const TickType_t xOptionalValue,
                                    BaseType_t *const pxHigherPriorityTaskWoken,
                                    const TickType_t xTicksToWait);

#define xTimerStart(xTimer, xTicksToWait)                                                          \
    xTimerGenericCommand((xTimer), tmrCOMMAND_START, xTaskGetTickCount(), NULL, (xTicksToWait))
#define xTimerStop(xTimer, xTicksToWait)                                                           \
    xTimerGenericCommand((xTimer), tmrCOMMAND_STOP, 0U, NULL, (xTicksToWait))
#define xTimerChangePeriod(xTimer, xNewPeriod, xTicksToWait)                                       \
    xTimerGenericCommand((xTimer), tmrCOMMAND_CHANGE_PERIOD, (xNewPeriod), NULL, (xTicksToWait))
#define xTimerReset(xTimer, xTicksToWait)                                                          \
    xTimerGenericCommand((xTimer), tmrCOMMAND_RESET, xTaskGetTickCount(), NULL, (xTicksToWait))
#define xTimerStartFromISR(xTimer, pxHigherPriorityTaskWoken)                                      \
    xTimerGenericCommand((xTimer), tmrCOMMAND_START_FROM_ISR, xTaskGetTickCountFromISR(),          \
                         (pxHigherPriorityTaskWoken), 0U)
#define xTimerStopFromISR(xTimer, pxHigherPriorityTaskWoken)                                       \
    xTimerGenericCommand((xTimer), tmrCOMMAND_STOP_FROM_ISR, 0, (pxHigherPriorityTaskWoken), 0U)

    /* Runs xFunctionToPend(pvParameter1, ulParameter2) in the timer service
     * task. pdFAIL when the command queue is full. */
    BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t xFunctionToPend, void *pvParameter1,
                                             uint32_t ulParameter2,
                                             BaseType_t *pxHigherPriorityTaskWoken);
    BaseType_t xTimerPendFunctionCall(PendedFunction_t xFunctionToPend, void *pvParameter1,
                                      uint32_t ulParameter2, TickType_t xTicksToWait);

    BaseType_t xTimerIsTimerActive(TimerHandle_t xTimer);
    void *pvTimerGetTimerID(const TimerHandle_t xTimer);
    const char *pcTimerGetName(TimerHandle_t xTimer);
    TickType_t xTimerGetPeriod(TimerHandle_t xTimer);
    TickType_t xTimerGetExpiryTime(TimerHandle_t xTimer);
    TaskHandle_t xTimerGetTimerDaemonTaskHandle(void);

    /* Called by vTaskStartScheduler. */
    BaseType_t xTimerCreateTimerTask(void);

#ifdef __cplusplus
}
#endif

#endif /* TIMERS_H */

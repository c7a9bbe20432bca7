// Software timers and the timer service task.
//
// Timers never run in interrupt context: every start, stop and period change
// is a command on the service task's queue, and the task runs the callbacks
// of expired timers and the calls pended from interrupt handlers. Active
// timers wait on two lists ordered by expiry tick: one for the ticks before
// the next wrap of the tick count and one for those after it.
#include "timers.h"

#include "FreeRTOS.h"
#include "freertos_kernel_reset.h"
#include "kernel_internal.hpp"
#include "task.h"

using namespace freertos;

struct tmrTimerControl
{
    const char *pcTimerName;
    // xItemValue holds the expiry tick that orders the timer on its list, and pvOwner points back
    // to the timer so listOwnerOfHead can recover it from the list head. xTimerGetExpiryTime reads
    // xItemValue directly.
    ListItem xTimerListItem;
    TickType_t xTimerPeriodInTicks;
    void *pvTimerID;
    TimerCallbackFunction_t pxCallbackFunction;
    // Set when a start, reset or period change is processed; cleared on stop, on delete, and when
    // a one-shot timer fires. xTimerIsTimerActive reports this flag.
    bool xActive;
    bool xAutoReload;
};
using Timer_t = tmrTimerControl;

namespace
{

struct TimerParameter
{
    // Holds the tick at which a start or reset command was sent, or the new period for a period
    // change.
    TickType_t xMessageValue;
    Timer_t *pxTimer;
};

struct CallbackParameters
{
    PendedFunction_t pxCallbackFunction;
    void *pvParameter1;
    uint32_t ulParameter2;
};

// xMessageID picks the valid union member: negative IDs are pended function calls and use
// xCallbackParameters; all other IDs are timer commands and use xTimerParameters.
struct DaemonTaskMessage
{
    BaseType_t xMessageID;
    union
    {
        TimerParameter xTimerParameters;
        CallbackParameters xCallbackParameters;
    } u;
};

List xActiveTimerList1;
List xActiveTimerList2;
List *pxCurrentTimerList = nullptr;
List *pxOverflowTimerList = nullptr;
Queue *xTimerQueue = nullptr;
TaskHandle_t xTimerTaskHandle = nullptr;
// Tick count from the previous sample. A current tick below it is how a wrap of the tick count is
// detected.
TickType_t xLastTime = 0;

// Both xTimerCreate and xTimerCreateTimerTask call this. Because of the critical section and the
// null check, only the first call initialises the lists and queue. If queue creation fails,
// xTimerQueue stays null and the next call tries again.
void prvCheckForValidListAndQueue()
{
    taskENTER_CRITICAL();
    if (xTimerQueue == nullptr)
    {
        vListInitialise(&xActiveTimerList1);
        vListInitialise(&xActiveTimerList2);
        pxCurrentTimerList = &xActiveTimerList1;
        pxOverflowTimerList = &xActiveTimerList2;
        xTimerQueue = xQueueCreate(configTIMER_QUEUE_LENGTH, sizeof(DaemonTaskMessage));
    }
    taskEXIT_CRITICAL();
}

// Puts the timer on the list for its next expiry; pdTRUE when that expiry
// has already passed (the caller then runs the callback).
BaseType_t prvInsertTimerInActiveList(Timer_t *pxTimer, TickType_t xNextExpiryTime,
                                      TickType_t xTimeNow, TickType_t xCommandTime)
{
    pxTimer->xTimerListItem.xItemValue = xNextExpiryTime;
    pxTimer->xTimerListItem.pvOwner = pxTimer;
    // Example with 16-bit ticks: a command at 65530 with period 10 gives an expiry that wraps to
    // 4. At now 65533, 4 <= 65533 but 65533-65530=3 < 10, so the timer goes on the overflow list.
    // With the command at 95 and now 110, the expiry 105 gives 110-95=15 >= 10, so it is reported
    // as expired.
    if (xNextExpiryTime <= xTimeNow)
    {
        // Expired between the command and its processing, or due after the
        // tick count wraps.
        if ((xTimeNow - xCommandTime) >= pxTimer->xTimerPeriodInTicks)
        {
            return pdTRUE;
        }
        vListInsert(pxOverflowTimerList, &pxTimer->xTimerListItem);
    }
    else
    {
        // Example with period 5: a command at 65530 gives expiry 65535. If now has wrapped to 2,
        // then 2 < 65530 and 65535 >= 65530, so the expiry is reported as passed.
        if (xTimeNow < xCommandTime && xNextExpiryTime >= xCommandTime)
        {
            // The tick count wrapped after the command and the expiry has passed.
            return pdTRUE;
        }
        vListInsert(pxCurrentTimerList, &pxTimer->xTimerListItem);
    }
    return pdFALSE;
}

// Example with period 10, expired at 100, now 125: 110 and 120 both count as passed, so the
// callback runs twice and the timer is inserted for 130. The caller then runs the callback once
// more for the expiry at 100. A zero period would never advance past now, which is why
// xTimerCreate asserts a period above 0.
void prvReloadTimer(Timer_t *pxTimer, TickType_t xExpiredTime, TickType_t xTimeNow)
{
    // Each period that passed unnoticed runs the callback once.
    while (prvInsertTimerInActiveList(pxTimer, xExpiredTime + pxTimer->xTimerPeriodInTicks,
                                      xTimeNow, xExpiredTime) != pdFALSE)
    {
        xExpiredTime += pxTimer->xTimerPeriodInTicks;
        pxTimer->pxCallbackFunction(pxTimer);
    }
}

// Precondition: the head of the current list is the due timer and xNextExpireTime is its expiry.
// The timer is removed before any reload so it is reinserted, not duplicated. The callback runs
// after xActive and the list position are updated.
void prvProcessExpiredTimer(TickType_t xNextExpireTime, TickType_t xTimeNow)
{
    Timer_t *const pxTimer = listOwnerOfHead<Timer_t>(pxCurrentTimerList);
    (void)uxListRemove(&pxTimer->xTimerListItem);
    if (pxTimer->xAutoReload)
    {
        prvReloadTimer(pxTimer, xNextExpireTime, xTimeNow);
    }
    else
    {
        pxTimer->xActive = false;
    }
    pxTimer->pxCallbackFunction(pxTimer);
}

// The tick count wrapped: every timer still on the current list has expired.
void prvSwitchTimerLists()
{
    while (!listIsEmpty(pxCurrentTimerList))
    {
        // Passing portMAX_DELAY as now treats every tick before the wrap as elapsed. Auto-reload
        // timers fire once for each period left before the wrap. Their wrapped expiry then fails
        // the elapsed test and goes on the overflow list, which becomes current below.
        prvProcessExpiredTimer(listHead(pxCurrentTimerList)->xItemValue, portMAX_DELAY);
    }
    List *const pxTemp = pxCurrentTimerList;
    pxCurrentTimerList = pxOverflowTimerList;
    pxOverflowTimerList = pxTemp;
}

TickType_t prvSampleTimeNow(BaseType_t *pxTimerListsWereSwitched)
{
    const TickType_t xTimeNow = xTaskGetTickCount();
    if (xTimeNow < xLastTime)
    {
        // Handles every timer left on the old current list before the new tick is recorded in
        // xLastTime.
        prvSwitchTimerLists();
        *pxTimerListsWereSwitched = pdTRUE;
    }
    else
    {
        *pxTimerListsWereSwitched = pdFALSE;
    }
    xLastTime = xTimeNow;
    return xTimeNow;
}

TickType_t prvGetNextExpireTime(BaseType_t *pxListWasEmpty)
{
    *pxListWasEmpty = listIsEmpty(pxCurrentTimerList) ? pdTRUE : pdFALSE;
    // The 0 for an empty list makes the unsigned xNextExpireTime - xTimeNow in
    // prvProcessTimerOrBlockTask equal the ticks left until the wrap.
    return *pxListWasEmpty != pdFALSE ? 0 : listHead(pxCurrentTimerList)->xItemValue;
}

void prvProcessTimerOrBlockTask(TickType_t xNextExpireTime, BaseType_t xListWasEmpty)
{
    BaseType_t xTimerListsWereSwitched;
    // With the scheduler suspended, the tick sample, the expiry check and the start of the wait
    // form one step, so no expiry can slip in between them.
    vTaskSuspendAll();
    const TickType_t xTimeNow = prvSampleTimeNow(&xTimerListsWereSwitched);
    // A switch has already processed the expired timers. Returning lets the loop recompute the
    // next expiry from the new current list.
    if (xTimerListsWereSwitched != pdFALSE)
    {
        (void)xTaskResumeAll();
        return;
    }
    if (xListWasEmpty == pdFALSE && xNextExpireTime <= xTimeNow)
    {
        (void)xTaskResumeAll();
        prvProcessExpiredTimer(xNextExpireTime, xTimeNow);
        return;
    }
    // Block until the next expiry or a command. With no timer on either list
    // the wait has no time-out; with timers only beyond the wrap it lasts to
    // the wrap (xNextExpireTime is 0 then).
    const BaseType_t xWaitIndefinitely =
        (xListWasEmpty != pdFALSE && listIsEmpty(pxOverflowTimerList)) ? pdTRUE : pdFALSE;
    // Example: next expiry 150 at now 120 waits 30 ticks. This only places the task on the queue's
    // wait list; it actually blocks when the scheduler resumes, hence the explicit yield when
    // xTaskResumeAll did not switch tasks.
    vQueueWaitForMessageRestricted(xTimerQueue, xNextExpireTime - xTimeNow, xWaitIndefinitely);
    if (xTaskResumeAll() == pdFALSE)
    {
        portYIELD_WITHIN_API();
    }
}

void prvProcessReceivedCommands()
{
    DaemonTaskMessage xMessage{};
    // Drains every queued command without blocking; all waiting is done in
    // prvProcessTimerOrBlockTask.
    while (xQueueReceive(xTimerQueue, &xMessage, 0) != pdFALSE)
    {
        if (xMessage.xMessageID < 0)
        {
            const CallbackParameters &call = xMessage.u.xCallbackParameters;
            call.pxCallbackFunction(call.pvParameter1, call.ulParameter2);
            continue;
        }

        Timer_t *const pxTimer = xMessage.u.xTimerParameters.pxTimer;
        // A non-null container means the timer sits on one of the two lists. Every command takes
        // it off first, so a restart cannot insert it twice and a delete leaves no list pointing
        // at freed memory.
        if (pxTimer->xTimerListItem.pxContainer != nullptr)
        {
            (void)uxListRemove(&pxTimer->xTimerListItem);
        }
        BaseType_t xTimerListsWereSwitched;
        // Sampled after the removal: a wrap here switches the lists and may run other timers'
        // callbacks.
        const TickType_t xTimeNow = prvSampleTimeNow(&xTimerListsWereSwitched);

        switch (xMessage.xMessageID)
        {
            case tmrCOMMAND_START:
            case tmrCOMMAND_START_FROM_ISR:
            case tmrCOMMAND_RESET:
            case tmrCOMMAND_RESET_FROM_ISR:
            case tmrCOMMAND_START_DONT_TRACE:
            {
                // The period counts from the tick at which the command was sent.
                const TickType_t xCommandTime = xMessage.u.xTimerParameters.xMessageValue;
                pxTimer->xActive = true;
                // A command sent long enough ago counts as an expiry right away, with the same
                // reload or one-shot handling as prvProcessExpiredTimer.
                if (prvInsertTimerInActiveList(pxTimer, xCommandTime + pxTimer->xTimerPeriodInTicks,
                                               xTimeNow, xCommandTime) != pdFALSE)
                {
                    if (pxTimer->xAutoReload)
                    {
                        prvReloadTimer(pxTimer, xCommandTime + pxTimer->xTimerPeriodInTicks,
                                       xTimeNow);
                    }
                    else
                    {
                        pxTimer->xActive = false;
                    }
                    pxTimer->pxCallbackFunction(pxTimer);
                }
                break;
            }
            case tmrCOMMAND_STOP:
            case tmrCOMMAND_STOP_FROM_ISR:
                pxTimer->xActive = false;
                break;
            case tmrCOMMAND_CHANGE_PERIOD:
            case tmrCOMMAND_CHANGE_PERIOD_FROM_ISR:
                // The new period counts from now, and the timer runs.
                configASSERT(xMessage.u.xTimerParameters.xMessageValue > 0);
                pxTimer->xActive = true;
                // The insert result can be ignored here: with command time equal to now, now-now=0
                // is below any period above 0, so the insert never reports the timer as expired.
                pxTimer->xTimerPeriodInTicks = xMessage.u.xTimerParameters.xMessageValue;
                (void)prvInsertTimerInActiveList(pxTimer, xTimeNow + pxTimer->xTimerPeriodInTicks,
                                                 xTimeNow, xTimeNow);
                break;
            case tmrCOMMAND_DELETE:
                pxTimer->xActive = false;
                vPortFree(pxTimer);
                break;
            default:
                break;
        }
    }
}

void prvTimerTask(void *pvParameters)
{
    (void)pvParameters;
    // Each pass processes at most one expired timer or blocks once, then handles all commands
    // queued in the meantime.
    for (;;)
    {
        BaseType_t xListWasEmpty;
        const TickType_t xNextExpireTime = prvGetNextExpireTime(&xListWasEmpty);
        prvProcessTimerOrBlockTask(xNextExpireTime, xListWasEmpty);
        prvProcessReceivedCommands();
    }
}

} // namespace

extern "C" BaseType_t xTimerCreateTimerTask(void)
{
    prvCheckForValidListAndQueue();
    // Queue creation failed, so there is nothing the task could wait on.
    if (xTimerQueue == nullptr)
    {
        return pdFAIL;
    }
    return xTaskCreate(prvTimerTask, "Tmr Svc", configTIMER_TASK_STACK_DEPTH, nullptr,
                       configTIMER_TASK_PRIORITY, &xTimerTaskHandle) == pdPASS
               ? pdPASS
               : pdFAIL;
}

extern "C" TimerHandle_t xTimerCreate(const char *const pcTimerName,
                                      const TickType_t xTimerPeriodInTicks,
                                      const BaseType_t xAutoReload, void *const pvTimerID,
                                      TimerCallbackFunction_t pxCallbackFunction)
{
    // A zero period would make prvReloadTimer loop forever, because each reinsertion would still
    // count as elapsed.
    configASSERT(xTimerPeriodInTicks > 0);
    auto *const pxNewTimer = static_cast<Timer_t *>(pvPortMalloc(sizeof(Timer_t)));
    if (pxNewTimer == nullptr)
    {
        return nullptr;
    }
    // Ensures the queue exists, so commands can be queued before the service task is created.
    prvCheckForValidListAndQueue();
    pxNewTimer->pcTimerName = pcTimerName;
    pxNewTimer->xTimerPeriodInTicks = xTimerPeriodInTicks;
    pxNewTimer->pvTimerID = pvTimerID;
    pxNewTimer->pxCallbackFunction = pxCallbackFunction;
    pxNewTimer->xActive = false;
    pxNewTimer->xAutoReload = xAutoReload != pdFALSE;
    // Leaves the item with no container, so the removal check in prvProcessReceivedCommands skips
    // it on the first command.
    vListInitialiseItem(&pxNewTimer->xTimerListItem);
    pxNewTimer->xTimerListItem.pvOwner = pxNewTimer;
    return pxNewTimer;
}

extern "C" BaseType_t xTimerGenericCommand(TimerHandle_t xTimer, const BaseType_t xCommandID,
                                           const TickType_t xOptionalValue,
                                           BaseType_t *const pxHigherPriorityTaskWoken,
                                           const TickType_t xTicksToWait)
{
    configASSERT(xTimer != nullptr);
    // No timer or service task has set up the queue yet.
    if (xTimerQueue == nullptr)
    {
        return pdFAIL;
    }
    DaemonTaskMessage xMessage{};
    xMessage.xMessageID = xCommandID;
    xMessage.u.xTimerParameters.xMessageValue = xOptionalValue;
    xMessage.u.xTimerParameters.pxTimer = xTimer;
    // IDs below tmrFIRST_FROM_ISR_COMMAND are task-level sends that may wait. The others use the
    // ISR send, which never blocks and reports a woken higher-priority task through
    // pxHigherPriorityTaskWoken.
    if (xCommandID < tmrFIRST_FROM_ISR_COMMAND)
    {
        // Only a running scheduler can let the caller wait.
        const TickType_t xWait =
            xTaskGetSchedulerState() == taskSCHEDULER_RUNNING ? xTicksToWait : 0;
        return xQueueSendToBack(xTimerQueue, &xMessage, xWait);
    }
    return xQueueSendToBackFromISR(xTimerQueue, &xMessage, pxHigherPriorityTaskWoken);
}

extern "C" BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t xFunctionToPend,
                                                    void *pvParameter1, uint32_t ulParameter2,
                                                    BaseType_t *pxHigherPriorityTaskWoken)
{
    if (xTimerQueue == nullptr)
    {
        return pdFAIL;
    }
    DaemonTaskMessage xMessage{};
    xMessage.xMessageID = tmrCOMMAND_EXECUTE_CALLBACK_FROM_ISR;
    // The service task calls xFunctionToPend(pvParameter1, ulParameter2) in task context.
    xMessage.u.xCallbackParameters = {xFunctionToPend, pvParameter1, ulParameter2};
    return xQueueSendToBackFromISR(xTimerQueue, &xMessage, pxHigherPriorityTaskWoken);
}

extern "C" BaseType_t xTimerPendFunctionCall(PendedFunction_t xFunctionToPend, void *pvParameter1,
                                             uint32_t ulParameter2, TickType_t xTicksToWait)
{
    // This send may block for xTicksToWait, which needs a running scheduler.
    configASSERT(xTaskGetSchedulerState() == taskSCHEDULER_RUNNING);
    if (xTimerQueue == nullptr)
    {
        return pdFAIL;
    }
    DaemonTaskMessage xMessage{};
    xMessage.xMessageID = tmrCOMMAND_EXECUTE_CALLBACK;
    xMessage.u.xCallbackParameters = {xFunctionToPend, pvParameter1, ulParameter2};
    return xQueueSendToBack(xTimerQueue, &xMessage, xTicksToWait);
}

extern "C" BaseType_t xTimerIsTimerActive(TimerHandle_t xTimer)
{
    configASSERT(xTimer != nullptr);
    taskENTER_CRITICAL();
    const BaseType_t xReturn = xTimer->xActive ? pdTRUE : pdFALSE;
    taskEXIT_CRITICAL();
    return xReturn;
}

extern "C" void *pvTimerGetTimerID(const TimerHandle_t xTimer)
{
    return xTimer->pvTimerID;
}

extern "C" const char *pcTimerGetName(TimerHandle_t xTimer)
{
    return xTimer->pcTimerName;
}

extern "C" TickType_t xTimerGetPeriod(TimerHandle_t xTimer)
{
    return xTimer->xTimerPeriodInTicks;
}

extern "C" TickType_t xTimerGetExpiryTime(TimerHandle_t xTimer)
{
    // Keeps the last expiry written, even after the timer is stopped.
    return xTimer->xTimerListItem.xItemValue;
}

extern "C" TaskHandle_t xTimerGetTimerDaemonTaskHandle(void)
{
    return xTimerTaskHandle;
}

// With xTimerQueue null again, the next prvCheckForValidListAndQueue reinitialises both lists and
// creates a fresh queue.
extern "C" void vTimerResetState(void)
{
    pxCurrentTimerList = nullptr;
    pxOverflowTimerList = nullptr;
    xTimerQueue = nullptr;
    xTimerTaskHandle = nullptr;
    xLastTime = 0;
}

// Tasks and the scheduler.
//
// Priority-preemptive: the highest-priority ready task runs; a task readied
// by an event preempts the running one only when it is more urgent; ready
// tasks of equal priority take turns at each tick. Blocked tasks wait on
// the delayed lists (ordered by wake-up tick; a second list holds the wake-up
// ticks beyond the next tick-count wrap) or, without a time-out, on the
// suspended list. The idle task runs tickless idle through the port.
#include <atomic>
#include <cstring>

#include "FreeRTOS.h"
#include "freertos_kernel_reset.h"
#include "kernel_internal.hpp"
#include "task.h"
#include "timers.h"

using namespace freertos;

// The task control block. The saved stack top must stay the first member:
// the port's context switch reads and writes it through pxCurrentTCB.
struct tskTaskControlBlock
{
    volatile StackType_t *pxTopOfStack;
    ListItem xStateListItem; // ready, delayed or suspended list
    ListItem xEventListItem; // the event list the task waits on
    UBaseType_t uxPriority;
    StackType_t *pxStack; // lowest word of the stack
    char pcTaskName[configMAX_TASK_NAME_LEN];
};
using TCB_t = tskTaskControlBlock;

extern "C"
{
    TCB_t *volatile pxCurrentTCB = nullptr;
}

namespace
{

constexpr uint8_t kStackFillByte = 0xA5;
// The last words of a stack that a task must never reach; checked at every
// switch away from it.
constexpr std::size_t kStackGuardBytes = 16;

List pxReadyTasksLists[configMAX_PRIORITIES];
List xDelayedTaskList1;
List xDelayedTaskList2;
List *volatile pxDelayedTaskList;
List *volatile pxOverflowDelayedTaskList;
// Tasks readied while the scheduler was suspended.
List xPendingReadyList;
// Suspended tasks and tasks that wait without a time-out.
List xSuspendedTaskList;

volatile UBaseType_t uxCurrentNumberOfTasks = 0;
volatile TickType_t xTickCount = 0;
volatile UBaseType_t uxTopReadyPriority = tskIDLE_PRIORITY;
volatile BaseType_t xSchedulerRunning = pdFALSE;
volatile TickType_t xPendedTicks = 0;
volatile BaseType_t xYieldPending = pdFALSE;
volatile BaseType_t xNumOfOverflows = 0;
volatile TickType_t xNextTaskUnblockTime = portMAX_DELAY;
volatile UBaseType_t uxSchedulerSuspended = 0;
TaskHandle_t xIdleTaskHandle = nullptr;
TickType_t xInitialTickCount = configINITIAL_TICK_COUNT;

void prvInitialiseTaskLists()
{
    for (List &list : pxReadyTasksLists)
    {
        vListInitialise(&list);
    }
    vListInitialise(&xDelayedTaskList1);
    vListInitialise(&xDelayedTaskList2);
    vListInitialise(&xPendingReadyList);
    vListInitialise(&xSuspendedTaskList);
    pxDelayedTaskList = &xDelayedTaskList1;
    pxOverflowDelayedTaskList = &xDelayedTaskList2;
}

void prvAddTaskToReadyList(TCB_t *pxTCB)
{
    if (pxTCB->uxPriority > uxTopReadyPriority)
    {
        uxTopReadyPriority = pxTCB->uxPriority;
    }
    vListInsertEnd(&pxReadyTasksLists[pxTCB->uxPriority], &pxTCB->xStateListItem);
}

void prvResetNextTaskUnblockTime()
{
    if (listIsEmpty(pxDelayedTaskList))
    {
        xNextTaskUnblockTime = portMAX_DELAY;
    }
    else
    {
        xNextTaskUnblockTime = listHead(pxDelayedTaskList)->xItemValue;
    }
}

// The tick count wrapped: the wake-up ticks beyond the wrap become current.
void prvSwitchDelayedLists()
{
    configASSERT(listIsEmpty(pxDelayedTaskList));
    List *const pxTemp = pxDelayedTaskList;
    pxDelayedTaskList = pxOverflowDelayedTaskList;
    pxOverflowDelayedTaskList = pxTemp;
    xNumOfOverflows = xNumOfOverflows + 1;
    prvResetNextTaskUnblockTime();
}

// Called inside a critical section or with the scheduler suspended.
void prvAddCurrentTaskToDelayedList(TickType_t xTicksToWait, BaseType_t xCanBlockIndefinitely)
{
    const TickType_t xConstTickCount = xTickCount;
    TCB_t *const pxTCB = pxCurrentTCB;
    (void)uxListRemove(&pxTCB->xStateListItem);

    if (xTicksToWait == portMAX_DELAY && xCanBlockIndefinitely != pdFALSE)
    {
        vListInsertEnd(&xSuspendedTaskList, &pxTCB->xStateListItem);
        return;
    }
    const TickType_t xTimeToWake = xConstTickCount + xTicksToWait;
    pxTCB->xStateListItem.xItemValue = xTimeToWake;
    if (xTimeToWake < xConstTickCount)
    {
        vListInsert(pxOverflowDelayedTaskList, &pxTCB->xStateListItem);
    }
    else
    {
        vListInsert(pxDelayedTaskList, &pxTCB->xStateListItem);
        if (xTimeToWake < xNextTaskUnblockTime)
        {
            xNextTaskUnblockTime = xTimeToWake;
        }
    }
}

void prvSelectHighestPriorityTask()
{
    UBaseType_t uxTopPriority = uxTopReadyPriority;
    while (listIsEmpty(&pxReadyTasksLists[uxTopPriority]))
    {
        configASSERT(uxTopPriority != 0); // the idle task is always ready
        --uxTopPriority;
    }
    pxCurrentTCB = listGetOwnerOfNextEntry<TCB_t>(&pxReadyTasksLists[uxTopPriority]);
    uxTopReadyPriority = uxTopPriority;
}

void prvCheckForStackOverflow()
{
    TCB_t *const pxTCB = pxCurrentTCB;
    // Either the saved stack top lies below the stack, or the guard words at
    // its end have been written.
    bool overflowed = pxTCB->pxTopOfStack <= pxTCB->pxStack;
    const auto *const guard = reinterpret_cast<const uint8_t *>(pxTCB->pxStack);
    for (std::size_t i = 0; i < kStackGuardBytes && !overflowed; i++)
    {
        overflowed = guard[i] != kStackFillByte;
    }
    if (overflowed)
    {
        vApplicationStackOverflowHook(pxTCB, pxTCB->pcTaskName);
    }
}

// Ready a task taken off an event list: to the ready list, or while the
// scheduler is suspended to the pending-ready list (the ready lists may be in
// use by the task that suspended it).
BaseType_t prvReadyFromEvent(TCB_t *pxTCB)
{
    if (uxSchedulerSuspended == 0)
    {
        (void)uxListRemove(&pxTCB->xStateListItem);
        prvAddTaskToReadyList(pxTCB);
        // The task may have been the next to time out; tickless idle must not
        // sleep towards a wake-up that will not happen.
        prvResetNextTaskUnblockTime();
    }
    else
    {
        vListInsertEnd(&xPendingReadyList, &pxTCB->xEventListItem);
    }
    if (pxTCB->uxPriority > pxCurrentTCB->uxPriority)
    {
        xYieldPending = pdTRUE;
        return pdTRUE;
    }
    return pdFALSE;
}

bool prvTaskIsSuspended(const TCB_t *pxTCB)
{
    // On the suspended list, and not there because it waits on an event
    // without a time-out, and not already readied from an interrupt.
    return listContains(&xSuspendedTaskList, &pxTCB->xStateListItem) &&
           !listContains(&xPendingReadyList, &pxTCB->xEventListItem) &&
           pxTCB->xEventListItem.pxContainer == nullptr;
}

TickType_t prvGetExpectedIdleTime()
{
    if (pxCurrentTCB->uxPriority > tskIDLE_PRIORITY || uxTopReadyPriority > tskIDLE_PRIORITY ||
        listLength(&pxReadyTasksLists[tskIDLE_PRIORITY]) > 1)
    {
        return 0;
    }
    return xNextTaskUnblockTime - xTickCount;
}

void prvIdleTask(void *pvParameters)
{
    (void)pvParameters;
    for (;;)
    {
        // Other tasks at the idle priority get the processor at once.
        if (listLength(&pxReadyTasksLists[tskIDLE_PRIORITY]) > 1)
        {
            taskYIELD();
        }

        TickType_t xExpectedIdleTime = prvGetExpectedIdleTime();
        if (xExpectedIdleTime >= configEXPECTED_IDLE_TIME_BEFORE_SLEEP)
        {
            vTaskSuspendAll();
            // Ticks only pend now, so the expected time cannot change under
            // the port's feet.
            configASSERT(xNextTaskUnblockTime >= xTickCount);
            xExpectedIdleTime = prvGetExpectedIdleTime();
            if (xExpectedIdleTime >= configEXPECTED_IDLE_TIME_BEFORE_SLEEP)
            {
                portSUPPRESS_TICKS_AND_SLEEP(xExpectedIdleTime);
            }
            (void)xTaskResumeAll();
        }
        // Nothing to do until an interrupt readies a task. On silicon the
        // hint is empty; on the virtual board it lets time run to the next
        // event.
        hw_spin_hint();
    }
}

void prvAddNewTaskToReadyList(TCB_t *pxNewTCB)
{
    taskENTER_CRITICAL();
    uxCurrentNumberOfTasks = uxCurrentNumberOfTasks + 1;
    if (pxCurrentTCB == nullptr)
    {
        pxCurrentTCB = pxNewTCB;
    }
    else if (xSchedulerRunning == pdFALSE && pxCurrentTCB->uxPriority <= pxNewTCB->uxPriority)
    {
        // Before the start the most urgent task created last runs first.
        pxCurrentTCB = pxNewTCB;
    }
    prvAddTaskToReadyList(pxNewTCB);
    taskEXIT_CRITICAL();

    if (xSchedulerRunning != pdFALSE && pxCurrentTCB->uxPriority < pxNewTCB->uxPriority)
    {
        portYIELD_WITHIN_API();
    }
}

} // namespace

// ---- Creation and start --------------------------------------------------

extern "C" BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char *const pcName,
                                  const uint16_t usStackDepth, void *const pvParameters,
                                  UBaseType_t uxPriority, TaskHandle_t *const pxCreatedTask)
{
    configASSERT(pxTaskCode != nullptr);
    if (uxCurrentNumberOfTasks == 0 && pxCurrentTCB == nullptr)
    {
        prvInitialiseTaskLists();
    }

    // The stack first, so that the block below the control block is never a
    // stack that could overflow into it.
    auto *pxStack = static_cast<StackType_t *>(
        pvPortMalloc(static_cast<size_t>(usStackDepth) * sizeof(StackType_t)));
    TCB_t *pxNewTCB = nullptr;
    if (pxStack != nullptr)
    {
        pxNewTCB = static_cast<TCB_t *>(pvPortMalloc(sizeof(TCB_t)));
        if (pxNewTCB == nullptr)
        {
            vPortFree(pxStack);
        }
    }
    if (pxNewTCB == nullptr)
    {
        return errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY;
    }

    std::memset(static_cast<void *>(pxNewTCB), 0, sizeof(TCB_t));
    pxNewTCB->pxStack = pxStack;
    std::memset(pxStack, kStackFillByte, static_cast<size_t>(usStackDepth) * sizeof(StackType_t));

    if (uxPriority >= configMAX_PRIORITIES)
    {
        uxPriority = configMAX_PRIORITIES - 1;
    }
    pxNewTCB->uxPriority = uxPriority;
    // Longer names are cut; the control block is zeroed, so the copy stays
    // terminated.
    for (std::size_t i = 0;
         pcName != nullptr && i < configMAX_TASK_NAME_LEN - 1 && pcName[i] != '\0'; i++)
    {
        pxNewTCB->pcTaskName[i] = pcName[i];
    }

    vListInitialiseItem(&pxNewTCB->xStateListItem);
    vListInitialiseItem(&pxNewTCB->xEventListItem);
    pxNewTCB->xStateListItem.pvOwner = pxNewTCB;
    pxNewTCB->xEventListItem.pvOwner = pxNewTCB;
    // Event lists are ordered by value: the most urgent task first.
    pxNewTCB->xEventListItem.xItemValue = configMAX_PRIORITIES - uxPriority;

    StackType_t *pxTopOfStack = &pxStack[usStackDepth - 1];
    pxTopOfStack =
        reinterpret_cast<StackType_t *>(reinterpret_cast<uintptr_t>(pxTopOfStack) &
                                        ~static_cast<uintptr_t>(portBYTE_ALIGNMENT_MASK));
    pxNewTCB->pxTopOfStack = pxPortInitialiseStack(pxTopOfStack, pxTaskCode, pvParameters);

    if (pxCreatedTask != nullptr)
    {
        *pxCreatedTask = pxNewTCB;
    }
    prvAddNewTaskToReadyList(pxNewTCB);
    return pdPASS;
}

extern "C" void vTaskStartScheduler(void)
{
    BaseType_t xReturn = xTaskCreate(prvIdleTask, "IDLE", configMINIMAL_STACK_SIZE, nullptr,
                                     tskIDLE_PRIORITY, &xIdleTaskHandle);
    if (xReturn == pdPASS)
    {
        xReturn = xTimerCreateTimerTask();
    }
    // Without the idle and timer service tasks the kernel cannot run.
    configASSERT(xReturn == pdPASS);
    if (xReturn != pdPASS)
    {
        return;
    }

    // Interrupts stay masked up to the kernel ceiling until the first task
    // starts, so that no tick arrives half-way.
    portDISABLE_INTERRUPTS();
    xNextTaskUnblockTime = portMAX_DELAY;
    xSchedulerRunning = pdTRUE;
    xTickCount = xInitialTickCount;
    (void)xPortStartScheduler();
}

// ---- Suspension and delays -----------------------------------------------

extern "C" void vTaskSuspend(TaskHandle_t xTaskToSuspend)
{
    taskENTER_CRITICAL();
    TCB_t *const pxTCB = xTaskToSuspend != nullptr ? xTaskToSuspend : pxCurrentTCB;
    (void)uxListRemove(&pxTCB->xStateListItem);
    if (pxTCB->xEventListItem.pxContainer != nullptr)
    {
        (void)uxListRemove(&pxTCB->xEventListItem);
    }
    vListInsertEnd(&xSuspendedTaskList, &pxTCB->xStateListItem);
    if (xSchedulerRunning != pdFALSE)
    {
        prvResetNextTaskUnblockTime();
    }
    taskEXIT_CRITICAL();

    if (pxTCB == pxCurrentTCB)
    {
        if (xSchedulerRunning != pdFALSE)
        {
            configASSERT(uxSchedulerSuspended == 0);
            portYIELD_WITHIN_API();
        }
        else if (listLength(&xSuspendedTaskList) == uxCurrentNumberOfTasks)
        {
            pxCurrentTCB = nullptr; // nothing left to start with
        }
        else
        {
            vTaskSwitchContext();
        }
    }
}

extern "C" void vTaskResume(TaskHandle_t xTaskToResume)
{
    TCB_t *const pxTCB = xTaskToResume;
    if (pxTCB == nullptr || pxTCB == pxCurrentTCB)
    {
        return;
    }
    taskENTER_CRITICAL();
    if (prvTaskIsSuspended(pxTCB))
    {
        (void)uxListRemove(&pxTCB->xStateListItem);
        prvAddTaskToReadyList(pxTCB);
        if (xSchedulerRunning != pdFALSE && pxTCB->uxPriority > pxCurrentTCB->uxPriority)
        {
            portYIELD_WITHIN_API();
        }
    }
    taskEXIT_CRITICAL();
}

extern "C" void vTaskDelay(const TickType_t xTicksToDelay)
{
    BaseType_t xAlreadyYielded = pdFALSE;
    if (xTicksToDelay > 0)
    {
        configASSERT(uxSchedulerSuspended == 0);
        vTaskSuspendAll();
        prvAddCurrentTaskToDelayedList(xTicksToDelay, pdFALSE);
        xAlreadyYielded = xTaskResumeAll();
    }
    if (xAlreadyYielded == pdFALSE)
    {
        portYIELD_WITHIN_API();
    }
}

extern "C" void vTaskSuspendAll(void)
{
    uxSchedulerSuspended = uxSchedulerSuspended + 1;
    // The increment must be done before anything the caller does next.
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

extern "C" BaseType_t xTaskResumeAll(void)
{
    BaseType_t xAlreadyYielded = pdFALSE;
    configASSERT(uxSchedulerSuspended != 0);

    taskENTER_CRITICAL();
    uxSchedulerSuspended = uxSchedulerSuspended - 1;
    if (uxSchedulerSuspended == 0 && uxCurrentNumberOfTasks > 0)
    {
        bool readied = false;
        while (!listIsEmpty(&xPendingReadyList))
        {
            TCB_t *const pxTCB = listOwnerOfHead<TCB_t>(&xPendingReadyList);
            (void)uxListRemove(&pxTCB->xEventListItem);
            (void)uxListRemove(&pxTCB->xStateListItem);
            prvAddTaskToReadyList(pxTCB);
            if (pxTCB->uxPriority > pxCurrentTCB->uxPriority)
            {
                xYieldPending = pdTRUE;
            }
            readied = true;
        }
        if (readied)
        {
            prvResetNextTaskUnblockTime();
        }

        // Ticks that arrived while suspended are counted now, one by one, so
        // that every wake-up and the tick-count wrap happen in order.
        TickType_t xPended = xPendedTicks;
        while (xPended > 0)
        {
            if (xTaskIncrementTick() != pdFALSE)
            {
                xYieldPending = pdTRUE;
            }
            --xPended;
        }
        xPendedTicks = 0;

        if (xYieldPending != pdFALSE && xSchedulerRunning != pdFALSE)
        {
            xAlreadyYielded = pdTRUE;
            portYIELD_WITHIN_API();
        }
    }
    taskEXIT_CRITICAL();
    return xAlreadyYielded;
}

// ---- Queries ---------------------------------------------------------------

extern "C" TickType_t xTaskGetTickCount(void)
{
    // A 32-bit read is atomic on this core.
    return xTickCount;
}

extern "C" TickType_t xTaskGetTickCountFromISR(void)
{
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    return xTickCount;
}

extern "C" BaseType_t xTaskGetSchedulerState(void)
{
    if (xSchedulerRunning == pdFALSE)
    {
        return taskSCHEDULER_NOT_STARTED;
    }
    return uxSchedulerSuspended == 0 ? taskSCHEDULER_RUNNING : taskSCHEDULER_SUSPENDED;
}

extern "C" TaskHandle_t xTaskGetCurrentTaskHandle(void)
{
    return pxCurrentTCB;
}

extern "C" TaskHandle_t xTaskGetIdleTaskHandle(void)
{
    return xIdleTaskHandle;
}

extern "C" const char *pcTaskGetName(TaskHandle_t xTaskToQuery)
{
    const TCB_t *const pxTCB = xTaskToQuery != nullptr ? xTaskToQuery : pxCurrentTCB;
    return pxTCB->pcTaskName;
}

extern "C" UBaseType_t uxTaskGetNumberOfTasks(void)
{
    return uxCurrentNumberOfTasks;
}

// ---- Called by the port ----------------------------------------------------

extern "C" BaseType_t xTaskIncrementTick(void)
{
    BaseType_t xSwitchRequired = pdFALSE;
    if (uxSchedulerSuspended != 0)
    {
        xPendedTicks = xPendedTicks + 1;
        return pdFALSE;
    }

    const TickType_t xConstTickCount = xTickCount + 1;
    xTickCount = xConstTickCount;
    if (xConstTickCount == 0)
    {
        prvSwitchDelayedLists();
    }

    if (xConstTickCount >= xNextTaskUnblockTime)
    {
        for (;;)
        {
            if (listIsEmpty(pxDelayedTaskList))
            {
                xNextTaskUnblockTime = portMAX_DELAY;
                break;
            }
            TCB_t *const pxTCB = listOwnerOfHead<TCB_t>(pxDelayedTaskList);
            const TickType_t xItemValue = pxTCB->xStateListItem.xItemValue;
            if (xConstTickCount < xItemValue)
            {
                xNextTaskUnblockTime = xItemValue;
                break;
            }
            (void)uxListRemove(&pxTCB->xStateListItem);
            if (pxTCB->xEventListItem.pxContainer != nullptr)
            {
                (void)uxListRemove(&pxTCB->xEventListItem); // timed out
            }
            prvAddTaskToReadyList(pxTCB);
            if (pxTCB->uxPriority > pxCurrentTCB->uxPriority)
            {
                xSwitchRequired = pdTRUE;
            }
        }
    }

    // Round-robin between ready tasks of the running task's priority.
    if (listLength(&pxReadyTasksLists[pxCurrentTCB->uxPriority]) > 1)
    {
        xSwitchRequired = pdTRUE;
    }
    if (xYieldPending != pdFALSE)
    {
        xSwitchRequired = pdTRUE;
    }
    return xSwitchRequired;
}

extern "C" void vTaskSwitchContext(void)
{
    if (uxSchedulerSuspended != 0)
    {
        // Switched when the scheduler is resumed.
        xYieldPending = pdTRUE;
        return;
    }
    xYieldPending = pdFALSE;
    prvCheckForStackOverflow();
    prvSelectHighestPriorityTask();
}

extern "C" eSleepModeStatus eTaskConfirmSleepModeStatus(void)
{
    // Interrupts are masked: nothing below can change while this runs.
    if (!listIsEmpty(&xPendingReadyList) || xYieldPending != pdFALSE || xPendedTicks != 0)
    {
        return eAbortSleep;
    }
    // Every task but the idle task waits without a time-out or is suspended.
    if (listLength(&xSuspendedTaskList) == uxCurrentNumberOfTasks - 1)
    {
        return eNoTasksWaitingTimeout;
    }
    return eStandardSleep;
}

extern "C" void vTaskStepTick(TickType_t xTicksToJump)
{
    // The step stops one tick short of the next wake-up; ticks beyond it (a
    // sleep that ended late) are counted by xTaskResumeAll() one by one, so
    // that the wake-up happens and no tick is lost.
    const TickType_t xRoom = xNextTaskUnblockTime - xTickCount;
    if (xRoom == 0)
    {
        xPendedTicks = xPendedTicks + xTicksToJump;
        return;
    }
    if (xTicksToJump >= xRoom)
    {
        xPendedTicks = xPendedTicks + (xTicksToJump - (xRoom - 1));
        xTicksToJump = xRoom - 1;
    }
    xTickCount = xTickCount + xTicksToJump;
}

// ---- For the other kernel modules ------------------------------------------

namespace freertos
{

void vTaskPlaceOnEventList(List *pxEventList, TickType_t xTicksToWait)
{
    vListInsert(pxEventList, &pxCurrentTCB->xEventListItem);
    prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
}

void vTaskPlaceOnUnorderedEventList(List *pxEventList, TickType_t xItemValue,
                                    TickType_t xTicksToWait)
{
    pxCurrentTCB->xEventListItem.xItemValue = xItemValue | kEventListItemValueInUse;
    vListInsertEnd(pxEventList, &pxCurrentTCB->xEventListItem);
    prvAddCurrentTaskToDelayedList(xTicksToWait, pdTRUE);
}

void vTaskPlaceOnEventListRestricted(List *pxEventList, TickType_t xTicksToWait,
                                     BaseType_t xWaitIndefinitely)
{
    vListInsertEnd(pxEventList, &pxCurrentTCB->xEventListItem);
    if (xWaitIndefinitely != pdFALSE)
    {
        xTicksToWait = portMAX_DELAY;
    }
    prvAddCurrentTaskToDelayedList(xTicksToWait, xWaitIndefinitely);
}

BaseType_t xTaskRemoveFromEventList(const List *pxEventList)
{
    TCB_t *const pxTCB = listOwnerOfHead<TCB_t>(pxEventList);
    (void)uxListRemove(&pxTCB->xEventListItem);
    return prvReadyFromEvent(pxTCB);
}

BaseType_t xTaskRemoveFromUnorderedEventList(ListItem *pxEventListItem, TickType_t xItemValue)
{
    pxEventListItem->xItemValue = xItemValue | kEventListItemValueInUse;
    TCB_t *const pxTCB = static_cast<TCB_t *>(pxEventListItem->pvOwner);
    (void)uxListRemove(pxEventListItem);
    return prvReadyFromEvent(pxTCB);
}

TickType_t uxTaskResetEventItemValue()
{
    TCB_t *const pxTCB = pxCurrentTCB;
    const TickType_t xValue = pxTCB->xEventListItem.xItemValue;
    pxTCB->xEventListItem.xItemValue = configMAX_PRIORITIES - pxTCB->uxPriority;
    return xValue;
}

void vTaskInternalSetTimeOutState(TimeOut *pxTimeOut)
{
    pxTimeOut->xOverflowCount = xNumOfOverflows;
    pxTimeOut->xTimeOnEntering = xTickCount;
}

BaseType_t xTaskCheckForTimeOut(TimeOut *pxTimeOut, TickType_t *pxTicksToWait)
{
    const TickType_t xConstTickCount = xTickCount;
    const TickType_t xElapsedTime = xConstTickCount - pxTimeOut->xTimeOnEntering;
    if (*pxTicksToWait == portMAX_DELAY)
    {
        return pdFALSE;
    }
    if (xNumOfOverflows != pxTimeOut->xOverflowCount &&
        xConstTickCount >= pxTimeOut->xTimeOnEntering)
    {
        // A whole wrap of the tick count has passed.
        *pxTicksToWait = 0;
        return pdTRUE;
    }
    if (xElapsedTime < *pxTicksToWait)
    {
        *pxTicksToWait -= xElapsedTime;
        vTaskInternalSetTimeOutState(pxTimeOut);
        return pdFALSE;
    }
    *pxTicksToWait = 0;
    return pdTRUE;
}

} // namespace freertos

// ---- Reset for host tests --------------------------------------------------

extern "C" void vTaskResetState(TickType_t xInitialTick)
{
    prvInitialiseTaskLists();
    pxCurrentTCB = nullptr;
    uxCurrentNumberOfTasks = 0;
    xTickCount = 0;
    uxTopReadyPriority = tskIDLE_PRIORITY;
    xSchedulerRunning = pdFALSE;
    xPendedTicks = 0;
    xYieldPending = pdFALSE;
    xNumOfOverflows = 0;
    xNextTaskUnblockTime = portMAX_DELAY;
    uxSchedulerSuspended = 0;
    xIdleTaskHandle = nullptr;
    xInitialTickCount = xInitialTick;
}

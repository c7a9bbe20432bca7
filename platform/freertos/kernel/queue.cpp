// The kernel's queue of fixed-size items: the timer service task's command
// queue. Senders from tasks may wait for room; senders from interrupt
// handlers never wait and fail when the queue is full.
//
// Every change of a queue and its waiting lists happens inside a kernel
// critical section (or, from a handler, with its mask raised), so a handler
// can never see a queue half-updated.
#include <cstring>

#include "kernel_internal.hpp"

namespace freertos
{

struct Queue
{
    uint8_t *pucStorage;
    UBaseType_t uxLength;
    UBaseType_t uxItemSize;
    volatile UBaseType_t uxMessagesWaiting;
    UBaseType_t uxReadIndex;  // item slot taken next
    UBaseType_t uxWriteIndex; // item slot written next
    List xTasksWaitingToSend;
    List xTasksWaitingToReceive;
};

namespace
{

void prvCopyIn(Queue *pxQueue, const void *pvItemToQueue)
{
    std::memcpy(pxQueue->pucStorage + pxQueue->uxWriteIndex * pxQueue->uxItemSize, pvItemToQueue,
                pxQueue->uxItemSize);
    pxQueue->uxWriteIndex = (pxQueue->uxWriteIndex + 1) % pxQueue->uxLength;
    pxQueue->uxMessagesWaiting = pxQueue->uxMessagesWaiting + 1;
}

void prvCopyOut(Queue *pxQueue, void *pvBuffer)
{
    std::memcpy(pvBuffer, pxQueue->pucStorage + pxQueue->uxReadIndex * pxQueue->uxItemSize,
                pxQueue->uxItemSize);
    pxQueue->uxReadIndex = (pxQueue->uxReadIndex + 1) % pxQueue->uxLength;
    pxQueue->uxMessagesWaiting = pxQueue->uxMessagesWaiting - 1;
}

} // namespace

Queue *xQueueCreate(UBaseType_t uxQueueLength, UBaseType_t uxItemSize)
{
    configASSERT(uxQueueLength > 0 && uxItemSize > 0);
    // One block: the control structure, then the item storage.
    const size_t xHeader =
        (sizeof(Queue) + portBYTE_ALIGNMENT - 1) & ~static_cast<size_t>(portBYTE_ALIGNMENT_MASK);
    auto *const pucBlock =
        static_cast<uint8_t *>(pvPortMalloc(xHeader + uxQueueLength * uxItemSize));
    if (pucBlock == nullptr)
    {
        return nullptr;
    }
    auto *const pxQueue = reinterpret_cast<Queue *>(pucBlock);
    pxQueue->pucStorage = pucBlock + xHeader;
    pxQueue->uxLength = uxQueueLength;
    pxQueue->uxItemSize = uxItemSize;
    pxQueue->uxMessagesWaiting = 0;
    pxQueue->uxReadIndex = 0;
    pxQueue->uxWriteIndex = 0;
    vListInitialise(&pxQueue->xTasksWaitingToSend);
    vListInitialise(&pxQueue->xTasksWaitingToReceive);
    return pxQueue;
}

BaseType_t xQueueSendToBack(Queue *pxQueue, const void *pvItemToQueue, TickType_t xTicksToWait)
{
    TimeOut xTimeOut{};
    bool xEntryTimeSet = false;
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
    for (;;)
    {
        taskENTER_CRITICAL();
        if (pxQueue->uxMessagesWaiting < pxQueue->uxLength)
        {
            prvCopyIn(pxQueue, pvItemToQueue);
            if (!listIsEmpty(&pxQueue->xTasksWaitingToReceive) &&
                xTaskRemoveFromEventList(&pxQueue->xTasksWaitingToReceive) != pdFALSE)
            {
                portYIELD_WITHIN_API();
            }
            taskEXIT_CRITICAL();
            return pdPASS;
        }
        if (xTicksToWait == 0)
        {
            taskEXIT_CRITICAL();
            return errQUEUE_FULL;
        }
        if (!xEntryTimeSet)
        {
            vTaskInternalSetTimeOutState(&xTimeOut);
            xEntryTimeSet = true;
        }
        else if (xTaskCheckForTimeOut(&xTimeOut, &xTicksToWait) != pdFALSE)
        {
            taskEXIT_CRITICAL();
            return errQUEUE_FULL;
        }
        vTaskPlaceOnEventList(&pxQueue->xTasksWaitingToSend, xTicksToWait);
        portYIELD_WITHIN_API();
        // The switch happens as the section ends; the task comes back here
        // when a receiver made room or the wait timed out.
        taskEXIT_CRITICAL();
    }
}

BaseType_t xQueueSendToBackFromISR(Queue *pxQueue, const void *pvItemToQueue,
                                   BaseType_t *pxHigherPriorityTaskWoken)
{
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    const UBaseType_t uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
    BaseType_t xReturn = errQUEUE_FULL;
    if (pxQueue->uxMessagesWaiting < pxQueue->uxLength)
    {
        prvCopyIn(pxQueue, pvItemToQueue);
        if (!listIsEmpty(&pxQueue->xTasksWaitingToReceive) &&
            xTaskRemoveFromEventList(&pxQueue->xTasksWaitingToReceive) != pdFALSE &&
            pxHigherPriorityTaskWoken != nullptr)
        {
            *pxHigherPriorityTaskWoken = pdTRUE;
        }
        xReturn = pdPASS;
    }
    portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
    return xReturn;
}

BaseType_t xQueueReceive(Queue *pxQueue, void *pvBuffer, TickType_t xTicksToWait)
{
    TimeOut xTimeOut{};
    bool xEntryTimeSet = false;
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));
    for (;;)
    {
        taskENTER_CRITICAL();
        if (pxQueue->uxMessagesWaiting > 0)
        {
            prvCopyOut(pxQueue, pvBuffer);
            if (!listIsEmpty(&pxQueue->xTasksWaitingToSend) &&
                xTaskRemoveFromEventList(&pxQueue->xTasksWaitingToSend) != pdFALSE)
            {
                portYIELD_WITHIN_API();
            }
            taskEXIT_CRITICAL();
            return pdPASS;
        }
        if (xTicksToWait == 0)
        {
            taskEXIT_CRITICAL();
            return errQUEUE_EMPTY;
        }
        if (!xEntryTimeSet)
        {
            vTaskInternalSetTimeOutState(&xTimeOut);
            xEntryTimeSet = true;
        }
        else if (xTaskCheckForTimeOut(&xTimeOut, &xTicksToWait) != pdFALSE)
        {
            taskEXIT_CRITICAL();
            return errQUEUE_EMPTY;
        }
        vTaskPlaceOnEventList(&pxQueue->xTasksWaitingToReceive, xTicksToWait);
        portYIELD_WITHIN_API();
        taskEXIT_CRITICAL();
    }
}

UBaseType_t uxQueueMessagesWaiting(const Queue *pxQueue)
{
    taskENTER_CRITICAL();
    const UBaseType_t uxReturn = pxQueue->uxMessagesWaiting;
    taskEXIT_CRITICAL();
    return uxReturn;
}

void vQueueWaitForMessageRestricted(Queue *pxQueue, TickType_t xTicksToWait,
                                    BaseType_t xWaitIndefinitely)
{
    // The test and the block are one step for interrupt handlers: an item
    // they send after it readies the task (through the pending-ready list,
    // the scheduler being suspended) instead of being missed.
    taskENTER_CRITICAL();
    if (pxQueue->uxMessagesWaiting == 0)
    {
        vTaskPlaceOnEventListRestricted(&pxQueue->xTasksWaitingToReceive, xTicksToWait,
                                        xWaitIndefinitely);
    }
    taskEXIT_CRITICAL();
}

} // namespace freertos

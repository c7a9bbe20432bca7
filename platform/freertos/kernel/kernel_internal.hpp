// What the kernel's modules call of each other (tasks, queues, event
// groups, timers). Not for application code.
//
// Locking discipline, as in FreeRTOS: a list that interrupt handlers can
// reach (event lists, the pending-ready list, the queues) is changed only
// inside a kernel critical section; the ready and delayed lists are changed
// inside a critical section or with the scheduler suspended, when the tick
// only counts pended ticks and handlers that ready a task put it on the
// pending-ready list.
#pragma once

#include "FreeRTOS.h"
#include "list.hpp"
#include "task.h"

namespace freertos
{

// Top bit of an event list item's value: the value is the owner's (event
// group wait bits), not the task's priority order.
constexpr TickType_t kEventListItemValueInUse = 0x80000000UL;

struct TimeOut
{
    BaseType_t xOverflowCount;
    TickType_t xTimeOnEntering;
};

// Blocks the running task on an event list, ordered by priority, and on the
// delayed list for xTicksToWait (portMAX_DELAY: no time-out). Called inside a
// critical section; the caller then yields.
void vTaskPlaceOnEventList(List *pxEventList, TickType_t xTicksToWait);
// The same, unordered, with an item value of the owner's.
void vTaskPlaceOnUnorderedEventList(List *pxEventList, TickType_t xItemValue,
                                    TickType_t xTicksToWait);
// For the timer service task, which blocks with the scheduler suspended.
void vTaskPlaceOnEventListRestricted(List *pxEventList, TickType_t xTicksToWait,
                                     BaseType_t xWaitIndefinitely);

// Readies the highest-priority task of an event list. Called inside a
// critical section, or from an interrupt handler with its mask raised.
// pdTRUE when that task is more urgent than the running one.
BaseType_t xTaskRemoveFromEventList(const List *pxEventList);
// Readies the owner of an unordered event list item, storing xItemValue in
// it for the task to read back. Same calling rules and result.
BaseType_t xTaskRemoveFromUnorderedEventList(ListItem *pxEventListItem, TickType_t xItemValue);
// The running task's event item value, reset for the next wait.
TickType_t uxTaskResetEventItemValue();

void vTaskInternalSetTimeOutState(TimeOut *pxTimeOut);
// pdTRUE when the wait has timed out; otherwise reduces *pxTicksToWait by
// the ticks spent. Called inside a critical section.
BaseType_t xTaskCheckForTimeOut(TimeOut *pxTimeOut, TickType_t *pxTicksToWait);

// A fixed-size first-in first-out queue of fixed-size items: the command
// queue of the timer service task.
struct Queue;
Queue *xQueueCreate(UBaseType_t uxQueueLength, UBaseType_t uxItemSize);
BaseType_t xQueueSendToBack(Queue *pxQueue, const void *pvItemToQueue, TickType_t xTicksToWait);
BaseType_t xQueueSendToBackFromISR(Queue *pxQueue, const void *pvItemToQueue,
                                   BaseType_t *pxHigherPriorityTaskWoken);
BaseType_t xQueueReceive(Queue *pxQueue, void *pvBuffer, TickType_t xTicksToWait);
UBaseType_t uxQueueMessagesWaiting(const Queue *pxQueue);
// Blocks the running task until an item arrives, when the queue is empty.
// Called with the scheduler suspended; the task blocks once it resumes it.
void vQueueWaitForMessageRestricted(Queue *pxQueue, TickType_t xTicksToWait,
                                    BaseType_t xWaitIndefinitely);

} // namespace freertos

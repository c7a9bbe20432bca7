/*
 * Event groups: 24 bits a task can wait on, for any or all of a set, with an
 * optional clear when the wait ends.
 */
#ifndef EVENT_GROUPS_H
#define EVENT_GROUPS_H

#include "FreeRTOS.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct EventGroupDef_t *EventGroupHandle_t;
    typedef TickType_t EventBits_t;

    /* From the kernel heap; NULL when it is exhausted. */
    EventGroupHandle_t xEventGroupCreate(void);

    /* Waits until any (xWaitForAllBits pdFALSE) or all of uxBitsToWaitFor are
     * set, or xTicksToWait ticks pass (portMAX_DELAY: no time-out). Returns the
     * group's bits as they were when the wait ended, before the clear that
     * xClearOnExit asks for. */
    EventBits_t xEventGroupWaitBits(EventGroupHandle_t xEventGroup,
                                    const EventBits_t uxBitsToWaitFor,
                                    const BaseType_t xClearOnExit, const BaseType_t xWaitForAllBits,
                                    TickType_t xTicksToWait);

    /* Sets bits and readies every task whose wait they satisfy; returns the
     * group's bits after the clears on exit of those tasks. Callable from tasks,
     * also with interrupts masked (a switch then waits for the unmask). */
    EventBits_t xEventGroupSetBits(EventGroupHandle_t xEventGroup, const EventBits_t uxBitsToSet);
    EventBits_t xEventGroupClearBits(EventGroupHandle_t xEventGroup,
                                     const EventBits_t uxBitsToClear);
#define xEventGroupGetBits(xEventGroup) xEventGroupClearBits((xEventGroup), 0)

    /* Sets the bits from an interrupt handler at once, without the timer
     * service task (this kernel's extension). The usual interrupt path is
     * xTimerPendFunctionCallFromISR with vEventGroupSetBitsCallback, which keeps
     * the walk over waiting tasks out of the handler but fails when the timer
     * command queue is full; this call cannot fail. */
    EventBits_t xEventGroupSetBitsImmediateFromISR(EventGroupHandle_t xEventGroup,
                                                   const EventBits_t uxBitsToSet,
                                                   BaseType_t *pxHigherPriorityTaskWoken);

    /* The function to pend with xTimerPendFunctionCallFromISR: sets
     * ulBitsToSet in the group pvEventGroup from the timer service task. */
    void vEventGroupSetBitsCallback(void *pvEventGroup, const uint32_t ulBitsToSet);

#ifdef __cplusplus
}
#endif

#endif /* EVENT_GROUPS_H */

// Event groups.
//
// A waiting task's event list item carries the bits it waits for and two
// control bits (clear on exit, wait for all); when the bits are set the
// setter stores the group's value in the item with "unblocked by a set"
// and the task reads it back when it runs again.
//
// The group and its waiting list change only inside a kernel critical
// section, which makes the set callable with interrupts masked and lets an
// interrupt handler set bits directly (xEventGroupSetBitsImmediateFromISR).
#include "event_groups.h"

#include "FreeRTOS.h"
#include "kernel_internal.hpp"
#include "task.h"

using namespace freertos;

struct EventGroupDef_t
{
    EventBits_t uxEventBits;
    List xTasksWaitingForBits;
};

namespace
{

constexpr EventBits_t kClearEventsOnExitBit = 0x01000000UL;
constexpr EventBits_t kUnblockedDueToBitSet = 0x02000000UL;
constexpr EventBits_t kWaitForAllBits = 0x04000000UL;
// The top byte holds the control bits (and the kernel's in-use mark).
constexpr EventBits_t kControlBytes = 0xFF000000UL;

bool prvTestWaitCondition(EventBits_t uxCurrentEventBits, EventBits_t uxBitsToWaitFor,
                          bool xWaitForAllBits)
{
    if (xWaitForAllBits)
    {
        return (uxCurrentEventBits & uxBitsToWaitFor) == uxBitsToWaitFor;
    }
    return (uxCurrentEventBits & uxBitsToWaitFor) != 0;
}

// Sets bits and readies the tasks they satisfy. Called inside a critical
// section, or from a handler with its mask raised.
EventBits_t prvSetBitsLocked(EventGroupDef_t *pxEventBits, EventBits_t uxBitsToSet,
                             BaseType_t *pxHigherPriorityTaskWoken)
{
    EventBits_t uxBitsToClear = 0;
    pxEventBits->uxEventBits |= uxBitsToSet;

    ListItem *pxListItem = listHead(&pxEventBits->xTasksWaitingForBits);
    const ListItem *const pxListEnd = listEnd(&pxEventBits->xTasksWaitingForBits);
    while (pxListItem != pxListEnd)
    {
        ListItem *const pxNext = pxListItem->pxNext;
        const EventBits_t uxBitsWaitedFor = pxListItem->xItemValue;
        const EventBits_t uxControlBits = uxBitsWaitedFor & kControlBytes;
        const EventBits_t uxWanted = uxBitsWaitedFor & ~kControlBytes;
        if (prvTestWaitCondition(pxEventBits->uxEventBits, uxWanted,
                                 (uxControlBits & kWaitForAllBits) != 0))
        {
            if ((uxControlBits & kClearEventsOnExitBit) != 0)
            {
                uxBitsToClear |= uxWanted;
            }
            if (xTaskRemoveFromUnorderedEventList(pxListItem, pxEventBits->uxEventBits |
                                                                  kUnblockedDueToBitSet) != pdFALSE)
            {
                *pxHigherPriorityTaskWoken = pdTRUE;
            }
        }
        pxListItem = pxNext;
    }
    pxEventBits->uxEventBits &= ~uxBitsToClear;
    return pxEventBits->uxEventBits;
}

} // namespace

extern "C" EventGroupHandle_t xEventGroupCreate(void)
{
    auto *const pxEventBits = static_cast<EventGroupDef_t *>(pvPortMalloc(sizeof(EventGroupDef_t)));
    if (pxEventBits != nullptr)
    {
        pxEventBits->uxEventBits = 0;
        vListInitialise(&pxEventBits->xTasksWaitingForBits);
    }
    return pxEventBits;
}

extern "C" EventBits_t xEventGroupWaitBits(EventGroupHandle_t xEventGroup,
                                           const EventBits_t uxBitsToWaitFor,
                                           const BaseType_t xClearOnExit,
                                           const BaseType_t xWaitForAllBits,
                                           TickType_t xTicksToWait)
{
    EventGroupDef_t *const pxEventBits = xEventGroup;
    configASSERT(pxEventBits != nullptr);
    configASSERT((uxBitsToWaitFor & kControlBytes) == 0);
    configASSERT(uxBitsToWaitFor != 0);
    configASSERT(!(xTaskGetSchedulerState() == taskSCHEDULER_SUSPENDED && xTicksToWait != 0));

    EventBits_t uxReturn;
    bool xWaited = false;
    taskENTER_CRITICAL();
    const EventBits_t uxCurrentEventBits = pxEventBits->uxEventBits;
    if (prvTestWaitCondition(uxCurrentEventBits, uxBitsToWaitFor, xWaitForAllBits != pdFALSE))
    {
        uxReturn = uxCurrentEventBits;
        if (xClearOnExit != pdFALSE)
        {
            pxEventBits->uxEventBits &= ~uxBitsToWaitFor;
        }
    }
    else if (xTicksToWait == 0)
    {
        uxReturn = uxCurrentEventBits;
    }
    else
    {
        EventBits_t uxControlBits = 0;
        if (xClearOnExit != pdFALSE)
        {
            uxControlBits |= kClearEventsOnExitBit;
        }
        if (xWaitForAllBits != pdFALSE)
        {
            uxControlBits |= kWaitForAllBits;
        }
        vTaskPlaceOnUnorderedEventList(&pxEventBits->xTasksWaitingForBits,
                                       uxBitsToWaitFor | uxControlBits, xTicksToWait);
        uxReturn = 0;
        xWaited = true;
        portYIELD_WITHIN_API();
    }
    // A task that blocked switches away here and resumes when the bits were
    // set or the wait timed out.
    taskEXIT_CRITICAL();

    if (xWaited)
    {
        uxReturn = uxTaskResetEventItemValue();
        if ((uxReturn & kUnblockedDueToBitSet) == 0)
        {
            // Timed out: report the bits as they are now, and clear them if
            // they satisfy the wait after all.
            taskENTER_CRITICAL();
            uxReturn = pxEventBits->uxEventBits;
            if (prvTestWaitCondition(uxReturn, uxBitsToWaitFor, xWaitForAllBits != pdFALSE) &&
                xClearOnExit != pdFALSE)
            {
                pxEventBits->uxEventBits &= ~uxBitsToWaitFor;
            }
            taskEXIT_CRITICAL();
        }
        uxReturn &= ~kControlBytes;
    }
    return uxReturn;
}

extern "C" EventBits_t xEventGroupSetBits(EventGroupHandle_t xEventGroup,
                                          const EventBits_t uxBitsToSet)
{
    configASSERT(xEventGroup != nullptr);
    configASSERT((uxBitsToSet & kControlBytes) == 0);
    BaseType_t xYieldRequired = pdFALSE;
    taskENTER_CRITICAL();
    const EventBits_t uxReturn = prvSetBitsLocked(xEventGroup, uxBitsToSet, &xYieldRequired);
    taskEXIT_CRITICAL();
    if (xYieldRequired != pdFALSE)
    {
        // Pended: with interrupts masked the switch waits for the unmask.
        portYIELD_WITHIN_API();
    }
    return uxReturn;
}

extern "C" EventBits_t xEventGroupClearBits(EventGroupHandle_t xEventGroup,
                                            const EventBits_t uxBitsToClear)
{
    configASSERT(xEventGroup != nullptr);
    configASSERT((uxBitsToClear & kControlBytes) == 0);
    taskENTER_CRITICAL();
    const EventBits_t uxReturn = xEventGroup->uxEventBits;
    xEventGroup->uxEventBits &= ~uxBitsToClear;
    taskEXIT_CRITICAL();
    return uxReturn;
}

extern "C" EventBits_t xEventGroupSetBitsImmediateFromISR(EventGroupHandle_t xEventGroup,
                                                          const EventBits_t uxBitsToSet,
                                                          BaseType_t *pxHigherPriorityTaskWoken)
{
    configASSERT(xEventGroup != nullptr);
    configASSERT((uxBitsToSet & kControlBytes) == 0);
    portASSERT_IF_INTERRUPT_PRIORITY_INVALID();
    BaseType_t xWoken = pdFALSE;
    const UBaseType_t uxSavedInterruptStatus = portSET_INTERRUPT_MASK_FROM_ISR();
    const EventBits_t uxReturn = prvSetBitsLocked(xEventGroup, uxBitsToSet, &xWoken);
    portCLEAR_INTERRUPT_MASK_FROM_ISR(uxSavedInterruptStatus);
    if (xWoken != pdFALSE && pxHigherPriorityTaskWoken != nullptr)
    {
        *pxHigherPriorityTaskWoken = pdTRUE;
    }
    return uxReturn;
}

extern "C" void vEventGroupSetBitsCallback(void *pvEventGroup, const uint32_t ulBitsToSet)
{
    (void)xEventGroupSetBits(static_cast<EventGroupHandle_t>(pvEventGroup),
                             static_cast<EventBits_t>(ulBitsToSet));
}

// Scheduler core: the handler table, the task's event masks and message
// queue, the critical section and the dispatcher. The same code serves
// bare-metal and RTOS images; only WsfSetOsSpecificEvent() differs.

#include "wsf_os.h"

#include "cmsis_cm4.h"
#include "wsf_msg.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"

// Declared with C linkage in wsf_os_int.h.
wsfOs_t wsfOs;
uint8_t csNesting;

namespace
{

// PRIMASK as the outermost WsfCsEnter() found it.
uint32_t csSavedMask;

// The id of the handler the dispatcher is running (WsfOsActiveHandlerId).
wsfHandlerId_t activeHandlerId = WSF_INVALID_TASK_ID;

// Runs one handler call with its id as the active one.
void runHandler(wsfHandlerId_t id, wsfEventHandler_t handler, wsfEventMask_t mask,
                wsfMsgHdr_t *pMsg)
{
    const wsfHandlerId_t outer = activeHandlerId;
    activeHandlerId = id;
    handler(mask, pMsg);
    activeHandlerId = outer;
}

// The masks are written from interrupt handlers; the dispatcher's tests of
// them must read memory each time.
inline wsfTaskEvent_t taskEvents()
{
    return *static_cast<volatile wsfTaskEvent_t *>(&wsfOs.task.taskEventMask);
}

inline wsfEventMask_t handlerEvents(unsigned slot)
{
    return *static_cast<volatile wsfEventMask_t *>(&wsfOs.task.handlerEventMask[slot]);
}

// The handler a message or timer is addressed to, or null when the id names
// no registered handler (such work is dropped, never called out of bounds).
wsfEventHandler_t handlerFor(wsfHandlerId_t handlerId)
{
    if (!wsfOsHandlerRegistered(handlerId))
    {
        return nullptr;
    }
    return wsfOs.task.handler[WSF_HANDLER_FROM_ID(handlerId)];
}

} // namespace

void WsfCsEnter(void)
{
    // An interrupt handler can only get here while the section is not held,
    // so reading PRIMASK before masking cannot race with another entry.
    if (csNesting == 0)
    {
        uint32_t mask = __get_PRIMASK();
        __disable_irq();
        csSavedMask = mask;
    }
    csNesting++;
}

void WsfCsExit(void)
{
    if (csNesting == 0)
    {
        return;
    }
    csNesting--;
    if (csNesting == 0)
    {
        __set_PRIMASK(csSavedMask);
    }
}

void WsfOsResetState(void)
{
    wsfOs = wsfOs_t{};
    csNesting = 0;
    csSavedMask = 0;
    activeHandlerId = WSF_INVALID_TASK_ID;
}

wsfHandlerId_t WsfOsActiveHandlerId(void)
{
    return activeHandlerId;
}

void WsfTaskLock(void)
{
    WsfCsEnter();
}

void WsfTaskUnlock(void)
{
    WsfCsExit();
}

bool_t wsfOsHandlerRegistered(wsfHandlerId_t handlerId)
{
    unsigned slot = WSF_HANDLER_FROM_ID(handlerId);
    return (slot < wsfOs.task.numHandler && wsfOs.task.handler[slot] != nullptr) ? TRUE : FALSE;
}

void WsfSetEvent(wsfHandlerId_t handlerId, wsfEventMask_t event)
{
    // The mask table has one entry per slot; an id beyond the registered
    // handlers would write past it.
    if (WSF_HANDLER_FROM_ID(handlerId) >= wsfOs.task.numHandler)
    {
        return;
    }
    WsfCsEnter();
    wsfOs.task.handlerEventMask[WSF_HANDLER_FROM_ID(handlerId)] |= event;
    wsfOs.task.taskEventMask |= WSF_HANDLER_EVENT;
    WsfCsExit();
    WsfSetOsSpecificEvent();
}

void WsfTaskSetReady(wsfHandlerId_t handlerId, wsfTaskEvent_t event)
{
    (void)handlerId; // one task
    WsfCsEnter();
    wsfOs.task.taskEventMask |= event;
    WsfCsExit();
    WsfSetOsSpecificEvent();
}

wsfQueue_t *WsfTaskMsgQueue(wsfHandlerId_t handlerId)
{
    (void)handlerId; // one task
    return &wsfOs.task.msgQueue;
}

wsfHandlerId_t WsfOsSetNextHandler(wsfEventHandler_t handler)
{
    if (wsfOs.task.numHandler >= WSF_MAX_HANDLERS)
    {
        return WSF_INVALID_TASK_ID;
    }
    wsfHandlerId_t id = wsfOs.task.numHandler;
    wsfOs.task.handler[id] = handler;
    wsfOs.task.numHandler++;
    return id;
}

bool_t wsfOsReadyToSleep(void)
{
    return taskEvents() == 0 ? TRUE : FALSE;
}

void wsfOsDispatcher(void)
{
    while (taskEvents() != 0)
    {
        WsfCsEnter();
        wsfTaskEvent_t events = wsfOs.task.taskEventMask;
        wsfOs.task.taskEventMask = 0;
        WsfCsExit();

        if ((events & WSF_MSG_QUEUE_EVENT) != 0)
        {
            wsfHandlerId_t id;
            void *pMsg;
            while ((pMsg = WsfMsgDeq(&wsfOs.task.msgQueue, &id)) != nullptr)
            {
                if (wsfEventHandler_t handler = handlerFor(id))
                {
                    runHandler(id, handler, 0, static_cast<wsfMsgHdr_t *>(pMsg));
                }
                WsfMsgFree(pMsg);
            }
        }

        if ((events & WSF_TIMER_EVENT) != 0)
        {
            wsfTimer_t *pTimer;
            while ((pTimer = WsfTimerServiceExpired(0)) != nullptr)
            {
                // The timer and its message belong to the timer's owner.
                if (wsfEventHandler_t handler = handlerFor(pTimer->handlerId))
                {
                    runHandler(pTimer->handlerId, handler, 0, &pTimer->msg);
                }
            }
        }

        if ((events & WSF_HANDLER_EVENT) != 0)
        {
            for (unsigned slot = 0; slot < wsfOs.task.numHandler; slot++)
            {
                if (handlerEvents(slot) != 0 && wsfOs.task.handler[slot] != nullptr)
                {
                    WsfCsEnter();
                    wsfEventMask_t mask = wsfOs.task.handlerEventMask[slot];
                    wsfOs.task.handlerEventMask[slot] = 0;
                    WsfCsExit();
                    runHandler(static_cast<wsfHandlerId_t>(slot), wsfOs.task.handler[slot], mask,
                               nullptr);
                }
            }
        }
    }
}

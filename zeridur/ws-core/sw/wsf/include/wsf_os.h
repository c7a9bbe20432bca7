/*
 * Scheduler core: one cooperative task with up to WSF_MAX_HANDLERS event
 * handlers, one message queue shared by them, per-handler event masks and a
 * dispatcher that runs every handler to completion in a single context (the
 * bare-metal main loop or the radio task).
 *
 * Interrupt handlers never call handlers; they post with WsfSetEvent(),
 * WsfTaskSetReady() or WsfMsgSend(). Every posting ends with the OS binding's
 * wake-up hook WsfSetOsSpecificEvent().
 */
#ifndef WSF_OS_H
#define WSF_OS_H

#include "wsf_cs.h"
#include "wsf_queue.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handler slots of the one task. */
#define WSF_MAX_HANDLERS 9

/* Task event bits. */
#define WSF_MSG_QUEUE_EVENT 0x01 /* a message was queued */
#define WSF_TIMER_EVENT 0x02     /* a timer ran out */
#define WSF_HANDLER_EVENT 0x04   /* a handler has event bits pending */

/* Handler ids: the low nibble is the slot, the high nibble the task (only
 * task 0 exists). */
#define WSF_HANDLER_FROM_ID(id) ((id)&0x0F)
#define WSF_TASK_FROM_ID(id) (((id) >> 4) & 0x0F)
#define WSF_INVALID_TASK_ID 0xFF

typedef uint8_t wsfHandlerId_t;
typedef uint8_t wsfTaskId_t;
typedef uint8_t wsfEventMask_t;
typedef uint8_t wsfTaskEvent_t;

/* Header every message and every timer's embedded message starts with. */
typedef struct
{
    uint16_t param;
    uint8_t event;
    uint8_t status;
} wsfMsgHdr_t;

/* Called with (0, message) for a queued message, (0, the timer's message)
 * for an expired timer, (event bits, NULL) for handler events. */
typedef void (*wsfEventHandler_t)(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

typedef struct
{
    wsfEventHandler_t handler[WSF_MAX_HANDLERS];
    wsfEventMask_t handlerEventMask[WSF_MAX_HANDLERS];
    wsfQueue_t msgQueue;
    wsfTaskEvent_t taskEventMask;
    uint8_t numHandler;
} wsfOsTask_t;

typedef struct
{
    wsfOsTask_t task;
} wsfOs_t;

/* Task lock: the same as the critical section. */
void WsfTaskLock(void);
void WsfTaskUnlock(void);

/* Posting; callable from interrupt handlers. An id whose slot has no
 * registered handler is ignored. */
void WsfSetEvent(wsfHandlerId_t handlerId, wsfEventMask_t event);
void WsfTaskSetReady(wsfHandlerId_t handlerId, wsfTaskEvent_t event);
wsfQueue_t *WsfTaskMsgQueue(wsfHandlerId_t handlerId);

/* Registers a handler in the next free slot and returns its id (0, 1, 2 ...
 * in call order); WSF_INVALID_TASK_ID once all slots are taken. */
wsfHandlerId_t WsfOsSetNextHandler(wsfEventHandler_t handler);

/* TRUE when no task event is pending. */
bool_t wsfOsReadyToSleep(void);

/* Delivers all pending work; returns when none is left. */
void wsfOsDispatcher(void);

/* The id of the handler the dispatcher is running now; WSF_INVALID_TASK_ID
 * outside every handler (bring-up, interrupt handlers). */
wsfHandlerId_t WsfOsActiveHandlerId(void);

/* The task, its handlers, event masks and message queue, and the critical
 * section's nesting back to their state at reset. A reset does this on the
 * device; host programs that run the firmware many times in one process call
 * it between runs. */
void WsfOsResetState(void);

/* ---- OS binding (one per image kind) ---- */

/* Wakes the context that runs the dispatcher; called after every posting,
 * outside the critical section, from tasks and interrupt handlers. The
 * bare-metal binding has nothing to do: its main loop sleeps with interrupts
 * masked and the interrupt that posted ends the sleep. */
void WsfSetOsSpecificEvent(void);

#ifdef __cplusplus
}
#endif

#endif /* WSF_OS_H */

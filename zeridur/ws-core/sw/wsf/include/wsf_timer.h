/*
 * Timers in scheduler ticks of WSF_MS_PER_TICK. A timer record belongs to its
 * caller, who sets handlerId and msg and keeps it alive while it runs. When
 * it runs out the dispatcher calls the handler with the embedded msg, which
 * is never freed.
 *
 * The shell advances time with WsfTimerUpdate() and programs its wake-up from
 * WsfTimerNextExpiration().
 */
#ifndef WSF_TIMER_H
#define WSF_TIMER_H

#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WSF_MS_PER_TICK 10u
#define WSF_TIMER_SEC_TO_TICKS(sec) ((1000u / WSF_MS_PER_TICK) * (sec))

typedef uint32_t wsfTimerTicks_t;

typedef struct wsfTimer_tag
{
    struct wsfTimer_tag *pNext;
    wsfTimerTicks_t ticks;
    wsfHandlerId_t handlerId;
    bool_t isStarted;
    wsfMsgHdr_t msg;
} wsfTimer_t;

/* Empties the timer list; once at bring-up. */
void WsfTimerInit(void);

/* No timer running, as at reset (for host programs that run the firmware
 * many times in one process). */
void WsfTimerResetState(void);

/* Start (or restart) a timer. Milliseconds are truncated to whole ticks, but
 * a non-zero time shorter than a tick runs for one tick; a zero time expires
 * at once. Seconds saturate at the largest tick count. */
void WsfTimerStartMs(wsfTimer_t *pTimer, wsfTimerTicks_t ms);
void WsfTimerStartSec(wsfTimer_t *pTimer, wsfTimerTicks_t sec);
void WsfTimerStop(wsfTimer_t *pTimer);

/* Subtracts elapsed ticks from every running timer (not below 0); any timer
 * at 0 wakes the dispatcher with WSF_TIMER_EVENT. */
void WsfTimerUpdate(wsfTimerTicks_t ticks);

/* Remaining ticks of the soonest running timer; 0 and FALSE when none runs. */
wsfTimerTicks_t WsfTimerNextExpiration(bool_t *pTimerRunning);

/* The next timer that ran out, taken off the list and marked stopped; NULL
 * when none has. */
wsfTimer_t *WsfTimerServiceExpired(wsfTaskId_t taskId);

#ifdef __cplusplus
}
#endif

#endif /* WSF_TIMER_H */

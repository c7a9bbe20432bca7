// Timers: one list of running timers, kept in order of remaining ticks (equal
// times in start order), so the soonest and the expired ones are at its head.
// Every update subtracts the same amount from all, which keeps the order.

#include "wsf_timer.h"

#include "wsf_os.h"

namespace
{

wsfTimer_t *timerHead;

void removeLocked(wsfTimer_t *pTimer)
{
    for (wsfTimer_t **pp = &timerHead; *pp != nullptr; pp = &(*pp)->pNext)
    {
        if (*pp == pTimer)
        {
            *pp = pTimer->pNext;
            pTimer->pNext = nullptr;
            return;
        }
    }
}

void insertLocked(wsfTimer_t *pTimer)
{
    wsfTimer_t **pp = &timerHead;
    while (*pp != nullptr && (*pp)->ticks <= pTimer->ticks)
    {
        pp = &(*pp)->pNext;
    }
    pTimer->pNext = *pp;
    *pp = pTimer;
}

void start(wsfTimer_t *pTimer, wsfTimerTicks_t ticks)
{
    WsfTaskLock();
    removeLocked(pTimer);
    pTimer->ticks = ticks;
    pTimer->isStarted = TRUE;
    insertLocked(pTimer);
    WsfTaskUnlock();

    // Already due: the dispatcher takes it on its next pass instead of
    // waiting for the next time update.
    if (ticks == 0)
    {
        WsfTaskSetReady(pTimer->handlerId, WSF_TIMER_EVENT);
    }
}

} // namespace

void WsfTimerInit(void)
{
    WsfTaskLock();
    timerHead = nullptr;
    WsfTaskUnlock();
}

void WsfTimerResetState(void)
{
    timerHead = nullptr;
}

void WsfTimerStartMs(wsfTimer_t *pTimer, wsfTimerTicks_t ms)
{
    wsfTimerTicks_t ticks = ms / WSF_MS_PER_TICK;
    // A wait shorter than a tick still waits: truncated to zero it would
    // look to the shell's wake-up like no timer at all.
    if (ticks == 0 && ms != 0)
    {
        ticks = 1;
    }
    start(pTimer, ticks);
}

void WsfTimerStartSec(wsfTimer_t *pTimer, wsfTimerTicks_t sec)
{
    constexpr wsfTimerTicks_t kTicksPerSec = 1000u / WSF_MS_PER_TICK;
    constexpr wsfTimerTicks_t kMaxTicks = ~wsfTimerTicks_t(0);
    start(pTimer, sec > kMaxTicks / kTicksPerSec ? kMaxTicks : sec * kTicksPerSec);
}

void WsfTimerStop(wsfTimer_t *pTimer)
{
    WsfTaskLock();
    removeLocked(pTimer);
    pTimer->isStarted = FALSE;
    WsfTaskUnlock();
}

void WsfTimerUpdate(wsfTimerTicks_t ticks)
{
    bool expired = false;
    WsfTaskLock();
    for (wsfTimer_t *t = timerHead; t != nullptr; t = t->pNext)
    {
        if (t->ticks > ticks)
        {
            t->ticks -= ticks;
        }
        else
        {
            t->ticks = 0;
            expired = true;
        }
    }
    WsfTaskUnlock();

    if (expired)
    {
        WsfTaskSetReady(0, WSF_TIMER_EVENT);
    }
}

wsfTimerTicks_t WsfTimerNextExpiration(bool_t *pTimerRunning)
{
    WsfTaskLock();
    const wsfTimer_t *head = timerHead;
    wsfTimerTicks_t ticks = head != nullptr ? head->ticks : 0;
    WsfTaskUnlock();

    if (pTimerRunning != nullptr)
    {
        *pTimerRunning = head != nullptr ? TRUE : FALSE;
    }
    return ticks;
}

wsfTimer_t *WsfTimerServiceExpired(wsfTaskId_t taskId)
{
    (void)taskId; // one task
    wsfTimer_t *pTimer = nullptr;
    WsfTaskLock();
    if (timerHead != nullptr && timerHead->ticks == 0)
    {
        pTimer = timerHead;
        timerHead = pTimer->pNext;
        pTimer->pNext = nullptr;
        pTimer->isStarted = FALSE;
    }
    WsfTaskUnlock();
    return pTimer;
}

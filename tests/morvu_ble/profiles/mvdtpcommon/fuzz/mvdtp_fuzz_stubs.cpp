/*
 * Replaces the scheduler's timer start and stop with flag updates, so a fuzz run can check whether
 * the ACK timer is armed and make it expire on demand.
 */
#include "mvdtp_fuzz_stubs.h"

bool mvdtpFuzzTimerRunning(const wsfTimer_t *timer)
{
    return timer->isStarted != FALSE;
}

void mvdtpFuzzTimerExpire(wsfTimer_t *timer)
{
    timer->isStarted = FALSE;
    timer->ticks = 0;
}

extern "C" void WsfTimerStartMs(wsfTimer_t *pTimer, wsfTimerTicks_t ms)
{
    pTimer->ticks = ms / WSF_MS_PER_TICK;
    pTimer->isStarted = TRUE;
}

extern "C" void WsfTimerStop(wsfTimer_t *pTimer)
{
    pTimer->isStarted = FALSE;
}

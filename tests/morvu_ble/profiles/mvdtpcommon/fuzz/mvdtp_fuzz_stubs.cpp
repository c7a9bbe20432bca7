#include "mvdtp_fuzz_stubs.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "wsf_trace.h"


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

// Formats every trace line (so its arguments are read as the format says)
// and checks it fits a trace line.
extern "C" void WsfTrace(const char *pStr, ...)
{
    char line[WSF_TRACE_LINE_SIZE];
    va_list args;
    va_start(args, pStr);
    const int n = std::vsnprintf(line, sizeof(line), pStr, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof(line)))
    {
        std::abort();
    }
}

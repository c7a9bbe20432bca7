// Stand-ins for the scheduler's timers (the trace output's is the fuzz
// targets' shared one, tests/support/fuzz_wsf_trace.cpp), so the fuzz
// target is the packet layer alone (and builds with any host compiler).
#pragma once

#include "wsf_timer.h"

bool mvdtpFuzzTimerRunning(const wsfTimer_t *timer);
void mvdtpFuzzTimerExpire(wsfTimer_t *timer);

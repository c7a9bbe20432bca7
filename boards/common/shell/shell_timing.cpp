// Scheduler time from counter/timer 0; see mv_shell.h.
//
// Both chips name their counter/timer calls alike (the Orvane3 ones also
// return a status, which nothing here can act on), so this file is built
// once per chip.
#include "mv_hal_ctimer.h"
#include "mv_shell.h"

namespace
{
constexpr uint32_t kTimeBaseMask = 0xFFFFu;
}

extern "C"
{

    uint32_t g_ui32LastTime;

    void update_scheduler_timers(void)
    {
        const uint32_t now = mv_hal_ctimer_read(0, MV_HAL_CTIMER_SEGMENT_B) & kTimeBaseMask;
        // One wrap at most between two passes: the wake-up never waits longer.
        const uint32_t elapsed =
            now >= g_ui32LastTime ? now - g_ui32LastTime : now + 0x10000u - g_ui32LastTime;
        const uint32_t ticks = elapsed / MV_SHELL_COUNTS_PER_TICK;
        if (ticks > 0u)
        {
            WsfTimerUpdate(ticks);
            // Only the counts handed over move on: the part of a tick left over
            // counts towards the next pass, or the timers would run slow.
            g_ui32LastTime = (g_ui32LastTime + ticks * MV_SHELL_COUNTS_PER_TICK) & kTimeBaseMask;
        }
    }

    void set_next_wakeup(void)
    {
        (void)mv_hal_ctimer_stop(0, MV_HAL_CTIMER_SEGMENT_A);
        (void)mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_A);
        bool_t running = FALSE;
        const wsfTimerTicks_t ticks = WsfTimerNextExpiration(&running);
        // Segment A holds 16 bits: a longer wait would be cut to its low bits
        // and wake the core at a random early point. The longest wait is the
        // idle one; the loop then recomputes from the time base.
        uint32_t counts = MV_SHELL_IDLE_WAKEUP;
        if (ticks != 0u && ticks <= kTimeBaseMask / MV_SHELL_COUNTS_PER_TICK)
        {
            counts = ticks * MV_SHELL_COUNTS_PER_TICK;
        }
        (void)mv_hal_ctimer_period_set(0, MV_HAL_CTIMER_SEGMENT_A, counts, 0);
        (void)mv_hal_ctimer_start(0, MV_HAL_CTIMER_SEGMENT_A);
    }

} // extern "C"

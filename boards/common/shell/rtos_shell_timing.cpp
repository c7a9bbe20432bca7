// Scheduler time of the RTOS shell from the kernel's tick count, the
// one-shot kernel timer "WSF Timer" as its wake-up, and the radio task's
// loop; see mv_rtos_shell.h.
#include "hw/hw_reg.h"
#include "mv_rtos_shell.h"

namespace
{
constexpr uint32_t kTicksPerWsfTick = MV_RTOS_SHELL_TICKS_PER_WSF_TICK;
// The kernel's tick count is 32 bits wide and a period counts from now, so
// any non-zero period up to the whole range is one the kernel can keep.
constexpr TickType_t kMaxPeriod = portMAX_DELAY;
} // namespace

extern "C"
{

    uint32_t g_ui32LastTime;
    TimerHandle_t xWsfTimer;
    EventGroupHandle_t xRadioEventHandle;

    TickType_t mv_rtos_shell_max_period(void)
    {
        return kMaxPeriod;
    }

    void scheduler_timer_init(void)
    {
        xWsfTimer = xTimerCreate("WSF Timer", MV_RTOS_SHELL_TIMER_INITIAL_PERIOD, pdFALSE, nullptr,
                                 wsf_timer_handler);
        if (xWsfTimer == nullptr)
        {
            hw_endless_loop(MV_RTOS_SHELL_HALT_NO_TIMER);
        }
        // Scheduler time starts with the bring-up, as on the bare-metal shells,
        // whose time base starts there: the timers an image starts before its
        // first loop pass must not lose the time the radio took to boot.
        g_ui32LastTime = xTaskGetTickCount();
    }

    void update_scheduler_timers(void)
    {
        // Unsigned: a tick count that wrapped since the last update still gives
        // the ticks between them.
        const uint32_t elapsed = xTaskGetTickCount() - g_ui32LastTime;
        const uint32_t ticks = elapsed / kTicksPerWsfTick;
        if (ticks > 0u)
        {
            WsfTimerUpdate(ticks);
            // Only the kernel ticks handed over move on: the part of a tick left
            // over counts towards the next pass, or the timers would run slow.
            g_ui32LastTime += ticks * kTicksPerWsfTick;
        }
    }

    void set_next_wakeup(void)
    {
        bool_t running = FALSE;
        const wsfTimerTicks_t ticks = WsfTimerNextExpiration(&running);
        if (ticks == 0u)
        {
            return; // nothing to wake up for: the radio task waits for a posting
        }
        // Ten kernel ticks a scheduler tick, capped at the longest period: a
        // product that wrapped in 32 bits would wake the task far too early,
        // or give the kernel a period of 0, which it refuses.
        const TickType_t period =
            ticks > kMaxPeriod / kTicksPerWsfTick ? kMaxPeriod : ticks * kTicksPerWsfTick;
        if (xTimerGenericCommand(xWsfTimer, tmrCOMMAND_CHANGE_PERIOD, period, nullptr,
                                 MV_RTOS_SHELL_TIMER_BLOCK_TICKS) != pdPASS)
        {
            hw_endless_loop(MV_RTOS_SHELL_HALT_PERIOD);
        }
    }

    void mv_rtos_shell_loop(void)
    {
        for (;;)
        {
            update_scheduler_timers();
            wsfOsDispatcher();
            set_next_wakeup();
            // No masking needed: a posting after the test sets the wake bit,
            // and the wait then returns at once.
            if (wsfOsReadyToSleep())
            {
                (void)xEventGroupWaitBits(xRadioEventHandle, RADIO_TASK_WAKE_BIT, pdTRUE, pdFALSE,
                                          portMAX_DELAY);
            }
        }
    }

    void mv_rtos_shell_timing_reset_state(void)
    {
        g_ui32LastTime = 0;
        xWsfTimer = nullptr;
        xRadioEventHandle = nullptr;
    }

    void wsf_timer_handler(TimerHandle_t)
    {
        // Posts nothing: the wake-up hook sets the radio task's bit.
        WsfTaskSetReady(0, 0);
    }

} // extern "C"

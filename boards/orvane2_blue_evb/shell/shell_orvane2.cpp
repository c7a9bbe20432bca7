// The bare-metal shell's Orvane2 part; see mv_shell_orvane2.h.
#include "mv_shell_orvane2.h"

#include "mv_devices_em9304.h"
#include "mv_hal_ctimer.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_shell_start.h"

extern "C"
{

    void scheduler_timer_init(void)
    {
        // Segment A only gets its wake-up configuration here and is not started. Segment B runs
        // continuously as the time base.
        mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_A);
        mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_A, MV_SHELL_WAKEUP_CONFIG);
        mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_B);
        mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_B, MV_SHELL_TIME_BASE_CONFIG);
        mv_hal_ctimer_start(0, MV_HAL_CTIMER_SEGMENT_B);
        // The baseline is read after the start, so the first elapsed-time difference counts from
        // the running counter.
        g_ui32LastTime = mv_hal_ctimer_read(0, MV_HAL_CTIMER_SEGMENT_B);
        mv_hal_ctimer_int_enable(MV_SHELL_WAKEUP_INTERRUPT);
        mv_hal_interrupt_enable(MV_HAL_INTERRUPT_CTIMER);
    }

    void mv_ctimer_isr(void)
    {
        // Only enabled sources are read and cleared. Taking the interrupt is what ends the sleep.
        mv_hal_ctimer_int_clear(mv_hal_ctimer_int_status_get(true));
    }

    void mv_gpio_isr(void)
    {
        // Unlike the RTOS handler, this one never dispatches to registered pad handlers. Only the
        // ready pad has an effect.
        const uint64_t status = mv_hal_gpio_int_status_get(true);
        mv_hal_gpio_int_clear(status);
        if ((status & MV_HAL_GPIO_BIT(MV_DEVICES_EM9304_READY_PAD)) != 0u)
        {
            WsfSetEvent(g_bleDataReadyHandlerId, MV_SHELL_DATA_READY_EVENT);
        }
    }

} // extern "C"

// The bare-metal shell's Orvane3 part; see mv_shell_orvane3.h.
#include "mv_shell_orvane3.h"

#include "mv_bsp.h"
#include "mv_hal_orvane3.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_shell_start.h"

extern "C"
{

    void radio_timer_handler(void)
    {
        WsfTaskSetReady(0, 0);
    }

    // Segment A becomes the one-shot wake-up and segment B the 512 Hz time base; only B is started
    // here.
    void scheduler_timer_init(void)
    {
        (void)mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_A);
        (void)mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_A, MV_SHELL_WAKEUP_CONFIG);
        (void)mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_B);
        (void)mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_B, MV_SHELL_TIME_BASE_CONFIG);
        (void)mv_hal_ctimer_start(0, MV_HAL_CTIMER_SEGMENT_B);
        // Seeding the last time from the running counter makes the scheduler's first elapsed time
        // count from this moment.
        g_ui32LastTime = mv_hal_ctimer_read(0, MV_HAL_CTIMER_SEGMENT_B);
        // The handler is registered before its interrupt is enabled, so a wake-up compare never
        // finds an empty slot.
        mv_hal_ctimer_int_register(MV_SHELL_WAKEUP_INTERRUPT, radio_timer_handler);
        mv_hal_ctimer_int_enable(MV_SHELL_WAKEUP_INTERRUPT);
        __NVIC_EnableIRQ(static_cast<IRQn_Type>(O3_IRQ_CTIMER));
    }

    void mv_ctimer_isr(void)
    {
        const uint32_t status = mv_hal_ctimer_int_status_get(true);
        // Clearing before servicing lets a compare that fires during the handlers raise the
        // interrupt again instead of being lost.
        mv_hal_ctimer_int_clear(status);
        mv_hal_ctimer_int_service(status);
    }

    void mv_ble_isr(void)
    {
        // Unlike the RTOS shell, no scheduler wake here: the driver posts its own handler.
        HciDrvIntService();
    }

    void enable_print_interface(void)
    {
        mv_bsp_itm_printf_enable();
    }

} // extern "C"

// The loop and what every image does between its bring-up and the loop; see
// mv_shell.h.
#include "mv_hal_interrupt_master.h"
#include "mv_hal_sysctrl.h"
#include "mv_shell.h"
#include "mv_shell_start.h"

extern "C"
{

    void mv_shell_loop_pass(bool bMaskBeforeWakeup, const volatile bool *pbStop)
    {
        update_scheduler_timers();
        wsfOsDispatcher();
        if (bMaskBeforeWakeup)
        {
            (void)mv_hal_interrupt_master_disable();
            set_next_wakeup();
        }
        else
        {
            set_next_wakeup();
            (void)mv_hal_interrupt_master_disable();
        }
        // Tested and slept with interrupts masked: a posting that arrives
        // after the test leaves its interrupt pending, which ends the sleep;
        // its handler runs once they are unmasked.
        if ((pbStop == nullptr || !*pbStop) && wsfOsReadyToSleep())
        {
            mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
        }
        (void)mv_hal_interrupt_master_enable();
    }

    void mv_shell_loop(bool bMaskBeforeWakeup)
    {
        for (;;)
        {
            mv_shell_loop_pass(bMaskBeforeWakeup, nullptr);
        }
    }

    void mv_shell_start_image(const mv_shell_image_t *psImage)
    {
        if (psImage->psButtons != nullptr || psImage->pfnButtonPress != nullptr)
        {
            mv_shell_buttons_set(psImage->psButtons);
            mv_shell_buttons_on_press(psImage->pfnButtonPress);
            setup_buttons();
        }
        if (psImage->pfnStart != nullptr)
        {
            psImage->pfnStart();
        }
        mv_shell_loop(psImage->bMaskBeforeWakeup);
    }

    void mv_shell_reset_state(void)
    {
        g_ui32LastTime = 0;
    }

} // extern "C"

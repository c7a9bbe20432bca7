// The RTOS shell's Orvane2 part; see mv_rtos_shell_orvane2.h.
#include "mv_rtos_shell_orvane2.h"

#include "mv_bsp.h"
#include "mv_devices_em9304.h"
#include "mv_hal_cachectrl.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_ctimer.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_itm.h"
#include "mv_hal_pwrctrl.h"
#include "mv_hal_sysctrl.h"
#include "mv_util_stdio.h"

// C linkage lets the start-up unit's vector table and the C headers find these functions by their
// plain names, such as mv_gpio_isr at IRQ 12.
extern "C"
{

    // The 48 MHz clock is selected first. Then come the cache, the FPU with lazy stacking, low
    // power and the SRAM banks the image names (the result of that last call is ignored). The
    // print path is set up last.
    void mv_rtos_shell_board_start(const mv_rtos_shell_image_t *psImage)
    {
        mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
        mv_hal_cachectrl_enable(&mv_hal_cachectrl_defaults);
        mv_hal_sysctrl_fpu_enable();
        mv_hal_sysctrl_fpu_stacking_enable(true);
        mv_bsp_low_power_init();
        (void)mv_hal_pwrctrl_memory_enable(psImage->ui32SramBanks);
        enable_print_interface();
    }

    void enable_print_interface(void)
    {
        mv_hal_itm_enable();
        mv_bsp_debug_printf_enable();
        mv_util_stdio_printf_init(mv_hal_itm_print);
        mv_util_stdio_terminal_clear();
    }

    void mv_rtos_shell_board_radio_setup(void)
    {
        // The controller's GPIO gets its priority in the radio task; the other
        // interrupts that post to the scheduler get theirs before anything can
        // enable them.
        mv_hal_interrupt_priority_set(MV_HAL_INTERRUPT_CTIMER, MV_RTOS_SHELL_IRQ_PRIORITY);
        mv_hal_interrupt_priority_set(MV_HAL_INTERRUPT_UART, MV_RTOS_SHELL_IRQ_PRIORITY);
    }

    void mv_rtos_shell_board_radio_task(void)
    {
        // The priority is set before the ready pad's handler is registered, so the line's first
        // interrupt already runs at the scheduler-safe level.
        mv_hal_interrupt_priority_set(MV_HAL_INTERRUPT_GPIO, MV_RTOS_SHELL_IRQ_PRIORITY);
        mv_hal_gpio_int_register(MV_DEVICES_EM9304_READY_PAD, radio_cts_handler);
    }

    void mv_rtos_shell_board_interrupts_on(void)
    {
        mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);
    }

    void radio_cts_handler(void)
    {
        // Only marks the scheduler task ready. The data itself is posted by mv_gpio_isr through
        // the data-ready event.
        WsfTaskSetReady(0, 0);
    }

    void mv_gpio_isr(void)
    {
        const mv_rtos_shell_image_t *const psImage = mv_rtos_shell_image();
        // With no image yet, enabledOnly is false. The raw status is then read, and every pending
        // pad is dispatched to its registered handler.
        const bool enabledOnly = psImage != nullptr && psImage->bGpioEnabledStatusOnly;
        const uint64_t status = mv_hal_gpio_int_status_get(enabledOnly);
        // Clearing before the event is posted lets a new edge during the handling latch again
        // instead of being lost.
        mv_hal_gpio_int_clear(status);
        if ((status & MV_HAL_GPIO_BIT(MV_DEVICES_EM9304_READY_PAD)) != 0u)
        {
            WsfSetEvent(g_bleDataReadyHandlerId, MV_SHELL_DATA_READY_EVENT);
        }
        // With enabledOnly, registered pad handlers such as radio_cts_handler are never called
        // from here.
        if (!enabledOnly)
        {
            mv_hal_gpio_int_service(status);
        }
    }

    void mv_ctimer_isr(void)
    {
        const uint32_t status = mv_hal_ctimer_int_status_get(false);
        mv_hal_ctimer_int_clear(status);
        mv_hal_ctimer_int_service(status);
    }

} // extern "C"

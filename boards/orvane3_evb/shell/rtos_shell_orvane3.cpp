// The RTOS shell's Orvane3 part; see mv_rtos_shell_orvane3.h.
#include "mv_rtos_shell_orvane3.h"

#include "cmsis_cm4.h"
#include "mv_bsp.h"
#include "mv_hal_orvane3.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_util_stdio.h"

namespace
{
// The interrupts that post to the scheduler.
constexpr uint32_t kPostingIrqs[] = {O3_IRQ_BLE, O3_IRQ_CTIMER, O3_IRQ_UART0};
} // namespace

extern "C"
{

    void mv_rtos_shell_board_start(const mv_rtos_shell_image_t *)
    {
        (void)mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ, nullptr);
        (void)mv_hal_cachectrl_config(&mv_hal_cachectrl_defaults);
        (void)mv_hal_cachectrl_enable();
        mv_bsp_low_power_init();
        (void)mv_hal_stimer_config(MV_HAL_STIMER_XTAL_32KHZ);
        enable_print_interface();
    }

    void enable_print_interface(void)
    {
        mv_bsp_itm_printf_enable();
        mv_util_stdio_terminal_clear();
    }

    void mv_rtos_shell_board_radio_setup(void)
    {
        for (uint32_t irq : kPostingIrqs)
        {
            hw_write8(CM4_NVIC_IPR(irq), MV_RTOS_SHELL_IRQ_PRIORITY);
        }
    }

    // The BLE core's interrupt is enabled by the on-chip driver as it boots
    // the core.
    void mv_rtos_shell_board_radio_task(void) {}
    void mv_rtos_shell_board_interrupts_on(void) {}

    void mv_ble_isr(void)
    {
        HciDrvIntService();
        WsfTaskSetReady(0, 0);
    }

    void mv_ctimer_isr(void)
    {
        const uint32_t status = mv_hal_ctimer_int_status_get(false);
        mv_hal_ctimer_int_clear(status);
        mv_hal_ctimer_int_service(status);
    }

} // extern "C"

// Main of the Orvane2 bare-metal images; see mv_shell_orvane2.h. Apart from
// the scheduler time and the interrupt handlers (shell_orvane2.cpp) so that
// those can be built into programs without the controller's boot and the
// stack.
#include "mv_shell_orvane2.h"

#include "hci_drv_em9304.h"
#include "mv_bsp.h"
#include "mv_hal_cachectrl.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_itm.h"
#include "mv_hal_pwrctrl.h"
#include "mv_hal_vcomp.h"
#include "mv_shell_start.h"
#include "mv_util_stdio.h"

namespace
{
// Pad byte of the serial-wire output: pad function 2.
constexpr uint32_t kTracePadByte = MV_HAL_GPIO_PAD_FUNC(2);
} // namespace

extern "C"
{

    void mv_shell_main(const mv_shell_image_t *psImage)
    {
        mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
        if (psImage->bCacheEnable)
        {
            mv_hal_cachectrl_enable(&mv_hal_cachectrl_defaults);
        }
        mv_hal_pwrctrl_bucks_enable();
        mv_hal_vcomp_disable();
        mv_util_stdio_printf_init(mv_bsp_itm_string_print);
        mv_hal_gpio_pad_edit(MV_BSP_GPIO_ITM_SWO, 0u, kTracePadByte, 0u);
        mv_hal_itm_enable();
        mv_bsp_debug_printf_enable();
        mv_util_stdio_printf("%s", psImage->pcBanner);

        HciDrvRadioBoot(FALSE);
        zeridur_stack_init(psImage->psRow);
        mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);
        mv_shell_start_image(psImage);
    }

} // extern "C"

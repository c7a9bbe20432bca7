// Main of the Orvane3 bare-metal images; see mv_shell_orvane3.h. Apart from
// the scheduler time and the interrupt handlers (shell_orvane3.cpp) so that
// images with a bring-up of their own can use those.
#include "mv_shell_orvane3.h"

#include "mv_bsp.h"
#include "mv_hal_orvane3.h"
#include "mv_shell_start.h"
#include "mv_util_stdio.h"

namespace
{
// Rows of the chip's memory power table the images turn on.
constexpr uint32_t kMemoryRows[] = {4, 14};
} // namespace

extern "C"
{

    void mv_shell_main(const mv_shell_image_t *psImage)
    {
        (void)mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ, nullptr);
        (void)mv_hal_cachectrl_config(&mv_hal_cachectrl_defaults);
        (void)mv_hal_cachectrl_enable();
        mv_hal_sysctrl_fpu_enable();
        mv_hal_sysctrl_fpu_stacking_enable(true);
        mv_bsp_low_power_init();
        for (uint32_t row : kMemoryRows)
        {
            (void)mv_hal_pwrctrl_memory_enable(row);
        }
        enable_print_interface();
        mv_util_stdio_printf("%s", psImage->pcBanner);

        HciDrvRadioBoot(TRUE);
        zeridur_stack_init(psImage->psRow);
        mv_shell_start_image(psImage);
    }

} // extern "C"

/*
 * Start-up support for the EM9304 test images. em9304_image_vectors traps every vector except SPI
 * master 5, GPIO and counter/timer. em9304_image_start selects 48 MHz, sends printf output to the
 * ITM and cold-boots the radio. em9304_image_pools sets up the scheduler timers and buffer pools,
 * and em9304_image_register_data_ready installs the data-ready handler.
 */
#include "em9304_image_runtime.h"

#include "cmsis_cm4.h"
#include "hci_api.h"
#include "hci_drv_em9304.h"
#include "mv_bsp.h"
#include "mv_devices_em9304.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_itm.h"
#include "mv_shell_orvane2.h"
#include "mv_util_stdio.h"
#include "orvane2_regs.h"
#include "wsf_buf.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

void unexpectedInterrupt()
{
    hw_endless_loop("unexpected interrupt");
}

} // namespace

extern "C" void em9304_image_vectors(hw_vector_t *pTable, unsigned count)
{
    for (unsigned i = 0; i < count; i++)
    {
        pTable[i] = unexpectedInterrupt;
    }
    // These writes are not bounded by count, so count must exceed CM4_EXC_IRQ0 plus each IRQ
    // number; they come after the fill so they are not overwritten.
    pTable[CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR5] = mv_iomaster5_isr;
    pTable[CM4_EXC_IRQ0 + ORVANE2_IRQ_GPIO] = mv_gpio_isr;
    pTable[CM4_EXC_IRQ0 + ORVANE2_IRQ_CTIMER] = mv_ctimer_isr;
}

extern "C" void em9304_image_start(const char *pBanner)
{
    mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
    mv_util_stdio_printf_init(mv_bsp_itm_string_print);
    mv_hal_itm_enable();
    mv_bsp_debug_printf_enable();
    mv_util_stdio_printf("%s\n", pBanner);
    HciDrvRadioBoot(TRUE);
}

extern "C" void em9304_image_pools(void)
{
    scheduler_timer_init();
    WsfTimerInit();
    WsfBufInit(sizeof(g_pui32BufMem), reinterpret_cast<uint8_t *>(g_pui32BufMem),
               ZERIDUR_DEFAULT_POOL_COUNT, g_psPoolDescriptors);
}

extern "C" void em9304_image_register_data_ready(void)
{
    // The id WSF assigns is kept in the shell's global, which the ready-line interrupt uses to
    // post its handler.
    g_bleDataReadyHandlerId = WsfOsSetNextHandler(ble_data_ready_handler);
}

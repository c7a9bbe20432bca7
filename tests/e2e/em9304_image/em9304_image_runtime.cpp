/*
 * Holds the start-up pieces shared by the EM9304 test images: a vector table that traps every
 * interrupt except SPI master 5 and GPIO, a start routine that selects the 48 MHz clock, routes
 * printf to the ITM, prints a banner and boots the radio, the WSF timers with four buffer pools,
 * and a data-ready handler. The ready-line interrupt only posts event 0x01 to that handler, which
 * moves data through HciDataReadyISR and reposts itself until the transfer is done.
 */
#include "em9304_image_runtime.h"

#include "cmsis_cm4.h"
#include "hci_api.h"
#include "hci_drv_em9304.h"
#include "mv_bsp.h"
#include "mv_devices_em9304.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_gpio.h"
#include "mv_hal_itm.h"
#include "mv_util_stdio.h"
#include "orvane2_regs.h"
#include "wsf_buf.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

// Set by em9304_image_register_data_ready; gpioIsr posts to it, so that call must come before the
// GPIO interrupt is enabled.
wsfHandlerId_t g_dataReadyId;

// The images' pool table.
alignas(8) uint8_t g_poolMem[2944];
// Four pools of 8×16, 4×32, 6×64 and 8×280 bytes, 2880 bytes of buffers in all; the count 4 passed
// to WsfBufInit must match this table.
wsfBufPoolDesc_t g_pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

void unexpectedInterrupt()
{
    hw_endless_loop("unexpected interrupt");
}

// The ready line posts the data-ready handler; nothing else is done here.
void gpioIsr()
{
    const uint64_t status = mv_hal_gpio_int_status_get(true);
    // Every pending bit that was read is cleared, not only the ready pad's, so other GPIO sources
    // are acknowledged and dropped.
    mv_hal_gpio_int_clear(status);
    if (status & MV_HAL_GPIO_BIT(MV_DEVICES_EM9304_READY_PAD))
    {
        WsfSetEvent(g_dataReadyId, 0x01);
    }
}

// Moves the controller's data in slices between other handlers.
void dataReadyHandler(wsfEventMask_t, wsfMsgHdr_t *)
{
    if (!HciDataReadyISR())
    {
        // A false return means the transfer is not finished: the handler posts itself again rather
        // than looping, so other handlers run in between.
        WsfSetEvent(g_dataReadyId, 0x01);
    }
}

} // namespace

extern "C" void em9304_image_vectors(hw_vector_t *pTable, unsigned count)
{
    for (unsigned i = 0; i < count; i++)
    {
        pTable[i] = unexpectedInterrupt;
    }
    // Only these two entries leave the trap; enabling any other interrupt ends in
    // unexpectedInterrupt's endless loop.
    pTable[CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR5] = mv_iomaster5_isr;
    pTable[CM4_EXC_IRQ0 + ORVANE2_IRQ_GPIO] = gpioIsr;
}

extern "C" void em9304_image_start(const char *pBanner)
{
    mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
    mv_util_stdio_printf_init(mv_bsp_itm_string_print);
    mv_hal_itm_enable();
    mv_bsp_debug_printf_enable();
    mv_util_stdio_printf("%s\n", pBanner);
    // Runs last, after the clock and the print path are set up, so the driver's own lines reach
    // the console.
    HciDrvRadioBoot(TRUE);
}

extern "C" void em9304_image_pools(void)
{
    WsfTimerInit();
    WsfBufInit(sizeof(g_poolMem), g_poolMem, 4, g_pools);
}

extern "C" void em9304_image_register_data_ready(void)
{
    g_dataReadyId = WsfOsSetNextHandler(dataReadyHandler);
}

// The EM9304 boot test image: start-up as the Orvane2 bare-metal images do
// it, the radio boot, the scheduler with the HCI handler and the data-ready
// handler, the reset sequence, and a main loop that sleeps while there is
// nothing to do.
#include "em9304_boot_image.h"

#include "cmsis_cm4.h"
#include "dm_api.h"
#include "hci_api.h"
#include "hci_core.h"
#include "hci_drv_em9304.h"
#include "hci_main.h"
#include "hw/hw_reg.h"
#include "mv_bsp.h"
#include "mv_devices_em9304.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_itm.h"
#include "mv_hal_sysctrl.h"
#include "mv_util_stdio.h"
#include "orvane2_regs.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

constexpr unsigned kVectorCount = 48;
hw_vector_t g_vectors[kVectorCount];

wsfHandlerId_t g_dataReadyId;
volatile bool g_resetComplete;

// The images' pool table.
alignas(8) uint8_t g_poolMem[2944];
wsfBufPoolDesc_t g_pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

void unexpectedInterrupt()
{
    hw_endless_loop("unexpected interrupt");
}

// The ready line posts the data-ready handler; nothing else is done here.
void gpioIsr()
{
    const uint64_t status = mv_hal_gpio_int_status_get(true);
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
        WsfSetEvent(g_dataReadyId, 0x01);
    }
}

void evtCback(hciEvt_t *pEvent)
{
    if (pEvent->hdr.event == HCI_RESET_SEQ_CMPL_CBACK_EVT)
    {
        g_resetComplete = true;
    }
}

// The LE Rand results of the reset sequence: nobody here waits for them.
void secCback(hciEvt_t *) {}

void aclCback(uint8_t *pData)
{
    WsfMsgFree(pData);
}

void flowCback(uint16_t, bool_t) {}

void installVectors()
{
    for (hw_vector_t &v : g_vectors)
    {
        v = unexpectedInterrupt;
    }
    g_vectors[CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR5] = mv_iomaster5_isr;
    g_vectors[CM4_EXC_IRQ0 + ORVANE2_IRQ_GPIO] = gpioIsr;
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(g_vectors, kVectorCount));
}

} // namespace

extern "C" bool em9304_boot_reset_complete(void)
{
    return g_resetComplete;
}

extern "C" void em9304_boot_main(void)
{
    g_resetComplete = false;
    installVectors();

    mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
    mv_util_stdio_printf_init(mv_bsp_itm_string_print);
    mv_hal_itm_enable();
    mv_bsp_debug_printf_enable();
    mv_util_stdio_printf("Orvane2 EM9304 boot test\n");

    HciDrvRadioBoot(TRUE);

    WsfTimerInit();
    WsfBufInit(sizeof(g_poolMem), g_poolMem, 4, g_pools);
    HciSecRegister(secCback);
    HciHandlerInit(WsfOsSetNextHandler(HciHandler));
    HciEvtRegister(evtCback);
    HciAclRegister(aclCback, flowCback);
    HciSetMaxRxAclLen(251);
    g_dataReadyId = WsfOsSetNextHandler(dataReadyHandler);
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);

    DmDevReset();
    while (!g_resetComplete)
    {
        wsfOsDispatcher();
        // A posting that arrives after the test still ends the sleep.
        mv_hal_interrupt_master_disable();
        if (!g_resetComplete && wsfOsReadyToSleep())
        {
            mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
        }
        mv_hal_interrupt_master_enable();
    }

    const uint8_t *a = HciGetBdAddr();
    mv_util_stdio_printf("Reset sequence complete: BD address %02X:%02X:%02X:%02X:%02X:%02X, "
                         "%d ACL buffers of %d bytes\n",
                         a[5], a[4], a[3], a[2], a[1], a[0], hciCoreCb.numBufs, HciGetBufSize());
}

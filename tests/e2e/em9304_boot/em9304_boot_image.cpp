// The EM9304 boot test image: start-up as the Orvane2 bare-metal images do
// it, the radio boot, the scheduler with the HCI handler and the data-ready
// handler, the reset sequence, and a main loop that sleeps while there is
// nothing to do.
#include "em9304_boot_image.h"

#include "cmsis_cm4.h"
#include "dm_api.h"
#include "em9304_image_runtime.h"
#include "hci_api.h"
#include "hci_core.h"
#include "hci_main.h"
#include "hw/hw_reg.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_sysctrl.h"
#include "mv_util_stdio.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

constexpr unsigned kVectorCount = 48;
hw_vector_t g_vectors[kVectorCount];

volatile bool g_resetComplete;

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
    em9304_image_vectors(g_vectors, kVectorCount);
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

    em9304_image_start("Orvane2 EM9304 boot test");

    em9304_image_pools();
    HciSecRegister(secCback);
    HciHandlerInit(WsfOsSetNextHandler(HciHandler));
    HciEvtRegister(evtCback);
    HciAclRegister(aclCback, flowCback);
    HciSetMaxRxAclLen(251);
    em9304_image_register_data_ready();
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

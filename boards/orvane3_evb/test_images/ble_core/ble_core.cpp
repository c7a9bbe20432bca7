/*
 * TEST IMAGE, not a product image: the on-chip BLE core of orvane3_evb end
 * to end. It starts as the Orvane3 bare-metal images do, cold-boots the core
 * (HciDrvRadioBoot(TRUE): patches, restart, trims, clock check, transmit
 * power), brings up the scheduler with the HCI handler and the driver's
 * handler, and runs the HCI reset sequence. Every time the sequence
 * completes (at start-up and after each radio reboot) it prints what the
 * controller reported and advertises, connectable, every 100 ms, through the
 * HCI command builders. Scheduler time, the interrupt handlers and the loop
 * are the bare-metal shell's (mv_shell_orvane3.h): counter/timer 0 with
 * segment B free-running at 512 Hz and segment A the one-shot wake-up; the
 * core sleeps whenever the scheduler is idle.
 *
 * The device manager carries the resets: the first at start-up, then the
 * one each radio reboot ends with; its reset-complete event starts the
 * advertising.
 */
#include <stdint.h>

#include "cmsis_cm4.h"
#include "dm_api.h"
#include "hci_api.h"
#include "hci_cmd.h"
#include "hci_drv_onchip.h"
#include "mv_bsp.h"
#include "mv_hal_orvane3.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_shell_orvane3.h"
#include "mv_util_stdio.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

// Connectable undirected advertising every 100 ms on all three channels.
constexpr uint16_t kAdvInterval = 0x00A0u;
constexpr uint8_t kAdvTypeConnectable = 0u;
constexpr uint8_t kOwnAddressPublic = 0u;
constexpr uint8_t kAllChannels = 0x07u;
constexpr uint8_t kAdvData[] = {0x02, 0x01, 0x06, // flags: general discoverable, LE only
                                0x0D, 0x09, 'O',  '3', ' ', 'c', 'o',
                                'r',  'e',  ' ',  't', 'e', 's', 't'}; // complete local name

unsigned g_resetsCompleted;

void start_advertising(void)
{
    HciLeSetAdvParamCmd(kAdvInterval, kAdvInterval, kAdvTypeConnectable, kOwnAddressPublic, 0u,
                        nullptr, kAllChannels, 0u);
    HciLeSetAdvDataCmd(sizeof(kAdvData), kAdvData);
    HciLeSetAdvEnableCmd(1u);
    mv_util_stdio_printf("Advertising as \"O3 core test\"\n");
}

void dmCback(dmEvt_t *pEvent)
{
    if (pEvent->hdr.event != DM_RESET_CMPL_IND)
    {
        return;
    }
    if (g_resetsCompleted++ > 0u)
    {
        mv_util_stdio_printf("Radio rebooted: device manager reset\n");
    }
    const uint8_t *a = HciGetBdAddr();
    mv_util_stdio_printf("Reset sequence complete: BD address %02X:%02X:%02X:%02X:%02X:%02X, "
                         "%d ACL buffers of %d bytes\n",
                         a[5], a[4], a[3], a[2], a[1], a[0], HciGetNumBufs(), HciGetBufSize());
    start_advertising();
}

// The LE Rand results of the reset sequence: nobody here waits for them.
void secCback(hciEvt_t *) {}

void aclCback(uint8_t *pData)
{
    WsfMsgFree(pData);
}

void flowCback(uint16_t, bool_t) {}

void stack_init(void)
{
    WsfTimerInit();
    WsfBufInit(sizeof(g_pui32BufMem), reinterpret_cast<uint8_t *>(g_pui32BufMem),
               ZERIDUR_DEFAULT_POOL_COUNT, g_psPoolDescriptors);
    HciSecRegister(secCback);
    HciHandlerInit(WsfOsSetNextHandler(HciHandler));
    DmAdvInit();
    DmHandlerInit(WsfOsSetNextHandler(DmHandler));
    DmRegister(dmCback);
    HciAclRegister(aclCback, flowCback);
    HciSetMaxRxAclLen(251);
    HciDrvHandlerInit(WsfOsSetNextHandler(HciDrvHandler));
}

} // namespace

extern "C"
{

    int main(void)
    {
        g_resetsCompleted = 0;
        (void)mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ, 0);
        (void)mv_hal_cachectrl_config(&mv_hal_cachectrl_defaults);
        (void)mv_hal_cachectrl_enable();
        mv_hal_sysctrl_fpu_enable();
        mv_hal_sysctrl_fpu_stacking_enable(true);
        mv_bsp_low_power_init();
        mv_bsp_itm_printf_enable();
        mv_util_stdio_printf("orvane3_evb BLE core (test image)\n");

        HciDrvRadioBoot(TRUE);
        if (g_ui32FailingStatus != 0u)
        {
            mv_util_stdio_printf("BLE core boot failed: status 0x%08X\n", g_ui32FailingStatus);
        }
        stack_init();
        scheduler_timer_init();
        DmDevReset();

        mv_shell_loop(false);
    }

} // extern "C"

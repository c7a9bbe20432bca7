/*
 * TEST IMAGE, not a product image: the on-chip BLE core of orvane3_evb end
 * to end. It starts as the Orvane3 bare-metal images do, cold-boots the core
 * (HciDrvRadioBoot(TRUE): patches, restart, trims, clock check, transmit
 * power), brings up the scheduler with the HCI handler and the driver's
 * handler, and runs the HCI reset sequence. Every time the sequence
 * completes (at start-up and after each radio reboot) it prints what the
 * controller reported and advertises, connectable, every 100 ms, through the
 * HCI command builders. Scheduler time comes from counter/timer 0 (segment B
 * free-running at 512 Hz, segment A the one-shot wake-up); the core sleeps
 * whenever the scheduler is idle.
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
#include "hci_core.h"
#include "hci_drv_onchip.h"
#include "hci_main.h"
#include "mv_bsp.h"
#include "mv_hal_orvane3.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_util_stdio.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

// Counter/timer 0: segment A the one-shot wake-up, segment B the time base,
// both on the 512 Hz clock; five counts make one 10 ms scheduler tick.
constexpr uint32_t kWakeUpConfig = 0x214u;   // count once, compare interrupt
constexpr uint32_t kTimeBaseConfig = 0x194u; // free-running
constexpr uint32_t kCountsPerTick = 5u;
constexpr uint32_t kIdleWakeUp = 0x8000u;
constexpr uint32_t kWakeUpInterrupt = 0x1u; // timer 0, segment A, compare 0

// Connectable undirected advertising every 100 ms on all three channels.
constexpr uint16_t kAdvInterval = 0x00A0u;
constexpr uint8_t kAdvTypeConnectable = 0u;
constexpr uint8_t kOwnAddressPublic = 0u;
constexpr uint8_t kAllChannels = 0x07u;
constexpr uint8_t kAdvData[] = {0x02, 0x01, 0x06, // flags: general discoverable, LE only
                                0x0D, 0x09, 'O',  '3', ' ', 'c', 'o',
                                'r',  'e',  ' ',  't', 'e', 's', 't'}; // complete local name

alignas(8) uint8_t g_poolMem[2944];
wsfBufPoolDesc_t g_pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

uint32_t g_ui32LastTime;
unsigned g_resetsCompleted;

void radio_timer_handler(void)
{
    // Ends the sleep; nothing to post in a bare-metal image.
    WsfTaskSetReady(0, 0);
}

void scheduler_timer_init(void)
{
    mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_A);
    mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_A, kWakeUpConfig);
    mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_B);
    mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_B, kTimeBaseConfig);
    mv_hal_ctimer_start(0, MV_HAL_CTIMER_SEGMENT_B);
    g_ui32LastTime = mv_hal_ctimer_read(0, MV_HAL_CTIMER_SEGMENT_B);
    mv_hal_ctimer_int_register(kWakeUpInterrupt, radio_timer_handler);
    mv_hal_ctimer_int_enable(kWakeUpInterrupt);
    NVIC_EnableIRQ(O3_IRQ_CTIMER);
}

// The time base wraps at 16 bits; the ticks not yet whole stay counted.
void update_scheduler_timers(void)
{
    const uint32_t now = mv_hal_ctimer_read(0, MV_HAL_CTIMER_SEGMENT_B);
    const uint32_t elapsed = (now - g_ui32LastTime) & 0xFFFFu;
    const uint32_t ticks = elapsed / kCountsPerTick;
    if (ticks > 0u)
    {
        WsfTimerUpdate(ticks);
        g_ui32LastTime = (g_ui32LastTime + ticks * kCountsPerTick) & 0xFFFFu;
    }
}

void set_next_wakeup(void)
{
    bool_t running = FALSE;
    const wsfTimerTicks_t next = WsfTimerNextExpiration(&running);
    uint32_t counts = running ? next * kCountsPerTick : kIdleWakeUp;
    if (counts == 0u || counts > 0xFFFFu)
    {
        counts = counts == 0u ? 1u : 0xFFFFu;
    }
    mv_hal_ctimer_stop(0, MV_HAL_CTIMER_SEGMENT_A);
    mv_hal_ctimer_clear(0, MV_HAL_CTIMER_SEGMENT_A);
    mv_hal_ctimer_config_single(0, MV_HAL_CTIMER_SEGMENT_A, kWakeUpConfig);
    mv_hal_ctimer_period_set(0, MV_HAL_CTIMER_SEGMENT_A, counts, 0);
    mv_hal_ctimer_start(0, MV_HAL_CTIMER_SEGMENT_A);
}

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
                         a[5], a[4], a[3], a[2], a[1], a[0], hciCoreCb.numBufs, HciGetBufSize());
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
    WsfBufInit(sizeof(g_poolMem), g_poolMem, 4, g_pools);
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

    void mv_ble_isr(void)
    {
        HciDrvIntService();
    }

    void mv_ctimer_isr(void)
    {
        const uint32_t status = mv_hal_ctimer_int_status_get(true);
        mv_hal_ctimer_int_clear(status);
        mv_hal_ctimer_int_service(status);
    }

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

        for (;;)
        {
            update_scheduler_timers();
            wsfOsDispatcher();
            set_next_wakeup();
            mv_hal_interrupt_master_disable();
            if (wsfOsReadyToSleep())
            {
                mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
            }
            mv_hal_interrupt_master_enable();
        }
    }

} // extern "C"

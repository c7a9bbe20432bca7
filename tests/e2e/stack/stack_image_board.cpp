// The test images' board runtime; see stack_image_board.h.
#include "stack_image_board.h"

#include "cmsis_cm4.h"
#include "hci_api.h"
#include "hci_drv_em9304.h"
#include "hw/hw_reg.h"
#include "mv_bsp.h"
#include "mv_devices_em9304.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_itm.h"
#include "mv_hal_stimer.h"
#include "mv_hal_sysctrl.h"
#include "mv_util_stdio.h"
#include "orvane2_regs.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_timer.h"

namespace
{

// Every slot that installVectors does not set halts in unexpectedInterrupt.
constexpr unsigned kVectorCount = 48;
hw_vector_t g_vectors[kVectorCount];

wsfHandlerId_t g_dataReadyId;

alignas(8) uint8_t g_poolMem[2944];
// Pools of {buffer length, count}, 2880 bytes of buffers in all, carved from g_poolMem by
// WsfBufInit.
wsfBufPoolDesc_t g_pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

void unexpectedInterrupt()
{
    hw_endless_loop("unexpected interrupt");
}

// Scheduler time from the system timer (32768 Hz): whole 10 ms ticks since
// start, and a compare wake-up for the next scheduler timer.
constexpr uint32_t kTimerHz = 32768;
// Scheduler ticks already fed to WsfTimerUpdate.
uint64_t g_ticksDone;

uint64_t ticksNow()
{
    // Multiplies before dividing so no precision is lost; at 100 ticks per second a counter of
    // 65536 gives 200 ticks.
    return uint64_t(mv_hal_stimer_counter_get()) * (1000u / WSF_MS_PER_TICK) / kTimerHz;
}

void updateTimers()
{
    const uint64_t now = ticksNow();
    // Only whole elapsed ticks are applied, so a partial tick carries over to the next call.
    if (now > g_ticksDone)
    {
        WsfTimerUpdate(static_cast<wsfTimerTicks_t>(now - g_ticksDone));
        g_ticksDone = now;
    }
}

void programWakeUp()
{
    bool_t running = FALSE;
    const wsfTimerTicks_t next = WsfTimerNextExpiration(&running);
    // A running timer's expiry of 0 is treated as 1 so the compare lies in the future; with no
    // timer the core still wakes 1000 ticks later.
    const uint64_t dueTick = g_ticksDone + (running ? (next != 0 ? next : 1u) : 1000u);
    // Rounds up so the wake-up never fires before the tick boundary: tick 3 at 100 ticks per
    // second gives (98304 + 99) / 100 = 984, not 983.
    const uint64_t dueCount =
        (dueTick * kTimerHz + (1000u / WSF_MS_PER_TICK) - 1) / (1000u / WSF_MS_PER_TICK);
    const uint64_t nowCount = mv_hal_stimer_counter_get();
    // A due count already passed becomes a delta of 1, so the compare fires at once.
    mv_hal_stimer_compare_delta_set(
        0, dueCount > nowCount ? static_cast<uint32_t>(dueCount - nowCount) : 1u);
}

void stimerIsr()
{
    // Only clears the flag; the interrupt itself wakes the core so the main loop runs
    // updateTimers.
    mv_hal_stimer_int_clear(MV_HAL_STIMER_INT_COMPARE(0));
}

void gpioIsr()
{
    const uint64_t status = mv_hal_gpio_int_status_get(true);
    mv_hal_gpio_int_clear(status);
    if (status & MV_HAL_GPIO_BIT(MV_DEVICES_EM9304_READY_PAD))
    {
        WsfSetEvent(g_dataReadyId, 0x01);
    }
}

void dataReadyHandler(wsfEventMask_t, wsfMsgHdr_t *)
{
    // If HciDataReadyISR returns false the event is posted again, so the driver is called on the
    // next dispatch.
    if (!HciDataReadyISR())
    {
        WsfSetEvent(g_dataReadyId, 0x01);
    }
}

void installVectors()
{
    for (hw_vector_t &v : g_vectors)
    {
        v = unexpectedInterrupt;
    }
    g_vectors[CM4_EXC_IRQ0 + ORVANE2_IRQ_IOMSTR5] = mv_iomaster5_isr;
    g_vectors[CM4_EXC_IRQ0 + ORVANE2_IRQ_GPIO] = gpioIsr;
    g_vectors[CM4_EXC_IRQ0 + ORVANE2_IRQ_STIMER_CMPR0] = stimerIsr;
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(g_vectors, kVectorCount));
}

} // namespace

extern "C" void stack_image_start(const char *pBanner)
{
    installVectors();
    mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
    mv_util_stdio_printf_init(mv_bsp_itm_string_print);
    mv_hal_itm_enable();
    mv_bsp_debug_printf_enable();
    mv_util_stdio_printf("%s\n", pBanner);
    HciDrvRadioBoot(TRUE);
}

extern "C" void stack_image_pools(void)
{
    WsfTimerInit();
    WsfBufInit(sizeof(g_poolMem), g_poolMem, 4, g_pools);
}

extern "C" void stack_image_register_data_ready(void)
{
    // Must run before stack_image_run enables the GPIO interrupt, since gpioIsr posts to this id.
    g_dataReadyId = WsfOsSetNextHandler(dataReadyHandler);
}

extern "C" void stack_image_run(volatile bool *pDone)
{
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);
    mv_hal_stimer_config(MV_HAL_STIMER_XTAL_32KHZ | MV_HAL_STIMER_CFG_COMPARE_ENABLE(0));
    // Starts counting from the current counter so earlier time is not fed to the timers.
    g_ticksDone = ticksNow();
    mv_hal_stimer_int_clear(MV_HAL_STIMER_INT_COMPARE(0));
    mv_hal_stimer_int_enable(MV_HAL_STIMER_INT_COMPARE(0));
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_STIMER_CMPR0);

    DmDevReset();
    while (!*pDone)
    {
        updateTimers();
        wsfOsDispatcher();
        programWakeUp();
        // With interrupts masked, an event posted after the ready check stays pending and wakes
        // the sleep instead of being missed.
        mv_hal_interrupt_master_disable();
        if (!*pDone && wsfOsReadyToSleep())
        {
            mv_hal_sysctrl_sleep(MV_HAL_SYSCTRL_DEEP_SLEEP);
        }
        mv_hal_interrupt_master_enable();
    }
}

extern "C" void stack_image_forward(dmEvt_t *pDmEvt, wsfHandlerId_t appId)
{
    const uint16_t len = DmSizeOfEvt(pDmEvt);
    // If allocation fails, the event is dropped.
    auto *pMsg = static_cast<uint8_t *>(WsfMsgAlloc(len));
    if (pMsg != nullptr)
    {
        const auto *pSrc = reinterpret_cast<const uint8_t *>(pDmEvt);
        for (uint16_t i = 0; i < len; i++)
        {
            pMsg[i] = pSrc[i];
        }
        WsfMsgSend(appId, pMsg);
    }
}

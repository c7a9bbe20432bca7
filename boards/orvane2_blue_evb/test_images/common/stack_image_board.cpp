// The test images' board runtime; see stack_image_board.h.
#include "stack_image_board.h"

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_stimer.h"
#include "mv_hal_sysctrl.h"
#include "orvane2_regs.h"
#include "wsf_msg.h"
#include "wsf_timer.h"

namespace
{

constexpr unsigned kVectorCount = 48;
hw_vector_t g_vectors[kVectorCount];

// Scheduler time from the system timer (32768 Hz): whole 10 ms ticks since
// start, and a compare wake-up for the next scheduler timer.
constexpr uint32_t kTimerHz = 32768;
uint64_t g_ticksDone;

uint64_t ticksNow()
{
    return uint64_t(mv_hal_stimer_counter_get()) * (1000u / WSF_MS_PER_TICK) / kTimerHz;
}

void updateTimers()
{
    const uint64_t now = ticksNow();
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
    const uint64_t dueTick = g_ticksDone + (running ? (next != 0 ? next : 1u) : 1000u);
    const uint64_t dueCount =
        (dueTick * kTimerHz + (1000u / WSF_MS_PER_TICK) - 1) / (1000u / WSF_MS_PER_TICK);
    const uint64_t nowCount = mv_hal_stimer_counter_get();
    mv_hal_stimer_compare_delta_set(
        0, dueCount > nowCount ? static_cast<uint32_t>(dueCount - nowCount) : 1u);
}

void stimerIsr()
{
    mv_hal_stimer_int_clear(MV_HAL_STIMER_INT_COMPARE(0));
}

void installVectors()
{
    em9304_image_vectors(g_vectors, kVectorCount);
    g_vectors[CM4_EXC_IRQ0 + ORVANE2_IRQ_STIMER_CMPR0] = stimerIsr;
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(g_vectors, kVectorCount));
}

} // namespace

extern "C" void stack_image_start(const char *pBanner)
{
    installVectors();
    em9304_image_start(pBanner);
}

extern "C" void stack_image_run(volatile bool *pDone)
{
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);
    mv_hal_stimer_config(MV_HAL_STIMER_XTAL_32KHZ | MV_HAL_STIMER_CFG_COMPARE_ENABLE(0));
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

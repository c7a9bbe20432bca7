#include "qemu_rtos.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "cmsis_cm4.h"
#include "freertos_heap.h"
#include "hw/hw_reg.h"
#include "mv_hal_stimer.h"
#include "semihost.h"

// Room for the tasks of all the tests of an image (nothing is freed).
FREERTOS_HEAP_DEFINE(65536);

volatile uint32_t qemu_rtos_pendsv_entries = 0;
volatile uint32_t qemu_rtos_pendsv_fp_entries = 0;
volatile uint32_t qemu_rtos_svc_entries = 0;

namespace qemu_rtos
{

volatile unsigned long sleepResult = 0;
volatile uint32_t sleepCalls = 0;
volatile unsigned long lastSleepIdleTime = 0;
volatile uint32_t counterAtSleep = 0;
volatile uint32_t counterAtWakeup = 0;

namespace
{

// CMSDK APB timers (25 MHz, count down).
constexpr uintptr_t kTimer0 = 0x40000000u;
constexpr uintptr_t kTimer1 = 0x40001000u;
constexpr uintptr_t kTimerCtrl = 0x00u;
constexpr uintptr_t kTimerValue = 0x04u;
constexpr uintptr_t kTimerReload = 0x08u;
constexpr uintptr_t kTimerIntClear = 0x0Cu;
constexpr uint32_t kTimerEnable = 1u << 0;
constexpr uint32_t kTimerIrqEnable = 1u << 3;
constexpr uint32_t kTimer0Irq = kTickSourceIrq;

// CMSDK dual timer, first timer.
constexpr uintptr_t kDualTimer = 0x40002000u;
constexpr uintptr_t kDualLoad = 0x00u;
constexpr uintptr_t kDualControl = 0x08u;
constexpr uintptr_t kDualIntClear = 0x0Cu;
constexpr uint32_t kDualEnable = 1u << 7;
constexpr uint32_t kDualPeriodic = 1u << 6;
constexpr uint32_t kDualIrqEnable = 1u << 5;
constexpr uint32_t kDual32Bit = 1u << 1;

// The system timer's state as the port sees it.
uint32_t g_config = 0;
// Bits accumulate through mv_hal_stimer_int_enable; nothing in this file clears them.
uint32_t g_intEnable = 0;
volatile uint32_t g_intStatus = 0;
bool g_counterStarted = false;

IrqFunction g_testIrq = nullptr;
WatchdogFunction g_watchdog = nullptr;

// Starts timer 1 on the first call, stopped while it loads, so the elapsed cycles since then are
// 0xFFFFFFFF minus its down-counting value.
uint32_t cycles()
{
    if (!g_counterStarted)
    {
        hw_write32(kTimer1 + kTimerCtrl, 0);
        hw_write32(kTimer1 + kTimerReload, 0xFFFFFFFFu);
        hw_write32(kTimer1 + kTimerValue, 0xFFFFFFFFu);
        hw_write32(kTimer1 + kTimerCtrl, kTimerEnable);
        g_counterStarted = true;
    }
    return 0xFFFFFFFFu - hw_read32(kTimer1 + kTimerValue);
}

// Stopping timer 0 makes each compare fire once, until mv_hal_stimer_compare_delta_set arms it
// again. The match latches status bit 0 only while bit 8 of the last config value is set, and the
// port's ISR runs only if that bit is also enabled.
void tickSourceIrq()
{
    hw_write32(kTimer0 + kTimerIntClear, 1);
    hw_write32(kTimer0 + kTimerCtrl, 0); // one shot
    if ((g_config & (1u << 8)) != 0)
    {
        g_intStatus |= 1u;
    }
    if ((g_intStatus & g_intEnable & 1u) != 0)
    {
        mv_stimer_cmpr0_isr();
    }
}

} // namespace

// For example, 7630 elapsed cycles give count 10, and 7629 give count 9.
uint32_t counter()
{
    return cycles() / kCyclesPerCount;
}

void setTestIrqHandler(IrqFunction fn)
{
    g_testIrq = fn;
}

void startWatchdog(uint32_t ms, WatchdogFunction fn)
{
    g_watchdog = fn;
    hw_write32(kDualTimer + kDualControl, 0);
    // 25000 cycles per millisecond at 25 MHz: 5 ms loads 125000.
    hw_write32(kDualTimer + kDualLoad, ms * 25000u);
    hw_write8(CM4_NVIC_IPR(kWatchdogIrq), 0x40);
    NVIC_EnableIRQ(kWatchdogIrq);
    hw_write32(kDualTimer + kDualControl,
               kDualEnable | kDualPeriodic | kDualIrqEnable | kDual32Bit);
}

// frame[6] is the stacked PC. The Thumb bit is cleared from the function address, and any PC
// within its first 16 bytes counts. frame[0] must point to a string, because strcmp reads it.
bool frameIsEndlessLoop(const uint32_t *frame, const char *name)
{
    const auto loop = reinterpret_cast<uintptr_t>(&hw_endless_loop) & ~static_cast<uintptr_t>(1);
    const uint32_t pc = frame[6];
    // The loop keeps the name in R0 for the debugger.
    const auto *stoppedWith = reinterpret_cast<const char *>(static_cast<uintptr_t>(frame[0]));
    return pc >= loop && pc < loop + 16 && std::strcmp(stoppedWith, name) == 0;
}

[[noreturn]] void runTestsInTask()
{
    static TaskHandle_t runner;
    // The task's exit code is the suite's result, so the lines after vTaskStartScheduler run only
    // if the scheduler returns.
    xTaskCreate([](void *) { semihost_exit(RUN_ALL_TESTS()); }, "tests", 2048, nullptr, 1, &runner);
    vTaskStartScheduler();
    semihost_write0("the scheduler did not start\n");
    semihost_exit(1);
}

} // namespace qemu_rtos

using namespace qemu_rtos;

extern "C"
{

    // ---- The chip calls of the port, over the tick source ------------------

    uint32_t mv_hal_stimer_config(uint32_t config)
    {
        // The caller gets back the previous value.
        const uint32_t previous = g_config;
        g_config = config;
        return previous;
    }

    uint32_t mv_hal_stimer_counter_get(void)
    {
        return counter();
    }

    void mv_hal_stimer_compare_delta_set(uint32_t compare, uint32_t delta)
    {
        // Only compare 0 exists here; other compares are ignored.
        if (compare != 0)
        {
            return;
        }
        // Match at the count `delta` after the current one: that count's first
        // cycle, from now.
        const uint32_t now = cycles();
        // For example, now = 1000 cycles and delta = 2 give target (1 + 2) * 763 = 2289, so wait =
        // 1289 cycles. A zero wait, from delta 0 at an exact count boundary, becomes 1 so the
        // timer still fires.
        const uint64_t target =
            (static_cast<uint64_t>(now / kCyclesPerCount) + delta) * kCyclesPerCount;
        uint64_t wait = target - now;
        if (wait == 0)
        {
            wait = 1;
        }
        if (wait > 0xFFFFFFFFu)
        {
            wait = 0xFFFFFFFFu; // beyond the emulator timer's range: still far off
        }
        // The timer is stopped and its stale interrupt cleared before the new value loads, so an
        // old match cannot fire against the new compare.
        hw_write32(kTimer0 + kTimerCtrl, 0);
        hw_write32(kTimer0 + kTimerIntClear, 1);
        hw_write32(kTimer0 + kTimerReload, 0xFFFFFFFFu);
        hw_write32(kTimer0 + kTimerValue, static_cast<uint32_t>(wait));
        hw_write32(kTimer0 + kTimerCtrl, kTimerEnable | kTimerIrqEnable);
    }

    void mv_hal_stimer_int_enable(uint32_t mask)
    {
        g_intEnable |= mask;
    }

    void mv_hal_stimer_int_clear(uint32_t mask)
    {
        g_intStatus &= ~mask;
    }

    uint32_t mv_hal_stimer_int_status_get(bool enabledOnly)
    {
        return enabledOnly ? (g_intStatus & g_intEnable) : g_intStatus;
    }

    // ---- Exception entries -----------------------------------------------------

    void qemu_rtos_irq(uint32_t irq);

    // Both are reached only from the assembly of Irq_Handler below.
    __attribute__((used)) void qemu_rtos_watchdog(const uint32_t *frame)
    {
        hw_write32(kDualTimer + kDualIntClear, 1);
        if (g_watchdog != nullptr)
        {
            g_watchdog(frame);
        }
    }

    // Every interrupt line of the harness's vector table lands here.
    __attribute__((naked)) void Irq_Handler(void)
    {
        // IPSR minus 16 is the line number. Bit 2 of LR picks MSP or PSP as the frame, and the
        // plain branches keep LR, so each C function returns straight from the exception.
        __asm volatile("  mrs r0, ipsr            \n"
                       "  sub r0, r0, #16         \n"
                       "  cmp r0, #10             \n" // the watchdog wants the stacked frame
                       "  bne 1f                  \n"
                       "  tst lr, #4              \n"
                       "  ite eq                  \n"
                       "  mrseq r0, msp           \n"
                       "  mrsne r0, psp           \n"
                       "  b qemu_rtos_watchdog    \n"
                       "1:                        \n"
                       "  b qemu_rtos_irq         \n");
    }

    __attribute__((used)) void qemu_rtos_irq(uint32_t irq)
    {
        if (irq == kTimer0Irq)
        {
            tickSourceIrq();
            return;
        }
        // Lines other than the tick source are cleared in the NVIC before the test's handler runs;
        // with no handler set, the run ends as a failure.
        NVIC_ClearPendingIRQ(irq);
        if (g_testIrq != nullptr)
        {
            g_testIrq(irq);
            return;
        }
        semihost_write0("FAULT: unexpected interrupt ");
        semihost_write_u32(irq);
        semihost_write0("\n");
        semihost_exit(1);
    }

    // ---- Image hooks -------------------------------------------------------------

    unsigned long mv_freertos_sleep(unsigned long idleTime)
    {
        sleepCalls = sleepCalls + 1;
        lastSleepIdleTime = idleTime;
        counterAtSleep = counter();
        // With sleepResult 0 this hook waits in WFI itself. The returned value tells the port
        // whether it should execute WFI.
        if (sleepResult == 0)
        {
            __DSB();
            __WFI();
            __ISB();
        }
        return sleepResult;
    }

    void mv_freertos_wakeup(unsigned long idleTime)
    {
        (void)idleTime;
        // Paired with counterAtSleep to measure how long the core waited.
        counterAtWakeup = counter();
    }

    void vApplicationMallocFailedHook(void)
    {
        semihost_write0("FAULT: kernel heap exhausted\n");
        semihost_exit(1);
    }

    // Weak, so a test image can supply its own hook, as the stack-overflow image does.
    __attribute__((weak)) void vApplicationStackOverflowHook(TaskHandle_t xTask, char *pcTaskName)
    {
        (void)xTask;
        semihost_write0("FAULT: stack overflow in ");
        semihost_write0(pcTaskName);
        semihost_write0("\n");
        semihost_exit(1);
    }

} // extern "C"

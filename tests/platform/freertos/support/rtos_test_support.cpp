/*
 * Builds the simulated board the kernel tests run on and connects the kernel and port callbacks to
 * one shared `Hooks` record. The constructor clears the hooks and resets the kernel, and the
 * destructor resets the fibres and then clears the hooks again. `task` keeps each lambda body in
 * `bodies_` and hands the kernel a pointer to it, which `taskTrampoline` calls. `runFor` runs on
 * the board: it installs the vector table, sets up the two test interrupts, runs the optional
 * setup and starts the scheduler. The `extern "C"` hooks record what the kernel and port pass them
 * into the same `Hooks`.
 */
#include "rtos_test_support.hpp"

#include "cmsis_cm4.h"
#include "freertos_host_port.h"

#if RTOS_TEST_CHIP == 2
#include "orvane2_regs.h"
#define RTOS_TEST_STIMER_CMPR0 ORVANE2_STIMER_CMPR(0)
#define RTOS_TEST_STIMER_COUNTER ORVANE2_STIMER_COUNTER
#else
#include "mv_hal_orvane3_regs.h"
#define RTOS_TEST_STIMER_CMPR0 O3_STIMER_CMPR(0)
#define RTOS_TEST_STIMER_COUNTER O3_STIMER_COUNTER
#endif

namespace rtos_test
{

namespace
{

// Shared by the interrupt handlers and the C hooks; every `RtosBoard` resets it, so only one board
// should be live at a time.
Hooks g_hooks;

void testIrqHandler()
{
    if (g_hooks.onTestIrq)
    {
        g_hooks.onTestIrq();
    }
}

void urgentIrqHandler()
{
    if (g_hooks.onUrgentIrq)
    {
        g_hooks.onUrgentIrq();
    }
}

void unexpectedException()
{
    hw_endless_loop("test: unexpected exception");
}

// Holds 16 core exceptions plus 32 external interrupts; IRQ n sits at `CM4_EXC_IRQ0 + n`, so
// Orvane2's timer IRQ 19 lands at vector 35.
constexpr std::size_t kVectors = 16 + 32;

// The image's vector table as far as the kernel needs it.
const hw_vector_t *vectorTable()
{
    static hw_vector_t table[kVectors];
    // Any vector not set below halts through `unexpectedException`.
    for (hw_vector_t &v : table)
    {
        v = unexpectedException;
    }
#if RTOS_TEST_CHIP == 2
    table[CM4_EXC_SVCALL] = mv_svcall_isr;
    table[CM4_EXC_PENDSV] = mv_pendsv_isr;
    table[CM4_EXC_SYSTICK] = mv_systick_isr;
#else
    table[CM4_EXC_SVCALL] = SVC_Handler;
    table[CM4_EXC_PENDSV] = PendSV_Handler;
    table[CM4_EXC_SYSTICK] = SysTick_Handler;
#endif
    table[CM4_EXC_IRQ0 + kStimerIrq] = mv_stimer_cmpr0_isr;
    table[CM4_EXC_IRQ0 + kTestIrq] = testIrqHandler;
    table[CM4_EXC_IRQ0 + kUrgentIrq] = urgentIrqHandler;
    return table;
}

// `body` points into `bodies_`, a `std::list`, so later `push_back` calls never move an earlier
// task's function.
void taskTrampoline(void *body)
{
    (*static_cast<std::function<void()> *>(body))();
}

} // namespace

Hooks &hooks()
{
    return g_hooks;
}

RtosBoard::RtosBoard(TickType_t initialTickCount) : chip_(board_)
{
    g_hooks = Hooks{};
    vPortHostResetKernel(initialTickCount);
}

RtosBoard::~RtosBoard()
{
    vPortHostResetFibres();
    g_hooks = Hooks{};
}

TaskHandle_t RtosBoard::task(const char *name, UBaseType_t priority, std::function<void()> body,
                             uint16_t stackWords)
{
    // Stored before creation; if `xTaskCreate` fails, the body stays in the list and `nullptr` is
    // returned.
    bodies_.push_back(std::move(body));
    TaskHandle_t handle = nullptr;
    if (xTaskCreate(taskTrampoline, name, stackWords, &bodies_.back(), priority, &handle) != pdPASS)
    {
        return nullptr;
    }
    return handle;
}

sim::Outcome RtosBoard::runFor(sim::Time duration, std::function<void()> setup)
{
    return board_.runFor(
        [setup = std::move(setup)]
        {
            // The table must be in place before any interrupt is enabled.
            hw_write32(CM4_SCB_VTOR, hw_vector_table_address(vectorTable(), kVectors));
            // Priorities are written before enabling, so neither interrupt can arrive at its reset
            // priority.
            hw_write8(CM4_NVIC_IPR(kTestIrq), kTestIrqPriority);
            hw_write8(CM4_NVIC_IPR(kUrgentIrq), kUrgentIrqPriority);
            NVIC_EnableIRQ(kTestIrq);
            NVIC_EnableIRQ(kUrgentIrq);
            if (setup)
            {
                setup();
            }
            vTaskStartScheduler();
        },
        duration);
}

sim::Outcome RtosBoard::resumeFor(sim::Time duration)
{
    // The deadline is relative to the current virtual time, not to zero.
    return board_.resume(board_.clock().now() + duration);
}

void RtosBoard::testIrqAt(sim::Time at)
{
    // Captures `this`, so the board must outlive the scheduled event.
    board_.clock().schedule(at, [this] { board_.cpu().pendIrq(kTestIrq); });
}

void RtosBoard::urgentIrqAt(sim::Time at)
{
    board_.clock().schedule(at, [this] { board_.cpu().pendIrq(kUrgentIrq); });
}

uint32_t RtosBoard::stimerCounter()
{
    return hw_read32(RTOS_TEST_STIMER_COUNTER);
}

uint32_t RtosBoard::stimerCompare0()
{
    return hw_read32(RTOS_TEST_STIMER_CMPR0);
}

} // namespace rtos_test

// ---- The image hooks -------------------------------------------------------

extern "C" unsigned long mv_freertos_sleep(unsigned long idleTime)
{
    rtos_test::Hooks &h = rtos_test::hooks();
    // Every idle time is logged, whichever way the sleep goes.
    h.sleeps.push_back(idleTime);
    if (h.onSleep)
    {
        h.onSleep();
    }
    if (h.sleepResult == 0)
    {
        // The images' deep sleep: WFI with interrupts masked, which the
        // interrupt that ends it leaves pending.
        __DSB();
        __WFI();
        __ISB();
    }
    return h.sleepResult;
}

extern "C" void mv_freertos_wakeup(unsigned long idleTime)
{
    rtos_test::hooks().wakeups.push_back(idleTime);
}

extern "C" void vApplicationMallocFailedHook(void)
{
    rtos_test::Hooks &h = rtos_test::hooks();
    h.mallocFailures++;
    // The failure is counted before any halt.
    if (h.mallocFailureHalts)
    {
        hw_endless_loop("vApplicationMallocFailedHook");
    }
}

extern "C" void vApplicationStackOverflowHook(TaskHandle_t xTask, char *pcTaskName)
{
    (void)xTask;
    // The name is saved first, because this hook never returns.
    rtos_test::hooks().stackOverflows.emplace_back(pcTaskName);
    hw_endless_loop("vApplicationStackOverflowHook");
}

// The Cortex-M4F port on the emulated core: the start through the
// supervisor call, preemption through PendSV, floating-point registers of
// tasks across switches, the kernel ceiling in BASEPRI, the tickless sleep's
// WFI, and the scheduler's RTOS binding waking its radio task from an
// interrupt.
//
// The tests run one after the other in a task of priority 1; the tasks they
// create suspend themselves when done.
#include <gtest/gtest.h>

#include <cstdint>

#include "cmsis_cm4.h"
#include "qemu_rtos.hpp"
#include "wsf_os.h"
#include "wsf_os_freertos.h"

extern "C" uint32_t fp_fill_spin_check(uint32_t base, uint32_t loops);
extern "C" uint32_t fp_fill_delay_check(uint32_t base, uint32_t rounds);
extern "C" uint32_t __stack_top[];

using namespace qemu_rtos;

namespace
{

uint32_t readControl()
{
    uint32_t value;
    __asm volatile("mrs %0, control" : "=r"(value));
    return value;
}

uint32_t readMsp()
{
    uint32_t value;
    __asm volatile("mrs %0, msp" : "=r"(value));
    return value;
}

// Waits (blocking, a tick at a time) until `flag` is set or `ticks` pass.
bool waitFor(const volatile bool &flag, TickType_t ticks)
{
    for (TickType_t i = 0; i < ticks && !flag; i++)
    {
        vTaskDelay(1);
    }
    return flag;
}

TEST(RtosPortOnCore, SchedulerStartedThroughTheSupervisorCall)
{
    EXPECT_EQ(qemu_rtos_svc_entries, 1u);
    EXPECT_EQ(__get_IPSR(), 0u);           // thread mode
    EXPECT_EQ(readControl() & 0x2u, 0x2u); // on the process stack
    // The main stack started over; the supervisor call's frame stays on it
    // (its return went to the process stack).
    EXPECT_EQ(readMsp(), reinterpret_cast<uintptr_t>(__stack_top) - 32u);
    EXPECT_EQ(__get_BASEPRI(), 0u);
    EXPECT_EQ(uxCriticalNesting, 0u);
    EXPECT_EQ(hw_read32(CM4_SCB_SHPR3) >> 16, 0xE0E0u);
    EXPECT_EQ(hw_read32(CM4_FPCCR) & 0xC0000000u, 0xC0000000u);
}

TEST(RtosPortOnCore, DelaysCountKernelTicks)
{
    vTaskDelay(1);
    const TickType_t start = xTaskGetTickCount();
    const uint32_t counterStart = counter();
    vTaskDelay(20);
    const uint32_t counted = counter() - counterStart;
    const TickType_t slept = xTaskGetTickCount() - start;
    // The emulator's clock is its instruction count: the delay takes exactly
    // its 20 ticks of the tick source's counter.
    EXPECT_EQ(slept, 20u);
    EXPECT_EQ(counted, 20u * MV_FREERTOS_COUNTS_PER_TICK);
}

// The test task never yields: only a PendSV at the tick that readies the
// more urgent task lets it run.
TEST(RtosPortOnCore, MoreUrgentTaskPreemptsThroughPendSV)
{
    static volatile bool urgentRan;
    static volatile uint32_t progressSeenByUrgent;
    static volatile uint32_t progress;
    urgentRan = false;
    progress = 0;
    const uint32_t pendsvBefore = qemu_rtos_pendsv_entries;
    ASSERT_EQ(xTaskCreate(
                  [](void *)
                  {
                      vTaskDelay(5);
                      progressSeenByUrgent = progress;
                      urgentRan = true;
                      vTaskSuspend(nullptr);
                  },
                  "urgent", 256, nullptr, 3, nullptr),
              pdPASS);
    const uint32_t start = counter();
    while (!urgentRan && counter() - start < 32u * 500u)
    {
        progress = progress + 1;
    }
    ASSERT_TRUE(urgentRan);
    EXPECT_GT(progressSeenByUrgent, 0u); // it preempted the busy loop
    // To the new task at its creation, back when it delays, to it again at
    // the tick that readies it, back when it suspends.
    EXPECT_EQ(qemu_rtos_pendsv_entries - pendsvBefore, 4u);
}

struct FpTask
{
    uint32_t base;
    volatile uint32_t mismatches;
    volatile uint32_t preemptedChecks; // switched out in the middle of one
    volatile bool done;
};

// Two tasks keep patterns in S0 to S31 while the tick switches between them
// and an integer-only task (preemption: the hardware stacks S0 to S15 lazily,
// PendSV S16 to S31), then in S16 to S31 across voluntary switches.
TEST(RtosPortOnCore, FloatingPointRegistersSurviveSwitches)
{
    static FpTask a{0x1000u, 0, 0, false};
    static FpTask b{0x2000u, 0, 0, false};
    static volatile bool integerDone;
    integerDone = false;
    const uint32_t fpEntriesBefore = qemu_rtos_pendsv_fp_entries;
    const uint32_t entriesBefore = qemu_rtos_pendsv_entries;

    auto fpBody = [](void *param)
    {
        auto *task = static_cast<FpTask *>(param);
        uint32_t mismatches = 0;
        uint32_t preempted = 0;
        for (int round = 0; round < 6; round++)
        {
            // A PendSV while this task runs is one that switches it out.
            const uint32_t entries = qemu_rtos_pendsv_entries;
            mismatches += fp_fill_spin_check(task->base + 0x100u * round, 3000000u);
            preempted += qemu_rtos_pendsv_entries != entries ? 1u : 0u;
            mismatches += fp_fill_delay_check(task->base + 0x80u + 0x100u * round, 3);
        }
        task->mismatches = mismatches;
        task->preemptedChecks = preempted;
        task->done = true;
        vTaskSuspend(nullptr);
    };
    ASSERT_EQ(xTaskCreate(fpBody, "fpA", 256, &a, 2, nullptr), pdPASS);
    ASSERT_EQ(xTaskCreate(fpBody, "fpB", 256, &b, 2, nullptr), pdPASS);
    ASSERT_EQ(xTaskCreate(
                  [](void *)
                  {
                      volatile uint32_t n = 0;
                      const uint32_t start = counter();
                      while (counter() - start < 32u * 20u)
                      {
                          n = n + 1;
                      }
                      integerDone = true;
                      vTaskSuspend(nullptr);
                  },
                  "int", 256, nullptr, 2, nullptr),
              pdPASS);

    EXPECT_TRUE(waitFor(a.done, 5000));
    EXPECT_TRUE(waitFor(b.done, 5000));
    EXPECT_TRUE(waitFor(integerDone, 5000));
    EXPECT_EQ(a.mismatches, 0u);
    EXPECT_EQ(b.mismatches, 0u);
    EXPECT_GE(a.preemptedChecks, 3u);
    EXPECT_GE(b.preemptedChecks, 3u);
    // Both kinds of frames went through PendSV.
    const uint32_t fpEntries = qemu_rtos_pendsv_fp_entries - fpEntriesBefore;
    const uint32_t entries = qemu_rtos_pendsv_entries - entriesBefore;
    EXPECT_GE(fpEntries, 12u);
    EXPECT_GE(entries - fpEntries, 1u);
}

volatile uint32_t g_irqOrder[3];
volatile uint32_t g_irqCount;

void recordIrq(uint32_t irq)
{
    if (g_irqCount < 3)
    {
        g_irqOrder[g_irqCount] = irq;
    }
    g_irqCount = g_irqCount + 1;
}

// Priority bytes 0x80 (the ceiling) and 0xA0 wait for the end of a kernel
// critical section; 0x60 does not.
TEST(RtosPortOnCore, BasepriMasksInterruptsAtAndBelowTheCeilingOnly)
{
    g_irqCount = 0;
    setTestIrqHandler(recordIrq);
    hw_write8(CM4_NVIC_IPR(kTestIrqA), 0x80);
    hw_write8(CM4_NVIC_IPR(kTestIrqB), 0x60);
    hw_write8(CM4_NVIC_IPR(kTestIrqC), 0xA0);
    NVIC_EnableIRQ(kTestIrqA);
    NVIC_EnableIRQ(kTestIrqB);
    NVIC_EnableIRQ(kTestIrqC);

    taskENTER_CRITICAL();
    EXPECT_EQ(__get_BASEPRI(), 0x80u);
    NVIC_SetPendingIRQ(kTestIrqC);
    NVIC_SetPendingIRQ(kTestIrqA);
    NVIC_SetPendingIRQ(kTestIrqB);
    __DSB();
    __ISB();
    const uint32_t inside = g_irqCount;
    const uint32_t firstInside = g_irqOrder[0];
    taskEXIT_CRITICAL();
    __DSB();
    __ISB();

    EXPECT_EQ(inside, 1u);
    EXPECT_EQ(firstInside, kTestIrqB);
    ASSERT_EQ(g_irqCount, 3u);
    EXPECT_EQ(g_irqOrder[1], kTestIrqA); // the more urgent of the two first
    EXPECT_EQ(g_irqOrder[2], kTestIrqC);
    setTestIrqHandler(nullptr);
}

// Only the idle task can run: it sleeps through the delay, the port itself
// executing WFI (the hook returns non-zero), and the tick source's compare
// ends the sleep one tick early.
TEST(RtosPortOnCore, TicklessIdleWaitsInWfiForTheTickSource)
{
    sleepResult = 1;
    vTaskDelay(1);
    const uint32_t callsBefore = sleepCalls;
    const TickType_t start = xTaskGetTickCount();
    vTaskDelay(50);
    const TickType_t slept = xTaskGetTickCount() - start;
    const uint32_t calls = sleepCalls - callsBefore;
    const unsigned long idleTime = lastSleepIdleTime;
    const uint32_t counted = counterAtWakeup - counterAtSleep;
    sleepResult = 0;

    EXPECT_EQ(slept, 50u);
    EXPECT_EQ(calls, 1u);
    EXPECT_EQ(idleTime, 50ul);
    // The core waited between the two hooks, until the compare one tick
    // before the end.
    EXPECT_EQ(counted, 49u * MV_FREERTOS_COUNTS_PER_TICK);
}

// ---- The scheduler's RTOS binding ------------------------------------------

volatile bool g_delivered;
volatile uint32_t g_deliveries;
wsfHandlerId_t g_handlerId;
EventGroupHandle_t g_radioGroup;

void radioHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    (void)pMsg;
    if (event == 0x01)
    {
        g_deliveries = g_deliveries + 1;
        g_delivered = true;
    }
}

void postFromInterrupt(uint32_t irq)
{
    (void)irq;
    WsfSetEvent(g_handlerId, 0x01);
}

void startRadioTask()
{
    if (g_radioGroup != nullptr)
    {
        return;
    }
    g_radioGroup = xEventGroupCreate();
    wsfOsSetEventObject(g_radioGroup);
    g_handlerId = WsfOsSetNextHandler(radioHandler);
    xTaskCreate(
        [](void *)
        {
            for (;;)
            {
                wsfOsDispatcher();
                if (wsfOsReadyToSleep())
                {
                    xEventGroupWaitBits(g_radioGroup, RADIO_TASK_WAKE_BIT, pdTRUE, pdFALSE,
                                        portMAX_DELAY);
                }
            }
        },
        "RadioTask", 512, nullptr, 3, nullptr);
    setTestIrqHandler(postFromInterrupt);
    hw_write8(CM4_NVIC_IPR(kTestIrqA), 0x80);
    NVIC_EnableIRQ(kTestIrqA);
}

TEST(RtosPortOnCore, InterruptPostingWakesTheRadioTask)
{
    startRadioTask();
    g_delivered = false;
    NVIC_SetPendingIRQ(kTestIrqA);
    EXPECT_TRUE(waitFor(g_delivered, 10));
}

// With the timer service task unable to take the pended set (suspended, its
// queue full), the posting still wakes the radio task.
TEST(RtosPortOnCore, InterruptPostingWakesTheRadioTaskWithTheTimerQueueFull)
{
    startRadioTask();
    static volatile uint32_t dummies;
    dummies = 0;
    TaskHandle_t service = xTimerGetTimerDaemonTaskHandle();
    vTaskSuspend(service);
    uint32_t queued = 0;
    while (xTimerPendFunctionCall([](void *, uint32_t) { dummies = dummies + 1; }, nullptr, 0, 0) ==
           pdPASS)
    {
        queued++;
    }
    EXPECT_EQ(queued, static_cast<uint32_t>(configTIMER_QUEUE_LENGTH));

    g_delivered = false;
    const uint32_t before = g_deliveries;
    NVIC_SetPendingIRQ(kTestIrqA);
    EXPECT_TRUE(waitFor(g_delivered, 10));
    EXPECT_EQ(g_deliveries - before, 1u);

    vTaskResume(service);
    vTaskDelay(2);
    EXPECT_EQ(dummies, queued);
}

} // namespace

int main()
{
    runTestsInTask();
}

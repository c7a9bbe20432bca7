// The scheduler's RTOS binding on the kernel: the radio task of the RTOS
// shell sleeps on its event group, and every posting wakes it, from tasks
// and from interrupt handlers, also when the timer service task's queue is
// full.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "firmware_state.hpp"
#include "rtos_test_support.hpp"
#include "wsf_os.h"
#include "wsf_os_freertos.h"
#include "wsf_os_int.h"

using rtos_test::kTickNs;
using rtos_test::RtosBoard;

namespace
{

struct Delivery
{
    wsfEventMask_t event;
    TickType_t tick;
};

struct Shell
{
    std::vector<Delivery> deliveries;
    unsigned waitReturns = 0;
    wsfHandlerId_t handlerId = 0;
    EventGroupHandle_t group = nullptr;
    // Posts once more to its own handler from inside the handler.
    bool repostOnce = false;
};
Shell *g_shell = nullptr;

void handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    (void)pMsg;
    g_shell->deliveries.push_back({event, xTaskGetTickCount()});
    if (g_shell->repostOnce)
    {
        g_shell->repostOnce = false;
        WsfSetEvent(g_shell->handlerId, 0x02);
    }
}

// The radio task's loop of the RTOS shell.
void radioLoop()
{
    for (;;)
    {
        wsfOsDispatcher();
        if (wsfOsReadyToSleep())
        {
            xEventGroupWaitBits(g_shell->group, RADIO_TASK_WAKE_BIT, pdTRUE, pdFALSE,
                                portMAX_DELAY);
            g_shell->waitReturns++;
        }
    }
}

class WsfOsFreeRtos : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testsupport::resetFirmwareState();
        g_shell = &shell;
    }
    void TearDown() override
    {
        testsupport::resetFirmwareState();
        g_shell = nullptr;
    }

    // "Setup" as the shell has it: the event group handed to the binding,
    // then "RadioTask" at the same priority, then suspend.
    void createSetupTask()
    {
        rb.task(
            "Setup", 3,
            [this]
            {
                shell.group = xEventGroupCreate();
                wsfOsSetEventObject(shell.group);
                rb.task("RadioTask", 3, radioLoop, 512);
                vTaskSuspend(nullptr);
            },
            512);
    }

    // Runs `fn` in a task of its own at `tick` (kernel state is read from
    // the firmware's side, not from the test body).
    void observeAt(TickType_t tick, std::function<void()> fn)
    {
        rb.task("observer", 1,
                [tick, fn = std::move(fn)]
                {
                    vTaskDelay(tick);
                    fn();
                    vTaskSuspend(nullptr);
                });
    }

    // Runs with the handler registered before the scheduler starts.
    sim::Outcome run(sim::Time duration)
    {
        return rb.runFor(duration, [this] { shell.handlerId = WsfOsSetNextHandler(handler); });
    }

    RtosBoard rb;
    Shell shell;
};

TEST_F(WsfOsFreeRtos, InterruptPostingWakesTheRadioTaskThroughTheTimerService)
{
    EventBits_t bitsAfter = 0xFF;
    rtos_test::hooks().onTestIrq = [this] { WsfSetEvent(shell.handlerId, 0x01); };
    createSetupTask();
    observeAt(15, [&] { bitsAfter = xEventGroupGetBits(shell.group); });
    rb.testIrqAt(10 * kTickNs + kTickNs / 2);
    ASSERT_EQ(run(20 * kTickNs), sim::Outcome::Deadline);

    ASSERT_EQ(shell.deliveries.size(), 1u);
    EXPECT_EQ(shell.deliveries[0].event, 0x01);
    EXPECT_EQ(shell.deliveries[0].tick, 10u);
    EXPECT_EQ(shell.waitReturns, 1u);
    EXPECT_EQ(bitsAfter, 0u); // cleared on exit
}

// The wake from an interrupt is the timer service task's: while it cannot
// run, the radio task sleeps on.
TEST_F(WsfOsFreeRtos, InterruptWakeWaitsForTheTimerService)
{
    rtos_test::hooks().onTestIrq = [this] { WsfSetEvent(shell.handlerId, 0x01); };
    createSetupTask();
    rb.task("control", 2,
            []
            {
                vTaskSuspend(xTimerGetTimerDaemonTaskHandle());
                vTaskDelay(30);
                vTaskResume(xTimerGetTimerDaemonTaskHandle());
                vTaskSuspend(nullptr);
            });
    rb.testIrqAt(10 * kTickNs + kTickNs / 2);
    ASSERT_EQ(run(40 * kTickNs), sim::Outcome::Deadline);

    ASSERT_EQ(shell.deliveries.size(), 1u);
    EXPECT_EQ(shell.deliveries[0].tick, 30u);
}

// The lost wake-up: with the timer service task's queue full, the pended set
// cannot be queued. The posting must still wake the radio task, at once.
TEST_F(WsfOsFreeRtos, InterruptPostingWakesTheRadioTaskWhenTheTimerQueueIsFull)
{
    static unsigned dummyCalls;
    dummyCalls = 0;
    unsigned queued = 0;
    BaseType_t pendResultInIsr = pdPASS;
    EventBits_t bitsAfter = 0xFF;
    rtos_test::hooks().onTestIrq = [&]
    {
        // What the binding's first attempt meets.
        BaseType_t woken = pdFALSE;
        pendResultInIsr =
            xTimerPendFunctionCallFromISR([](void *, uint32_t) {}, nullptr, 0, &woken);
        WsfSetEvent(shell.handlerId, 0x01);
    };
    createSetupTask();
    rb.task("control", 2,
            [&]
            {
                vTaskSuspend(xTimerGetTimerDaemonTaskHandle());
                while (xTimerPendFunctionCall([](void *, uint32_t) { dummyCalls++; }, nullptr, 0,
                                              0) == pdPASS)
                {
                    queued++;
                }
                vTaskDelay(30);
                vTaskResume(xTimerGetTimerDaemonTaskHandle());
                vTaskSuspend(nullptr);
            });
    observeAt(35, [&] { bitsAfter = xEventGroupGetBits(shell.group); });
    rb.testIrqAt(10 * kTickNs + kTickNs / 2);
    ASSERT_EQ(run(40 * kTickNs), sim::Outcome::Deadline);

    EXPECT_EQ(queued, static_cast<unsigned>(configTIMER_QUEUE_LENGTH));
    EXPECT_EQ(pendResultInIsr, pdFAIL);
    ASSERT_EQ(shell.deliveries.size(), 1u);
    EXPECT_EQ(shell.deliveries[0].event, 0x01);
    EXPECT_EQ(shell.deliveries[0].tick, 10u);
    // The queued calls still run once the service task does.
    EXPECT_EQ(dummyCalls, queued);
    EXPECT_EQ(bitsAfter, 0u);
}

// From a task the bit is set directly; the radio task is more urgent than
// the poster here and runs before the posting call returns.
TEST_F(WsfOsFreeRtos, TaskPostingWakesTheRadioTaskAtOnce)
{
    std::vector<std::string> order;
    createSetupTask();
    rb.task("poster", 2,
            [&]
            {
                vTaskDelay(5);
                order.push_back("post");
                WsfSetEvent(shell.handlerId, 0x04);
                order.push_back("delivered " + std::to_string(shell.deliveries.size()));
                vTaskSuspend(nullptr);
            });
    ASSERT_EQ(run(10 * kTickNs), sim::Outcome::Deadline);
    EXPECT_EQ(order, (std::vector<std::string>{"post", "delivered 1"}));
    ASSERT_EQ(shell.deliveries.size(), 1u);
    EXPECT_EQ(shell.deliveries[0].event, 0x04);
    EXPECT_EQ(shell.deliveries[0].tick, 5u);
}

// A posting made while the radio task runs leaves the bit set: its next wait
// returns at once and clears it, and the one after blocks.
TEST_F(WsfOsFreeRtos, PostingWhileTheRadioTaskRunsLeavesTheBitForItsNextWait)
{
    EventBits_t bitsAfter = 0xFF;
    shell.repostOnce = true;
    createSetupTask();
    observeAt(8, [&] { bitsAfter = xEventGroupGetBits(shell.group); });
    rb.task("poster", 2,
            [&]
            {
                vTaskDelay(5);
                WsfSetEvent(shell.handlerId, 0x01);
                vTaskSuspend(nullptr);
            });
    ASSERT_EQ(run(10 * kTickNs), sim::Outcome::Deadline);
    ASSERT_EQ(shell.deliveries.size(), 2u);
    EXPECT_EQ(shell.deliveries[0].event, 0x01);
    EXPECT_EQ(shell.deliveries[1].event, 0x02);
    EXPECT_EQ(shell.deliveries[1].tick, 5u);
    // Woken by the poster, then once more at once by its own posting.
    EXPECT_EQ(shell.waitReturns, 2u);
    EXPECT_EQ(bitsAfter, 0u);
}

// Before the set-up stores the event group, a posting from an interrupt only
// updates the scheduler's masks; the radio task's first pass delivers it.
TEST_F(WsfOsFreeRtos, InterruptPostingBeforeTheSetUpOnlyUpdatesTheMasks)
{
    wsfTaskEvent_t maskBeforeSetup = 0;
    unsigned deliveredBeforeSetup = 99;
    rtos_test::hooks().onTestIrq = [this] { WsfSetEvent(shell.handlerId, 0x01); };
    rb.task("late setup", 3,
            [&]
            {
                vTaskDelay(5);
                maskBeforeSetup = wsfOs.task.taskEventMask;
                deliveredBeforeSetup = static_cast<unsigned>(shell.deliveries.size());
                shell.group = xEventGroupCreate();
                wsfOsSetEventObject(shell.group);
                EXPECT_EQ(xEventGroupGetBits(shell.group), 0u);
                rb.task("RadioTask", 3, radioLoop, 512);
                vTaskSuspend(nullptr);
            });
    rb.testIrqAt(2 * kTickNs + kTickNs / 2);
    ASSERT_EQ(run(10 * kTickNs), sim::Outcome::Deadline);
    EXPECT_EQ(maskBeforeSetup, WSF_HANDLER_EVENT);
    EXPECT_EQ(deliveredBeforeSetup, 0u);
    ASSERT_EQ(shell.deliveries.size(), 1u);
    EXPECT_EQ(shell.deliveries[0].tick, 5u);
}

TEST_F(WsfOsFreeRtos, InsideInterruptFollowsTheExceptionState)
{
    BaseType_t inIsr = pdFALSE;
    BaseType_t inTask = pdTRUE;
    rtos_test::hooks().onTestIrq = [&] { inIsr = xPortIsInsideInterrupt(); };
    rb.task("t", 2,
            [&]
            {
                inTask = xPortIsInsideInterrupt();
                vTaskSuspend(nullptr);
            });
    rb.testIrqAt(2 * kTickNs);
    ASSERT_EQ(run(5 * kTickNs), sim::Outcome::Deadline);
    EXPECT_EQ(inIsr, pdTRUE);
    EXPECT_EQ(inTask, pdFALSE);
}

} // namespace

TEST(WsfOsFreeRtosState, TheFreshFirmwareFixtureForgetsTheRadioTasksEventGroup)
{
    // Never posted to: only the stored handle matters here.
    static uint8_t notAGroup;
    wsfOsSetEventObject(&notAGroup);
    ASSERT_NE(nullptr, xRadioTaskEventObject);
    testsupport::resetFirmwareState();
    EXPECT_EQ(nullptr, xRadioTaskEventObject);
}

// The kernel on the host port, in virtual time: task start and creation
// order, delays, preemption and round-robin, event groups from tasks and
// interrupt handlers, software timers, the tick-count wrap, the heap and the
// port's stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsis_cm4.h"
#include "freertos_heap.h"
#include "rtos_test_support.hpp"

using rtos_test::kTickNs;
using rtos_test::RtosBoard;

namespace
{

// One logged step: its label, and the tick count at the moment add was called.
struct Event
{
    std::string what;
    TickType_t tick;
};

struct Log
{
    std::vector<Event> events;
    // Stamped with xTaskGetTickCount when called, so the order of events is the order in which the
    // tasks reached their add calls.
    void add(std::string what) { events.push_back({std::move(what), xTaskGetTickCount()}); }
    // Labels only, for tests that check order and not ticks.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const Event &e : events)
        {
            out.push_back(e.what);
        }
        return out;
    }
    // Returns the first event with that label, or nullptr if there is none. Callers assert
    // non-null before dereferencing.
    const Event *find(const std::string &what) const
    {
        for (const Event &e : events)
        {
            if (e.what == what)
            {
                return &e;
            }
        }
        return nullptr;
    }
};

// Tasks end here instead of returning, because a task function that returns halts the board (see
// TaskThatReturnsReachesTheExitTrap).
void sleepForever()
{
    vTaskSuspend(nullptr);
}

// ---- Start and creation order ----------------------------------------------

// The RTOS shell: "Setup" (priority 3) creates the event group and
// "RadioTask" at the same priority, then suspends itself; only then does the
// radio task run, and it blocks on its event group.
TEST(FreeRtosKernel, ShellStartsSetupThenRadioTaskAtEqualPriority)
{
    // Setup and RadioTask share priority 3, so creating the radio task does not preempt Setup. The
    // radio task runs only once Setup suspends. "setup resumed" never appears, because nothing
    // resumes Setup.
    RtosBoard rb;
    Log log;
    EventGroupHandle_t group = nullptr;
    TaskHandle_t setup = nullptr;
    TaskHandle_t radio = nullptr;

    setup = rb.task(
        "Setup", 3,
        [&]
        {
            log.add("setup runs");
            group = xEventGroupCreate();
            radio = rb.task(
                "RadioTask", 3,
                [&]
                {
                    // pcTaskGetName(nullptr) names the running task, which shows that the
                    // scheduler really switched to RadioTask.
                    log.add(std::string("radio runs, current ") + pcTaskGetName(nullptr));
                    // Bit 0x1 is never set in this test, so "radio woke" never appears in the log.
                    xEventGroupWaitBits(group, 0x1, pdTRUE, pdFALSE, portMAX_DELAY);
                    log.add("radio woke");
                },
                512);
            log.add("radio created");
            // Self-suspension is the only point at which the equal-priority radio task can get the
            // processor.
            vTaskSuspend(nullptr);
            log.add("setup resumed");
        },
        512);

    // Deadline means the board ran until the time limit without halting.
    ASSERT_EQ(rb.runFor(20 * kTickNs), sim::Outcome::Deadline);
    EXPECT_EQ(log.names(), (std::vector<std::string>{"setup runs", "radio created",
                                                     "radio runs, current RadioTask"}));
    ASSERT_NE(group, nullptr);
    ASSERT_NE(radio, nullptr);
    // Four tasks: Setup, RadioTask, idle and the timer service task.
    EXPECT_EQ(uxTaskGetNumberOfTasks(), 4u); // with the idle and timer service tasks
    EXPECT_EQ(log.events[0].tick, 0u);       // the first thing that runs after the start
    EXPECT_STREQ(pcTaskGetName(setup), "Setup");
}

// After the timer service task (the most urgent) has blocked, ready tasks of
// equal priority start in creation order, before less urgent ones.
TEST(FreeRtosKernel, TasksStartByPriorityThenCreationOrder)
{
    // Priorities 1, 2 and 2. highA comes before highB because it was created first. low runs only
    // after both have suspended.
    RtosBoard rb;
    Log log;
    rb.task("low", 1,
            [&]
            {
                log.add("low");
                sleepForever();
            });
    rb.task("highA", 2,
            [&]
            {
                log.add("highA");
                sleepForever();
            });
    rb.task("highB", 2,
            [&]
            {
                log.add("highB");
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(5 * kTickNs), sim::Outcome::Deadline);
    EXPECT_EQ(log.names(), (std::vector<std::string>{"highA", "highB", "low"}));
}

// ---- Delays, preemption, round-robin ---------------------------------------

TEST(FreeRtosKernel, DelaysWakeAfterExactlyTheirTicks)
{
    // Each delay gets a fresh board, so no tick count or task carries over between passes.
    for (TickType_t delay : {1u, 2u, 7u, 100u})
    {
        RtosBoard rb;
        TickType_t before = 0;
        TickType_t after = 0;
        sim::Time startNs = 0;
        sim::Time endNs = 0;
        rb.task("sleeper", 2,
                [&]
                {
                    // Without this first delay, the measured wait could start partway through a
                    // tick.
                    vTaskDelay(1); // start right after a tick
                    before = xTaskGetTickCount();
                    startNs = rb.now();
                    vTaskDelay(delay);
                    after = xTaskGetTickCount();
                    endNs = rb.now();
                    sleepForever();
                });
        ASSERT_EQ(rb.runFor((delay + 20) * kTickNs), sim::Outcome::Deadline);
        // For example, with delay 7: before is 1 and after is 8.
        EXPECT_EQ(after - before, delay) << "delay " << delay;
        // The virtual time is the tick count's: 1/1024 s per tick.
        EXPECT_NEAR(static_cast<double>(endNs - startNs), static_cast<double>(delay * kTickNs),
                    kTickNs / 4.0)
            << "delay " << delay;
    }
}

TEST(FreeRtosKernel, ReadiedMoreUrgentTaskPreemptsAtOnce)
{
    RtosBoard rb;
    Log log;
    // volatile keeps the busy loop rereading the flag that the other task writes, instead of
    // reading it once.
    volatile bool urgentRan = false;
    TickType_t lowSawUrgentAt = 0;
    rb.task("urgent", 3,
            [&]
            {
                // The urgent task blocks for 5 ticks, which lets the less urgent busy task start
                // spinning.
                vTaskDelay(5);
                log.add("urgent");
                urgentRan = true;
                sleepForever();
            });
    rb.task("busy", 1,
            [&]
            {
                // Busy, never blocking: only preemption lets the urgent task in.
                while (!urgentRan)
                {
                    hw_spin_hint();
                }
                lowSawUrgentAt = xTaskGetTickCount();
                log.add("busy saw urgent");
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(20 * kTickNs), sim::Outcome::Deadline);
    ASSERT_EQ(log.names(), (std::vector<std::string>{"urgent", "busy saw urgent"}));
    // The urgent task runs in tick 5, the tick its delay ends, without waiting for the busy task
    // to block.
    EXPECT_EQ(log.events[0].tick, 5u);
    // Busy sees the flag in the same tick, so the switch back to it also happened within tick 5.
    EXPECT_EQ(lowSawUrgentAt, 5u);
}

// Two busy tasks of equal priority take turns at every tick; a less urgent
// ready task does not run while they are busy.
TEST(FreeRtosKernel, EqualPrioritiesTakeTurnsEachTick)
{
    RtosBoard rb;
    std::vector<std::pair<char, TickType_t>> slices; // task, tick at which its slice began
    Log log;
    // The inner lambda copies id because busy's parameter ends when busy returns. slices and log
    // stay captured by reference.
    auto busy = [&](char id)
    {
        return [&, id]
        {
            // The tasks spin until tick 12, so about 12 slices are recorded.
            while (xTaskGetTickCount() < 12)
            {
                // An entry is added only when the running task changes, so each entry marks the
                // start of a slice.
                if (slices.empty() || slices.back().first != id)
                {
                    slices.emplace_back(id, xTaskGetTickCount());
                }
                hw_spin_hint();
            }
            sleepForever();
        };
    };
    rb.task("A", 2, busy('A'));
    rb.task("B", 2, busy('B'));
    rb.task("low", 1,
            [&]
            {
                log.add("low");
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(20 * kTickNs), sim::Outcome::Deadline);

    ASSERT_GE(slices.size(), 10u);
    for (std::size_t i = 0; i < slices.size(); i++)
    {
        // Slice i belongs to A for even i and B for odd i, and starts at tick i: a switch happens
        // at each tick, beginning with A at tick 0.
        EXPECT_EQ(slices[i].first, i % 2 == 0 ? 'A' : 'B') << "slice " << i;
        EXPECT_EQ(slices[i].second, static_cast<TickType_t>(i)) << "slice " << i;
    }
    const Event *low = log.find("low");
    ASSERT_NE(low, nullptr);
    // low runs only once both busy tasks stop at tick 12.
    EXPECT_GE(low->tick, 12u);
}

// ---- Event groups ----------------------------------------------------------

struct WaitCase
{
    const char *name;
    EventBits_t waitFor;
    BaseType_t clearOnExit;
    BaseType_t waitForAll;
    std::vector<EventBits_t> sets; // set one after the other, a tick apart
    TickType_t timeout;
    EventBits_t expectedReturn;
    TickType_t expectedWakeTick; // ticks after the wait began
    EventBits_t expectedBitsAfter;
};

TEST(FreeRtosKernel, EventGroupWaitsForAnyOrAllAndClearsOnExit)
{
    // Worked case: "all, other bits do not help" sets 0x1 at tick 1, 0x4 at tick 2 and 0x2 at tick
    // 3. The waiter wakes at 3, returns 0x7 and clears nothing. "time-out reports the bits" never
    // sees 0x8, so after 5 ticks it returns 0x1 uncleared. "any, clears only the waited bits"
    // returns 0x6 and leaves 0x4.
    const std::vector<WaitCase> cases = {
        {"any, set one", 0x3, pdTRUE, pdFALSE, {0x2}, portMAX_DELAY, 0x2, 1, 0x0},
        {"any, no clear", 0x3, pdFALSE, pdFALSE, {0x2}, portMAX_DELAY, 0x2, 1, 0x2},
        {"any, clears only the waited bits",
         0x3,
         pdTRUE,
         pdFALSE,
         {0x6},
         portMAX_DELAY,
         0x6,
         1,
         0x4},
        {"all, needs both", 0x3, pdTRUE, pdTRUE, {0x1, 0x2}, portMAX_DELAY, 0x3, 2, 0x0},
        {"all, other bits do not help",
         0x3,
         pdFALSE,
         pdTRUE,
         {0x1, 0x4, 0x2},
         portMAX_DELAY,
         0x7,
         3,
         0x7},
        {"time-out reports the bits", 0x8, pdTRUE, pdFALSE, {0x1}, 5, 0x1, 5, 0x1},
    };
    for (const WaitCase &c : cases)
    {
        RtosBoard rb;
        EventGroupHandle_t group = nullptr;
        // Starts at a value that differs from every expected return, so a wait that never returned
        // is caught.
        EventBits_t returned = 0xFFFFFFFF;
        TickType_t waited = 0;
        EventBits_t after = 0;
        // The waiter is above the setter, so it creates the group and blocks before the setter's
        // first set. It also preempts the setter as soon as it is woken, so returned, waited and
        // after are read before the next set.
        rb.task("waiter", 3,
                [&]
                {
                    group = xEventGroupCreate();
                    const TickType_t start = xTaskGetTickCount();
                    returned = xEventGroupWaitBits(group, c.waitFor, c.clearOnExit, c.waitForAll,
                                                   c.timeout);
                    waited = xTaskGetTickCount() - start;
                    after = xEventGroupGetBits(group);
                    sleepForever();
                });
        rb.task("setter", 2,
                [&]
                {
                    for (EventBits_t bits : c.sets)
                    {
                        vTaskDelay(1);
                        xEventGroupSetBits(group, bits);
                    }
                    sleepForever();
                });
        ASSERT_EQ(rb.runFor(20 * kTickNs), sim::Outcome::Deadline) << c.name;
        EXPECT_EQ(returned, c.expectedReturn) << c.name;
        EXPECT_EQ(waited, c.expectedWakeTick) << c.name;
        EXPECT_EQ(after, c.expectedBitsAfter) << c.name;
    }
}

TEST(FreeRtosKernel, EventGroupBitsAlreadySetReturnAtOnce)
{
    RtosBoard rb;
    EventBits_t returned = 0;
    bool done = false;
    rb.task("t", 2,
            [&]
            {
                EventGroupHandle_t group = xEventGroupCreate();
                EXPECT_EQ(xEventGroupSetBits(group, 0x5), 0x5u); // nobody waits: the bits stay
                // The bit is already set, so the call returns without blocking. It returns the
                // bits as they were before clearing: 0x5.
                returned = xEventGroupWaitBits(group, 0x1, pdTRUE, pdFALSE, portMAX_DELAY);
                // Clear-on-exit removed only the waited bit 0x1, leaving 0x4.
                EXPECT_EQ(xEventGroupGetBits(group), 0x4u);
                done = true;
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(3 * kTickNs), sim::Outcome::Deadline);
    EXPECT_TRUE(done);
    EXPECT_EQ(returned, 0x5u);
}

// A set with interrupts masked readies the waiter, which runs only when the
// setter unmasks.
TEST(FreeRtosKernel, EventGroupSetWithInterruptsMaskedSwitchesAtTheUnmask)
{
    RtosBoard rb;
    Log log;
    EventGroupHandle_t group = nullptr;
    rb.task("waiter", 3,
            [&]
            {
                xEventGroupWaitBits(group, 0x1, pdTRUE, pdFALSE, portMAX_DELAY);
                log.add("waiter");
                sleepForever();
            });
    rb.task("setter", 2,
            [&]
            {
                __disable_irq();
                // The higher-priority waiter is readied here, and its clear-on-exit is applied
                // inside this call, so the call returns 0 although the waiter has not run yet.
                const EventBits_t left = xEventGroupSetBits(group, 0x1);
                log.add("set returned " + std::to_string(left));
                // The pending switch happens at this unmask, which is why "waiter" is logged
                // between the setter's two entries.
                __enable_irq();
                log.add("setter unmasked");
                sleepForever();
            });
    // The group is made in runFor's callback so that both tasks find it already created.
    ASSERT_EQ(rb.runFor(3 * kTickNs, [&] { group = xEventGroupCreate(); }), sim::Outcome::Deadline);
    EXPECT_EQ(log.names(),
              (std::vector<std::string>{"set returned 0", "waiter", "setter unmasked"}));
}

// An interrupt handler pends the set to the timer service task, which wakes
// the waiter in the same tick; with the service task suspended nothing
// happens until it runs again.
TEST(FreeRtosKernel, InterruptSetsEventBitsThroughTheTimerServiceTask)
{
    for (bool serviceSuspended : {false, true})
    {
        RtosBoard rb;
        Log log;
        EventGroupHandle_t group = nullptr;
        // The hook is reassigned on each pass, so it refers to this pass's log and group.
        rtos_test::hooks().onTestIrq = [&]
        {
            BaseType_t woken = pdFALSE;
            const BaseType_t queued =
                xTimerPendFunctionCallFromISR(vEventGroupSetBitsCallback, group, 0x1, &woken);
            log.add("isr queued " + std::to_string(queued) + " woken " + std::to_string(woken));
            // Asks for a switch at interrupt exit when woken shows that a more urgent task was
            // readied.
            portYIELD_FROM_ISR(woken);
        };
        rb.task("waiter", 3,
                [&]
                {
                    xEventGroupWaitBits(group, 0x1, pdTRUE, pdFALSE, portMAX_DELAY);
                    log.add("waiter");
                    sleepForever();
                });
        rb.task("control", 2,
                [&]
                {
                    if (serviceSuspended)
                    {
                        // With the service task suspended, the pended set waits in its queue until
                        // the resume at tick 30.
                        vTaskSuspend(xTimerGetTimerDaemonTaskHandle());
                        vTaskDelay(30);
                        log.add("resume service");
                        vTaskResume(xTimerGetTimerDaemonTaskHandle());
                    }
                    sleepForever();
                });
        // Mid-way through tick 10, away from the tick interrupt, so the expected wake tick is 10
        // without ambiguity.
        rb.testIrqAt(10 * kTickNs + kTickNs / 2);
        ASSERT_EQ(rb.runFor(40 * kTickNs, [&] { group = xEventGroupCreate(); }),
                  sim::Outcome::Deadline);

        if (!serviceSuspended)
        {
            // The service task is more urgent than the waiter: the interrupt
            // reports it woken.
            ASSERT_EQ(log.names(), (std::vector<std::string>{"isr queued 1 woken 1", "waiter"}));
            // Woken within the interrupt's own tick, 10.
            EXPECT_EQ(log.events[1].tick, 10u);
        }
        else
        {
            ASSERT_EQ(log.names(), (std::vector<std::string>{"isr queued 1 woken 0",
                                                             "resume service", "waiter"}));
            // The waiter runs at tick 30, right after the service task is resumed and handles the
            // queued set.
            EXPECT_EQ(log.events[2].tick, 30u);
        }
    }
}

TEST(FreeRtosKernel, ImmediateSetFromInterruptWakesWithoutTheServiceTask)
{
    RtosBoard rb;
    Log log;
    EventGroupHandle_t group = nullptr;
    rtos_test::hooks().onTestIrq = [&]
    {
        BaseType_t woken = pdFALSE;
        // Sets the bits inside the interrupt. The waiter's clear-on-exit leaves 0, and the waiter
        // is readied directly, so woken is 1 although the service task is suspended.
        const EventBits_t left = xEventGroupSetBitsImmediateFromISR(group, 0x1, &woken);
        log.add("isr left " + std::to_string(left) + " woken " + std::to_string(woken));
        portYIELD_FROM_ISR(woken);
    };
    rb.task("waiter", 3,
            [&]
            {
                xEventGroupWaitBits(group, 0x1, pdTRUE, pdFALSE, portMAX_DELAY);
                log.add("waiter");
                sleepForever();
            });
    rb.task("control", 2,
            [&]
            {
                // Rules out the service task as the route by which the waiter is woken.
                vTaskSuspend(xTimerGetTimerDaemonTaskHandle());
                sleepForever();
            });
    rb.testIrqAt(10 * kTickNs + kTickNs / 2);
    ASSERT_EQ(rb.runFor(20 * kTickNs, [&] { group = xEventGroupCreate(); }),
              sim::Outcome::Deadline);
    ASSERT_EQ(log.names(), (std::vector<std::string>{"isr left 0 woken 1", "waiter"}));
    EXPECT_EQ(log.events[1].tick, 10u);
}

// ---- Software timers -------------------------------------------------------

struct TimerFixture
{
    static void callback(TimerHandle_t timer)
    {
        // The timer ID carries the test's fired vector, and each expiry appends the current tick.
        auto *fired = static_cast<std::vector<TickType_t> *>(pvTimerGetTimerID(timer));
        fired->push_back(xTaskGetTickCount());
    }
};

// The shell's "WSF Timer": one-shot, 10 ticks, not started at creation. A
// period change starts it, counting from the change.
TEST(FreeRtosKernel, TimerPeriodChangeStartsTheTimer)
{
    RtosBoard rb;
    std::vector<TickType_t> fired;
    TimerHandle_t timer = nullptr;
    BaseType_t activeBefore = pdTRUE;
    BaseType_t activeAfterChange = pdFALSE;
    BaseType_t activeAfterExpiry = pdTRUE;
    rb.task("user", 3,
            [&]
            {
                // One-shot with period 10, created dormant.
                timer = xTimerCreate("WSF Timer", 10, pdFALSE, &fired, TimerFixture::callback);
                vTaskDelay(50);
                activeBefore = xTimerIsTimerActive(timer);
                // Sent at tick 50 with a new period of 30 and up to 100 ticks to wait for queue
                // room. It starts the dormant timer, which fires at 80.
                EXPECT_EQ(xTimerGenericCommand(timer, tmrCOMMAND_CHANGE_PERIOD, 30, nullptr, 100),
                          pdPASS);
                vTaskDelay(1);
                // Checked a tick later, after the service task has handled the command.
                activeAfterChange = xTimerIsTimerActive(timer);
                vTaskDelay(40);
                // At tick 91 the one-shot has expired and is inactive.
                activeAfterExpiry = xTimerIsTimerActive(timer);
                // Changed while running: the new period counts from the change.
                EXPECT_EQ(xTimerGenericCommand(timer, tmrCOMMAND_CHANGE_PERIOD, 30, nullptr, 100),
                          pdPASS); // at 91
                vTaskDelay(10);
                EXPECT_EQ(xTimerGenericCommand(timer, tmrCOMMAND_CHANGE_PERIOD, 5, nullptr, 100),
                          pdPASS); // at 101
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(200 * kTickNs), sim::Outcome::Deadline);
    ASSERT_NE(timer, nullptr);
    EXPECT_STREQ(pcTimerGetName(timer), "WSF Timer");
    EXPECT_EQ(activeBefore, pdFALSE);
    EXPECT_EQ(activeAfterChange, pdTRUE);
    EXPECT_EQ(activeAfterExpiry, pdFALSE);
    // Fires at 80 = 50 + 30. The change at 91 would fire at 121, but the change at 101 to period 5
    // replaces it and fires at 106.
    EXPECT_EQ(fired, (std::vector<TickType_t>{80, 106}));
}

TEST(FreeRtosKernel, AutoReloadTimerFiresEveryPeriodUntilStopped)
{
    RtosBoard rb;
    std::vector<TickType_t> fired;
    rb.task("user", 3,
            [&]
            {
                TimerHandle_t timer =
                    xTimerCreate("periodic", 7, pdTRUE, &fired, TimerFixture::callback);
                // Period 7 from tick 0 fires at 7, 14, 21 and 28. The stop at tick 30 prevents the
                // firing at 35.
                EXPECT_EQ(xTimerStart(timer, 0), pdPASS); // at tick 0
                vTaskDelay(30);
                EXPECT_EQ(xTimerStop(timer, 0), pdPASS);
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(60 * kTickNs), sim::Outcome::Deadline);
    // The firing at 35 must be absent: the stop at tick 30 ends the timer.
    EXPECT_EQ(fired, (std::vector<TickType_t>{7, 14, 21, 28}));
}

// A task that queues commands faster than the service task can take them
// waits for room; from an interrupt the command fails at once.
TEST(FreeRtosKernel, TimerCommandQueueFullBlocksTasksAndFailsInterrupts)
{
    RtosBoard rb;
    Log log;
    std::vector<TickType_t> fired;
    TimerHandle_t timer = nullptr;
    BaseType_t fromIsr = pdTRUE;
    rtos_test::hooks().onTestIrq = [&]
    {
        BaseType_t woken = pdFALSE;
        // Started from the interrupt at tick 2.5 while the queue is full. With no wait possible,
        // it fails at once.
        fromIsr = xTimerGenericCommand(timer, tmrCOMMAND_START_FROM_ISR, xTaskGetTickCountFromISR(),
                                       &woken, 0);
    };
    rb.task("user", 3,
            [&]
            {
                timer = xTimerCreate("t", 100, pdFALSE, &fired, TimerFixture::callback);
                // With the service task suspended nothing drains the queue, so the zero-wait loop
                // stops exactly at the queue's length.
                vTaskSuspend(xTimerGetTimerDaemonTaskHandle());
                unsigned queued = 0;
                while (xTimerGenericCommand(timer, tmrCOMMAND_STOP, 0, nullptr, 0) == pdPASS)
                {
                    queued++;
                }
                log.add("queued " + std::to_string(queued));
                vTaskDelay(5); // the interrupt comes now
                // Waits: the service task is resumed at tick 20 and makes room.
                const BaseType_t waited =
                    xTimerGenericCommand(timer, tmrCOMMAND_STOP, 0, nullptr, portMAX_DELAY);
                log.add("waited " + std::to_string(waited));
                sleepForever();
            });
    rb.task("resumer", 2,
            [&]
            {
                // Resumes the service task at tick 20, which makes room in the queue.
                vTaskDelay(20);
                vTaskResume(xTimerGetTimerDaemonTaskHandle());
                sleepForever();
            });
    rb.testIrqAt(2 * kTickNs + kTickNs / 2);
    ASSERT_EQ(rb.runFor(30 * kTickNs), sim::Outcome::Deadline);
    ASSERT_EQ(log.names(), (std::vector<std::string>{
                               "queued " + std::to_string(configTIMER_QUEUE_LENGTH), "waited 1"}));
    // The blocked command gets into the queue at tick 20, the moment room appears, and returns
    // pdPASS (1).
    EXPECT_EQ(log.events[1].tick, 20u);
    EXPECT_EQ(fromIsr, pdFAIL);
}

// ---- Tick-count wrap --------------------------------------------------------

TEST(FreeRtosKernel, DelaysAndTimersSpanTheTickCountWrap)
{
    // The tick count starts 0x10 ticks short of the wrap.
    RtosBoard rb(0xFFFFFFF0u);
    std::vector<TickType_t> fired;
    std::vector<std::pair<TickType_t, TickType_t>> delays; // before, after
    rb.task("delayer", 3,
            [&]
            {
                for (TickType_t d : {0x10u, 0x20u})
                {
                    const TickType_t before = xTaskGetTickCount();
                    vTaskDelay(d);
                    delays.emplace_back(before, xTaskGetTickCount());
                }
                sleepForever();
            });
    rb.task("timers", 2,
            [&]
            {
                TimerHandle_t timer =
                    xTimerCreate("wrap", 0x18, pdTRUE, &fired, TimerFixture::callback);
                vTaskDelay(8); // started at 0xFFFFFFF8
                xTimerStart(timer, 0);
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(0x50 * kTickNs), sim::Outcome::Deadline);
    ASSERT_EQ(delays.size(), 2u);
    // The first delay of 0x10 from 0xFFFFFFF0 ends at 0x0. The second delay of 0x20 ends at 0x20.
    EXPECT_EQ(delays[0].first, 0xFFFFFFF0u);
    EXPECT_EQ(delays[0].second, 0x0u); // lands exactly on the wrap
    EXPECT_EQ(delays[1].second, 0x20u);
    ASSERT_GE(fired.size(), 2u);
    // Started at 0xFFFFFFF8 with period 0x18, the timer fires at 0x10 after the wrap, then every
    // 0x18 ticks: 0x28.
    EXPECT_EQ(fired[0], 0x10u);
    EXPECT_EQ(fired[1], 0x28u);
}

// A tickless sleep that ended late steps past the next wake-up (here across
// the wrap of the tick count): the ticks beyond it are counted one by one
// when the scheduler resumes, so the delayed lists switch and the wake-up
// happens, and no tick is lost.
TEST(FreeRtosKernel, StepPastTheNextWakeUpCountsEveryTick)
{
    // The sleeper, at priority 3, blocks until 0xFFFFFFF0 + 0x10, which wraps to 0x0. The stepper
    // then runs at priority 2.
    RtosBoard rb(0xFFFFFFF0u);
    TickType_t sleeperWoke = 0;
    TickType_t afterStep = 0;
    TickType_t afterResume = 0;
    rb.task("sleeper", 3,
            [&]
            {
                vTaskDelay(0x10);
                sleeperWoke = xTaskGetTickCount();
                sleepForever();
            });
    rb.task("stepper", 2,
            [&]
            {
                // Scheduler suspended and interrupts masked around the step, so no tick interrupt
                // or task switch interleaves with it.
                vTaskSuspendAll();
                __disable_irq();
                // Asks for 0x30 ticks. Only 0xE are applied here (reaching 0xFFFFFFFE). The other
                // 0x22 are counted when the scheduler resumes, ending at 0xFFFFFFF0 + 0x30 = 0x20.
                vTaskStepTick(0x30);
                afterStep = xTaskGetTickCount();
                __enable_irq();
                (void)xTaskResumeAll();
                afterResume = xTaskGetTickCount();
                sleepForever();
            });
    // Half a tick of virtual time: no tick interrupt occurs, so every advance in the count comes
    // from the step.
    ASSERT_EQ(rb.runFor(kTickNs / 2), sim::Outcome::Deadline);
    EXPECT_EQ(afterStep, 0xFFFFFFFEu); // one short of the wrap, the next wake-up known
    EXPECT_EQ(afterResume, 0x20u);
    // The sleeper's wake-up at 0x0 was passed during the counting, and it runs once the stepper
    // suspends, when the count is 0x20.
    EXPECT_EQ(sleeperWoke, 0x20u);
}

// ---- Heap scheme 2 ----------------------------------------------------------

TEST(FreeRtosKernel, HeapExhaustionReachesTheHook)
{
    RtosBoard rb;
    std::vector<void *> blocks;
    size_t freeAtStart = 0;
    size_t freeAfterBlocks = 0;
    BaseType_t taskResult = pdPASS;
    // Non-null at first, so a null afterwards shows that xEventGroupCreate really returned
    // nullptr.
    EventGroupHandle_t group = reinterpret_cast<EventGroupHandle_t>(1);
    unsigned failuresAfterBlocks = 0;
    ASSERT_EQ(rb.board().runFor(
                  [&]
                  {
                      // The free size is read after one allocation has been made and freed. The
                      // check below expects it to be within 64 bytes of configTOTAL_HEAP_SIZE.
                      void *first = pvPortMalloc(8);
                      freeAtStart = xPortGetFreeHeapSize();
                      vPortFree(first);
                      void *p;
                      // Takes 1000-byte blocks until one fails. That failure is the first call to
                      // the hook.
                      while ((p = pvPortMalloc(1000)) != nullptr)
                      {
                          blocks.push_back(p);
                      }
                      failuresAfterBlocks = rtos_test::hooks().mallocFailures;
                      freeAfterBlocks = xPortGetFreeHeapSize();
                      // What is left is smaller than any of these.
                      taskResult = xTaskCreate([](void *) {}, "big", 1024, nullptr, 1, nullptr);
                      while (pvPortMalloc(64) != nullptr)
                      {
                      }
                      // The 64-byte loop above ended on a failure, so this creation fails too and
                      // returns nullptr.
                      group = xEventGroupCreate();
                  },
                  sim::kNsPerSec),
              sim::Outcome::Returned);
    // The whole heap went into the blocks, less a remainder too small for one.
    EXPECT_GE(blocks.size(), static_cast<size_t>(configTOTAL_HEAP_SIZE / 1024));
    EXPECT_LT(freeAfterBlocks, 1024u);
    EXPECT_EQ(failuresAfterBlocks, 1u);
    EXPECT_EQ(taskResult, errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY);
    EXPECT_EQ(group, nullptr);
    // At least four failures: the block loop, the task creation, the 64-byte loop and the event
    // group.
    EXPECT_GE(rtos_test::hooks().mallocFailures, 4u);
    EXPECT_GT(freeAtStart, static_cast<size_t>(configTOTAL_HEAP_SIZE) - 64);
}

TEST(FreeRtosKernel, HeapReusesTheBestFittingFreedBlock)
{
    RtosBoard rb;
    void *small = nullptr;
    void *large = nullptr;
    void *again = nullptr;
    void *bigAgain = nullptr;
    size_t freeBefore = 0;
    size_t freeAfter = 0;
    ASSERT_EQ(rb.board().runFor(
                  [&]
                  {
                      large = pvPortMalloc(256);
                      // The 16-byte blocks on each side keep the 64-byte block apart from its
                      // neighbours and from the free space after it.
                      void *keepApart = pvPortMalloc(16);
                      small = pvPortMalloc(64);
                      (void)pvPortMalloc(16);
                      freeBefore = xPortGetFreeHeapSize();
                      vPortFree(large);
                      vPortFree(small);
                      again = pvPortMalloc(60); // the 64-byte block, not the 256-byte one
                      bigAgain = pvPortMalloc(256);
                      freeAfter = xPortGetFreeHeapSize();
                      (void)keepApart;
                  },
                  sim::kNsPerSec),
              sim::Outcome::Returned);
    // The 60-byte request took the freed 64-byte block, the smallest one that fits, and left the
    // 256-byte block for the next request.
    EXPECT_EQ(again, small);
    EXPECT_EQ(bigAgain, large);
    // The same two blocks were taken again, so the free size is back where it was.
    EXPECT_EQ(freeAfter, freeBefore);
    EXPECT_EQ(rtos_test::hooks().mallocFailures, 0u);
}

TEST(FreeRtosKernel, ImagesAllocationFailureHookStopsTheImage)
{
    RtosBoard rb;
    // Makes the allocation-failure hook stop the board instead of returning.
    rtos_test::hooks().mallocFailureHalts = true;
    rb.task("greedy", 2,
            [&]
            {
                // Creates event groups until the heap runs out and the hook stops the board.
                for (;;)
                {
                    (void)xEventGroupCreate();
                }
            });
    EXPECT_EQ(rb.runFor(10 * kTickNs), sim::Outcome::Halted);
    EXPECT_EQ(rb.board().haltName(), "vApplicationMallocFailedHook");
}

TEST(FreeRtosKernel, DoubleFreeStops)
{
    RtosBoard rb;
    EXPECT_EQ(rb.board().runFor(
                  []
                  {
                      void *p = pvPortMalloc(32);
                      vPortFree(p);
                      // Freeing the same pointer a second time trips configASSERT and halts the
                      // board.
                      vPortFree(p);
                  },
                  sim::kNsPerSec),
              sim::Outcome::Halted);
    EXPECT_EQ(rb.board().haltName(), "FreeRTOS: configASSERT");
}

// ---- Stops ---------------------------------------------------------------------

TEST(FreeRtosKernel, TaskThatReturnsReachesTheExitTrap)
{
    RtosBoard rb;
    bool ran = false;
    // The task returns without suspending, which reaches the port's exit trap.
    rb.task("returns", 2, [&] { ran = true; });
    EXPECT_EQ(rb.runFor(10 * kTickNs), sim::Outcome::Halted);
    EXPECT_TRUE(ran);
    EXPECT_EQ(rb.board().haltName(), "FreeRTOS port: task function returned");
}

TEST(FreeRtosKernel, KernelCallFromInterruptAboveTheCeilingStops)
{
    RtosBoard rb;
    // The urgent interrupt is above the kernel's ceiling. Any kernel call from it halts the board.
    rtos_test::hooks().onUrgentIrq = []
    {
        BaseType_t woken = pdFALSE;
        (void)xTimerPendFunctionCallFromISR(vEventGroupSetBitsCallback, nullptr, 1, &woken);
    };
    rb.task("t", 2, [] { sleepForever(); });
    rb.urgentIrqAt(3 * kTickNs);
    EXPECT_EQ(rb.runFor(10 * kTickNs), sim::Outcome::Halted);
    EXPECT_EQ(rb.board().haltName(),
              "FreeRTOS port: kernel call from an interrupt above the ceiling");
}

TEST(FreeRtosKernel, KernelCriticalSectionFromInterruptStops)
{
    RtosBoard rb;
    rtos_test::hooks().onTestIrq = []
    {
        // A task-level critical section entered from an interrupt handler halts the board.
        taskENTER_CRITICAL();
        taskEXIT_CRITICAL();
    };
    rb.task("t", 2, [] { sleepForever(); });
    rb.testIrqAt(3 * kTickNs);
    EXPECT_EQ(rb.runFor(10 * kTickNs), sim::Outcome::Halted);
    EXPECT_EQ(rb.board().haltName(), "FreeRTOS port: critical section entered from an interrupt");
}

TEST(FreeRtosKernel, UnbalancedCriticalSectionExitStops)
{
    RtosBoard rb;
    // An exit while no critical section is open halts the board.
    rb.task("t", 2, [] { taskEXIT_CRITICAL(); });
    EXPECT_EQ(rb.runFor(10 * kTickNs), sim::Outcome::Halted);
    EXPECT_EQ(rb.board().haltName(), "FreeRTOS port: critical section exit without entry");
}

// Critical sections raise BASEPRI to the ceiling and nest: interrupts at the
// ceiling wait for the outermost exit, more urgent ones still run.
TEST(FreeRtosKernel, CriticalSectionsMaskUpToTheCeilingAndNest)
{
    RtosBoard rb;
    Log log;
    rtos_test::hooks().onTestIrq = [&] { log.add("ceiling irq"); };
    rtos_test::hooks().onUrgentIrq = [&] { log.add("urgent irq"); };
    rb.task("t", 2,
            [&]
            {
                // Both entries set BASEPRI to 0x80, and the second only nests.
                taskENTER_CRITICAL();
                taskENTER_CRITICAL();
                EXPECT_EQ(__get_BASEPRI(), 0x80u);
                // Both interrupts are pended inside the section. The urgent one runs at once,
                // before "inner exit", because it is above the ceiling. The ceiling one waits.
                NVIC_SetPendingIRQ(rtos_test::kTestIrq);
                NVIC_SetPendingIRQ(rtos_test::kUrgentIrq);
                log.add("inner exit");
                taskEXIT_CRITICAL();
                // The inner exit keeps the mask, because one section is still open.
                EXPECT_EQ(__get_BASEPRI(), 0x80u);
                log.add("outer exit");
                taskEXIT_CRITICAL();
                EXPECT_EQ(__get_BASEPRI(), 0u);
                log.add("after");
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(3 * kTickNs), sim::Outcome::Deadline);
    // The ceiling interrupt runs only at the outer exit, when BASEPRI returns to 0, and before the
    // task logs "after".
    EXPECT_EQ(log.names(), (std::vector<std::string>{"urgent irq", "inner exit", "outer exit",
                                                     "ceiling irq", "after"}));
}

// ---- Tickless idle -----------------------------------------------------------

// Only the idle task can run for 100 ticks: it sleeps through them in one
// stretch instead of taking 100 tick interrupts, and the delay still ends on
// its tick.
TEST(FreeRtosKernel, TicklessIdleSleepsThroughADelay)
{
    RtosBoard rb;
    TickType_t before = 0;
    TickType_t after = 0;
    std::size_t tickIrqsBefore = 0;
    std::size_t tickIrqsAfter = 0;
    // Counts entries into the tick timer's interrupt in the CPU's entry log.
    auto countTickIrqs = [&]
    {
        std::size_t n = 0;
        for (unsigned exc : rb.board().cpu().entryLog())
        {
            // Exception numbers for external interrupts start at CM4_EXC_IRQ0, so IRQ n is entered
            // as CM4_EXC_IRQ0 + n.
            n += exc == CM4_EXC_IRQ0 + rtos_test::kStimerIrq ? 1 : 0;
        }
        return n;
    };
    rb.task("sleeper", 2,
            [&]
            {
                vTaskDelay(1);
                before = xTaskGetTickCount();
                tickIrqsBefore = countTickIrqs();
                // Only the idle task can run during this delay.
                vTaskDelay(100);
                after = xTaskGetTickCount();
                tickIrqsAfter = countTickIrqs();
                sleepForever();
            });
    ASSERT_EQ(rb.runFor(110 * kTickNs), sim::Outcome::Deadline);
    EXPECT_EQ(after - before, 100u);
    // At most three tick interrupts over the 100-tick delay, instead of one per tick, while after
    // - before still comes to 100.
    EXPECT_LE(tickIrqsAfter - tickIrqsBefore, 3u);
    ASSERT_FALSE(rtos_test::hooks().sleeps.empty());
    // The first recorded sleep and wake-up each cover the whole 100 ticks.
    EXPECT_EQ(rtos_test::hooks().sleeps.front(), 100u);
    EXPECT_EQ(rtos_test::hooks().wakeups.front(), 100u);
}

// Every task waits without a time-out: the idle task sleeps as long as the
// port allows, and an interrupt ends the sleep with the tick count right.
TEST(FreeRtosKernel, InterruptEndsAnIndefiniteTicklessSleep)
{
    RtosBoard rb;
    EventGroupHandle_t group = nullptr;
    TickType_t wokeAt = 0;
    sim::Time wokeNs = 0;
    rtos_test::hooks().onTestIrq = [&]
    {
        BaseType_t woken = pdFALSE;
        // Wakes the waiter directly from the interrupt.
        xEventGroupSetBitsImmediateFromISR(group, 0x1, &woken);
        portYIELD_FROM_ISR(woken);
    };
    rb.task("waiter", 3,
            [&]
            {
                xEventGroupWaitBits(group, 0x1, pdTRUE, pdFALSE, portMAX_DELAY);
                wokeAt = xTaskGetTickCount();
                wokeNs = rb.now();
                sleepForever();
            });
    // A third of the way into tick 5000, so the waiter must see 5000 and not 5001.
    const sim::Time irqAt = 5000 * kTickNs + kTickNs / 3;
    rb.testIrqAt(irqAt);
    ASSERT_EQ(rb.runFor(6000 * kTickNs, [&] { group = xEventGroupCreate(); }),
              sim::Outcome::Deadline);
    ASSERT_FALSE(rtos_test::hooks().sleeps.empty());
    // With no task on a time-out, the first sleep is asked for the most ticks the port allows.
    EXPECT_EQ(rtos_test::hooks().sleeps.front(), xMaximumPossibleSuppressedTicks);
    EXPECT_EQ(wokeAt, 5000u);
    // The waiter runs within a tenth of a tick of the interrupt, not at the next tick boundary.
    EXPECT_LT(wokeNs - irqAt, kTickNs / 10);
}

} // namespace

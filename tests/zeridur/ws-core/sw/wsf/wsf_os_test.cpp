// Scheduler core: registration, posting, dispatch order, the critical
// section, and work addressed to ids without a handler. Builds for the host
// and for the emulated Cortex-M4F.
#include <gtest/gtest.h>

#include <cstring>

#include "cmsis_cm4.h"
#include "wsf_test_support.hpp"

using namespace wsftest;

namespace
{

// Fixture for the scheduler tests. SetUp resets everything and then builds the standard pools, so
// handler slots, masks, the call log and free counts start empty, and messages can be allocated.
// TearDown resets again, so no test's handlers or queued work reach the next test.
class WsfOs : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        resetAll();
        initStandardPools();
    }
    void TearDown() override { resetAll(); }

    // Registers n logged handlers in turn and asserts that each returned id equals its position
    // (the third call must return 2). A failed ASSERT returns only from this helper, and the
    // calling test carries on.
    static void registerHandlers(unsigned n)
    {
        for (unsigned i = 0; i < n; i++)
        {
            ASSERT_EQ(i, WsfOsSetNextHandler(loggedHandler(i)));
        }
    }

    // Sends a message that is only a header, with only the event byte set. Param and status are
    // zeroed, so the handler's record depends on the event alone. If the pools run dry, the ASSERT
    // stops this helper.
    static void sendMsg(wsfHandlerId_t id, uint8_t event)
    {
        auto *msg = static_cast<wsfMsgHdr_t *>(WsfMsgAlloc(sizeof(wsfMsgHdr_t)));
        ASSERT_NE(nullptr, msg);
        msg->event = event;
        msg->param = 0;
        msg->status = 0;
        WsfMsgSend(id, msg);
    }

    // Checks one entry of callLog: the slot that ran, the event mask it got, whether its message
    // was null, and that message's event byte. An index at or past callLog.count fails without the
    // entry being read.
    static void expectCall(unsigned index, unsigned slot, wsfEventMask_t event, bool nullMsg,
                           uint8_t msgEvent)
    {
        ASSERT_LT(index, callLog.count);
        const Call &c = callLog.calls[index];
        EXPECT_EQ(slot, c.slot) << "call " << index;
        EXPECT_EQ(event, c.event) << "call " << index;
        EXPECT_EQ(nullMsg, c.nullMsg) << "call " << index;
        EXPECT_EQ(msgEvent, c.msgEvent) << "call " << index;
    }
};

} // namespace

TEST_F(WsfOs, HandlerIdsAreSlotsInRegistrationOrderAndATenthIsRefused)
{
    registerHandlers(WSF_MAX_HANDLERS);
    // With every slot full, a further registration gets WSF_INVALID_TASK_ID and numHandler stays
    // at WSF_MAX_HANDLERS.
    EXPECT_EQ(WSF_INVALID_TASK_ID, WsfOsSetNextHandler(loggedHandler(0)));
    EXPECT_EQ(WSF_MAX_HANDLERS, wsfOs.task.numHandler);
    for (unsigned i = 0; i < WSF_MAX_HANDLERS; i++)
    {
        EXPECT_TRUE(wsfOs.task.handler[i] == loggedHandler(i)) << i;
    }
}

TEST_F(WsfOs, MessagesThenExpiredTimersThenHandlerEventsByAscendingId)
{
    registerHandlers(3);
    static wsfTimer_t timer;
    timer = wsfTimer_t{};
    timer.handlerId = 2;
    timer.msg.event = 0x5A;

    // Free count taken before the two sends, so the later comparison shows that the dispatcher
    // freed both messages after delivery.
    const unsigned freeBefore = countMsgs(sizeof(wsfMsgHdr_t));
    WsfSetEvent(2, 0x10);
    WsfSetEvent(0, 0x01);
    WsfSetEvent(0, 0x04);
    sendMsg(1, 0x31);
    sendMsg(2, 0x32);
    WsfTimerStartMs(&timer, 10);
    // One tick is enough to expire the 10 ms timer here; the restart test below shows 10 ms is a
    // single tick.
    WsfTimerUpdate(1);
    EXPECT_FALSE(wsfOsReadyToSleep());

    wsfOsDispatcher();

    // Expected order: queued messages in send order (slot 1, then 2), then the expired timer's
    // message to slot 2, then handler events by ascending id. Slot 0's two posts merge, 0x01 |
    // 0x04 = 0x05.
    ASSERT_EQ(5u, callLog.count);
    expectCall(0, 1, 0, false, 0x31);
    expectCall(1, 2, 0, false, 0x32);
    expectCall(2, 2, 0, false, 0x5A);
    EXPECT_TRUE(callLog.calls[2].msg == &timer.msg); // the timer's own message, not a copy
    expectCall(3, 0, 0x05, true, 0);
    expectCall(4, 2, 0x10, true, 0);

    EXPECT_TRUE(wsfOsReadyToSleep());
    EXPECT_EQ(freeBefore, countMsgs(sizeof(wsfMsgHdr_t))); // both messages freed
    EXPECT_FALSE(timer.isStarted);
    EXPECT_EQ(0x5A, timer.msg.event); // the embedded message is left alone
}

TEST_F(WsfOs, WorkPostedByHandlersIsDeliveredBeforeTheDispatcherReturns)
{
    registerHandlers(3);
    // Handler 1: on its first message queues another for itself (taken in
    // the same message step); on its event posts to a lower slot (next pass)
    // and a higher one (later in the same pass).
    onCall = [](unsigned slot, wsfEventMask_t event, wsfMsgHdr_t *pMsg)
    {
        if (slot == 1 && pMsg != nullptr && pMsg->event == 0x01)
        {
            auto *again = static_cast<wsfMsgHdr_t *>(WsfMsgAlloc(sizeof(wsfMsgHdr_t)));
            again->event = 0x02;
            WsfMsgSend(1, again);
        }
        if (slot == 1 && event == 0x40)
        {
            WsfSetEvent(0, 0x08);
            WsfSetEvent(2, 0x20);
        }
    };
    sendMsg(1, 0x01);
    WsfSetEvent(1, 0x40);

    wsfOsDispatcher();

    // Trace: the 0x01 message queues 0x02, which is taken in the same message step. The 0x40 event
    // then posts 0x20 to slot 2, reached later in this pass, and 0x08 to slot 0, reached only on
    // the next pass. So 0x20 comes before 0x08.
    ASSERT_EQ(5u, callLog.count);
    expectCall(0, 1, 0, false, 0x01);
    expectCall(1, 1, 0, false, 0x02);
    expectCall(2, 1, 0x40, true, 0);
    expectCall(3, 2, 0x20, true, 0);
    expectCall(4, 0, 0x08, true, 0);
    EXPECT_TRUE(wsfOsReadyToSleep());
}

TEST_F(WsfOs, ATimerRestartedByItsHandlerRunsAgainLater)
{
    registerHandlers(1);
    static wsfTimer_t poll;
    poll = wsfTimer_t{};
    poll.handlerId = 0;
    onCall = [](unsigned, wsfEventMask_t, wsfMsgHdr_t *pMsg)
    {
        if (pMsg == &poll.msg)
        {
            WsfTimerStartMs(&poll, 10);
        }
    };
    // 2 s does not expire after 199 ticks but does after the 200th, which fits a 10 ms tick: 2000
    // / 10 = 200.
    WsfTimerStartSec(&poll, 2);
    WsfTimerUpdate(199);
    wsfOsDispatcher();
    EXPECT_EQ(0u, callLog.count);

    WsfTimerUpdate(1);
    wsfOsDispatcher();
    EXPECT_EQ(1u, callLog.count);
    bool_t running = FALSE;
    // The handler restarted poll for 10 ms, which is one tick, so the next expiration is 1 and the
    // timer is running.
    EXPECT_EQ(1u, WsfTimerNextExpiration(&running));
    EXPECT_TRUE(running);

    WsfTimerUpdate(1);
    wsfOsDispatcher();
    EXPECT_EQ(2u, callLog.count);
}

TEST_F(WsfOs, SetEventWithNoBitsWakesTheDispatcherButDeliversNothing)
{
    registerHandlers(2);
    WsfSetEvent(1, 0);
    // Even with no handler bits, the task-level handler bit is set. The dispatcher wakes, finds
    // nothing in any handler mask and calls nothing.
    EXPECT_EQ(WSF_HANDLER_EVENT, wsfOs.task.taskEventMask);
    EXPECT_FALSE(wsfOsReadyToSleep());
    wsfOsDispatcher();
    EXPECT_EQ(0u, callLog.count);
    EXPECT_TRUE(wsfOsReadyToSleep());
}

TEST_F(WsfOs, TaskSetReadyWithNoBitsOnlyRunsTheWakeUpHook)
{
    // No handlers are registered and no bits are given; only the wake-up hook counts a call.
    WsfTaskSetReady(7, 0);
    EXPECT_EQ(0, wsfOs.task.taskEventMask);
    EXPECT_TRUE(wsfOsReadyToSleep());
    EXPECT_EQ(1u, hook.calls);
}

TEST_F(WsfOs, EveryPostingWakesAfterTheMasksAreSetAndOutsideTheCriticalSection)
{
    registerHandlers(2);
    static wsfTimer_t timer;
    timer = wsfTimer_t{};
    timer.handlerId = 1;

    struct Step
    {
        void (*post)();
        wsfTaskEvent_t bit;
    };
    // Each step is a different way of posting work, paired with the task bit it must set. The hook
    // records calls made inside the critical section or with interrupts masked, and the last task
    // mask it saw.
    static const Step steps[] = {
        {[] { WsfSetEvent(1, 0x02); }, WSF_HANDLER_EVENT},
        {[] { WsfTaskSetReady(0, WSF_TIMER_EVENT); }, WSF_TIMER_EVENT},
        {[] { WsfMsgSend(0, WsfMsgAlloc(4)); }, WSF_MSG_QUEUE_EVENT},
        {[]
         {
             // 20 ms is two ticks, so the update of 2 expires the timer and sets the timer bit.
             WsfTimerStartMs(&timer, 20);
             WsfTimerUpdate(2);
         },
         WSF_TIMER_EVENT},
        {[] { WsfTimerStartMs(&timer, 0); }, WSF_TIMER_EVENT},
    };
    for (const Step &s : steps)
    {
        hook = HookLog{};
        s.post();
        EXPECT_GE(hook.calls, 1u);
        EXPECT_EQ(0u, hook.callsInsideCs);
        EXPECT_EQ(0u, hook.callsMasked);
        EXPECT_EQ(s.bit, hook.lastTaskEvents & s.bit);
        EXPECT_FALSE(wsfOsReadyToSleep());
        wsfOsDispatcher();
        EXPECT_TRUE(wsfOsReadyToSleep());
    }
}

TEST_F(WsfOs, EventsForASlotWithoutAHandlerStayPending)
{
    registerHandlers(1);
    // A null handler still takes a slot (id 1). Its events stay in its mask, neither delivered nor
    // cleared, and the scheduler still reports ready to sleep.
    ASSERT_EQ(1, WsfOsSetNextHandler(nullptr));
    WsfSetEvent(1, 0x03);
    wsfOsDispatcher();
    EXPECT_EQ(0u, callLog.count);
    EXPECT_EQ(0x03, wsfOs.task.handlerEventMask[1]);
    EXPECT_TRUE(wsfOsReadyToSleep());
}

TEST_F(WsfOs, SetEventBeyondTheRegisteredHandlersIsIgnored)
{
    registerHandlers(3);
    // Snapshot of the whole scheduler state; each ignored post must leave every byte of it
    // unchanged.
    uint8_t before[sizeof(wsfOs)];
    std::memcpy(before, &wsfOs, sizeof(wsfOs));
    static const wsfHandlerId_t ids[] = {3, 8, 9, 15, 0x13, 0x1F, WSF_INVALID_TASK_ID};
    for (wsfHandlerId_t id : ids)
    {
        WsfSetEvent(id, 0xFF);
        EXPECT_EQ(0, std::memcmp(before, &wsfOs, sizeof(wsfOs))) << "id " << unsigned(id);
    }
    EXPECT_EQ(0u, hook.calls);
    EXPECT_TRUE(wsfOsReadyToSleep());

    // The task number in the high nibble is not part of the slot.
    WsfSetEvent(0x12, 0x01);
    // 0x12 reaches slot 2, since only the low nibble picks the slot.
    wsfOsDispatcher();
    ASSERT_EQ(1u, callLog.count);
    expectCall(0, 2, 0x01, true, 0);
}

TEST_F(WsfOs, MessagesForAnIdWithoutAHandlerAreFreedAndNotDispatched)
{
    registerHandlers(2);
    const unsigned freeBefore = countMsgs(8);

    static const wsfHandlerId_t ids[] = {2, 8, 9, 15, WSF_INVALID_TASK_ID};
    for (wsfHandlerId_t id : ids)
    {
        sendMsg(id, 0x77);
        // Messages for ids with no registered handler are freed at send time: the queue stays
        // empty and the free count is back to its starting value.
        EXPECT_TRUE(WsfQueueEmpty(WsfTaskMsgQueue(0))) << "id " << unsigned(id);
        EXPECT_EQ(freeBefore, countMsgs(8)) << "id " << unsigned(id);
    }

    // Queued past WsfMsgSend: the dispatcher frees it without a call.
    void *msg = WsfMsgAlloc(8);
    ASSERT_NE(nullptr, msg);
    // Enqueued directly with id 12, which has no handler, bypassing WsfMsgSend so that the
    // dispatcher's own discard path is what frees it.
    WsfMsgEnq(WsfTaskMsgQueue(0), 12, msg);
    WsfTaskSetReady(0, WSF_MSG_QUEUE_EVENT);
    wsfOsDispatcher();
    EXPECT_EQ(0u, callLog.count);
    EXPECT_EQ(freeBefore, countMsgs(8));
}

TEST_F(WsfOs, TimerForAnIdWithoutAHandlerIsTakenOffAndNotDispatched)
{
    registerHandlers(1);
    static wsfTimer_t timer;
    timer = wsfTimer_t{};
    timer.handlerId = 5;
    // No handler is registered at id 5. After expiry the dispatcher still takes the timer off, so
    // nothing reports running afterwards.
    WsfTimerStartMs(&timer, 10);
    WsfTimerUpdate(1);
    wsfOsDispatcher();
    EXPECT_EQ(0u, callLog.count);
    EXPECT_FALSE(timer.isStarted);
    bool_t running = TRUE;
    WsfTimerNextExpiration(&running);
    EXPECT_FALSE(running);
}

TEST_F(WsfOs, CriticalSectionNestsAndOnlyTheOutermostExitUnmasks)
{
    ASSERT_EQ(0u, __get_PRIMASK());
    WsfCsEnter();
    EXPECT_EQ(1u, __get_PRIMASK());
    WsfCsEnter();
    WsfTaskLock();
    // Two entries plus the task lock give a count of 3, so the lock and the critical section share
    // one nesting count.
    EXPECT_EQ(3, csNesting);
    WsfTaskUnlock();
    WsfCsExit();
    EXPECT_EQ(1u, __get_PRIMASK());
    EXPECT_EQ(1, csNesting);
    WsfCsExit();
    EXPECT_EQ(0u, __get_PRIMASK());
    EXPECT_EQ(0, csNesting);

    // An exit without an entry leaves the count at 0, not 255.
    WsfCsExit();
    EXPECT_EQ(0, csNesting);
    EXPECT_EQ(0u, __get_PRIMASK());
}

TEST_F(WsfOs, CriticalSectionLeavesInterruptsMaskedWhenTheCallerHadMaskedThem)
{
    // The bare-metal loop masks interrupts, programs its wake-up from the
    // timers (which take the task lock), then tests for work and sleeps.
    // Unmasking on the way out of the lock would let a posting slip in
    // between the test and the sleep.
    __disable_irq();
    bool_t running;
    WsfTimerNextExpiration(&running);
    // The timer call takes the task lock (per the test's comment) and must not unmask on its way
    // out, because the caller had masked first.
    EXPECT_EQ(1u, __get_PRIMASK());
    WsfCsEnter();
    WsfCsExit();
    EXPECT_EQ(1u, __get_PRIMASK());
    __enable_irq();
}

TEST_F(WsfOs, ReadyToSleepFollowsTheTaskBitsOnly)
{
    registerHandlers(1);
    EXPECT_TRUE(wsfOsReadyToSleep());
    // The loop includes 0x80 alongside the named bits; any task bit keeps the scheduler awake
    // until a dispatch clears it, with no handler called.
    static const wsfTaskEvent_t bits[] = {WSF_MSG_QUEUE_EVENT, WSF_TIMER_EVENT, WSF_HANDLER_EVENT,
                                          0x80};
    for (wsfTaskEvent_t bit : bits)
    {
        WsfTaskSetReady(0, bit);
        EXPECT_FALSE(wsfOsReadyToSleep()) << bit;
        wsfOsDispatcher();
        EXPECT_TRUE(wsfOsReadyToSleep()) << bit;
    }
    EXPECT_EQ(0u, callLog.count);
}

// The bare-metal shell on its board's counter/timer model: the time base and
// wake-up set-up, the scheduler-time arithmetic across the 16-bit wrap, the
// wake-up programmed from the next timer, the loop sleeping until timers are
// due, and the button polling acting on releases. Built once per board.
#include <gtest/gtest.h>

#include <vector>

#include "app_ui.h"
#include "shell_fixture.hpp"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace shelltest
{
namespace
{

constexpr uint32_t kEnable = 1u;

// Ticks of the soonest running timer.
wsfTimerTicks_t nextExpiry()
{
    bool_t running = FALSE;
    return WsfTimerNextExpiration(&running);
}

TEST_F(ShellTest, SchedulerTimerInitRunsTheTimeBaseAndReadiesTheWakeUp)
{
    firmware([] { scheduler_timer_init(); });
    const uint32_t control = evb.chip().ctimer().control(0);
    EXPECT_EQ(control & 0xFFFFu, MV_SHELL_WAKEUP_CONFIG) << "segment A configured, not started";
    EXPECT_EQ(control >> 16, kTimeBaseWord | kEnable) << "segment B running";
    EXPECT_EQ(evb.chip().ctimer().interruptEnable(), MV_SHELL_WAKEUP_INTERRUPT);
    advanceCounts(100);
    EXPECT_EQ(timeBase(), 100u) << "512 Hz";
}

TEST_F(ShellTest, WholeTicksGoToTheTimersAndTheCountsLeftOverCarry)
{
    struct Case
    {
        const char *what;
        uint32_t last, now;
        uint32_t ticks, lastAfter;
    };
    const Case cases[] = {
        // 26 counts across the wrap: 5 ticks, the 26th count kept.
        {"across the wrap", 0xFFF0, 0x000A, 5, 0x0009},
        {"four counts are no tick", 0x0100, 0x0104, 0, 0x0100},
        {"the fifth count makes one", 0x0100, 0x0105, 1, 0x0105},
        {"nine counts: one tick, four carried", 0x0100, 0x0109, 1, 0x0105},
        {"no time", 0x0200, 0x0200, 0, 0x0200},
        {"all but one count of a wrap", 0x0001, 0x0000, 13107, 0x0000},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::resetFirmwareState();
        timeBaseAt(c.now);
        ASSERT_EQ(timeBase(), c.now);
        constexpr wsfTimerTicks_t kLong = 20000;
        wsfTimer_t probe{};
        uint32_t lastAfter = 0;
        wsfTimerTicks_t left = 0;
        firmware(
            [&]
            {
                WsfTimerStartMs(&probe, kLong * WSF_MS_PER_TICK);
                g_ui32LastTime = c.last;
                update_scheduler_timers();
                lastAfter = g_ui32LastTime;
                left = nextExpiry();
                WsfTimerStop(&probe);
            });
        EXPECT_EQ(kLong - left, c.ticks);
        EXPECT_EQ(lastAfter, c.lastAfter);
    }
}

// Updates seven counts apart: every pass hands over one tick and leaves two
// counts, which later passes must still count, or the timers fall behind
// (10 ticks in 70 counts instead of 14).
TEST_F(ShellTest, TimersDoNotFallBehindWhenUpdatesComeBetweenTicks)
{
    timeBaseAt(0);
    wsfTimer_t probe{};
    firmware(
        [&]
        {
            g_ui32LastTime = 0;
            WsfTimerStartMs(&probe, 1000 * WSF_MS_PER_TICK);
        });
    for (int pass = 0; pass < 10; pass++)
    {
        advanceCounts(7);
        firmware([] { update_scheduler_timers(); });
    }
    ASSERT_EQ(timeBase(), 70u);
    wsfTimerTicks_t left = 0;
    uint32_t last = 0;
    firmware(
        [&]
        {
            left = nextExpiry();
            last = g_ui32LastTime;
        });
    EXPECT_EQ(1000u - left, 14u);
    EXPECT_EQ(last, 70u);
}

TEST_F(ShellTest, TheWakeUpIsTheNextExpiryOrTheIdleWait)
{
    struct Case
    {
        const char *what;
        wsfTimerTicks_t ticks; // 0: no timer
        uint32_t counts;
    };
    const Case cases[] = {
        {"no timer running", 0, 0x8000},
        {"next expiry 3 ticks", 3, 15},
        {"the longest wait segment A holds", 13107, 0xFFFF},
        // 65540 counts: cut to 16 bits this would be a wake-up after 4.
        {"one tick longer is not cut to its low bits", 13108, 0x8000},
        {"a 900 s timer", 90000, 0x8000},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        testsupport::resetFirmwareState();
        wsfTimer_t timer{};
        firmware(
            [&]
            {
                scheduler_timer_init();
                if (c.ticks != 0)
                {
                    WsfTimerStartMs(&timer, c.ticks * WSF_MS_PER_TICK);
                }
                set_next_wakeup();
                WsfTimerStop(&timer);
            });
        EXPECT_EQ(evb.chip().ctimer().compareA(0) & 0xFFFFu, c.counts);
        EXPECT_EQ(evb.chip().ctimer().control(0) & 0xFFFFu, MV_SHELL_WAKEUP_CONFIG | kEnable)
            << "segment A started";
    }
}

// The loop sleeps until the segment A wake-up, whose interrupt only ends the
// sleep; timers expire on time, and a timer longer than the wake-up can hold
// is reached through idle wake-ups. Both orders of masking and programming
// the wake-up.
class ShellLoop : public ShellTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ShellLoop, SleepsUntilTimersAreDue)
{
    static bool maskFirst;
    maskFirst = GetParam();
    struct Fired
    {
        uint8_t event;
        sim::Time at;
    };
    static std::vector<Fired> fired;
    fired.clear();
    static sim::Board *pBoard;
    pBoard = &board;
    static wsfTimer_t shortTimer, longTimer;
    shortTimer = wsfTimer_t{};
    longTimer = wsfTimer_t{};

    firmwareUntil(
        []
        {
            scheduler_timer_init();
            const wsfHandlerId_t id = WsfOsSetNextHandler(
                [](wsfEventMask_t, wsfMsgHdr_t *pMsg) {
                    fired.push_back({pMsg->event, pBoard->clock().now()});
                });
            shortTimer.handlerId = id;
            shortTimer.msg.event = 0xA0;
            longTimer.handlerId = id;
            longTimer.msg.event = 0xA1;
            WsfTimerStartSec(&shortTimer, 3);
            WsfTimerStartSec(&longTimer, 900);
            mv_shell_loop(maskFirst);
        },
        900 * sim::kNsPerSec);

    ASSERT_EQ(fired.size(), 2u);
    // Ticks are 5/512 s: 300 and 90000 of them.
    const sim::Time shortDue = 300 * kTickNs, longDue = 90000 * kTickNs;
    EXPECT_EQ(fired[0].event, 0xA0);
    EXPECT_GE(fired[0].at, shortDue);
    EXPECT_LT(fired[0].at, shortDue + kTickNs);
    EXPECT_EQ(fired[1].event, 0xA1);
    EXPECT_GE(fired[1].at, longDue);
    EXPECT_LT(fired[1].at, longDue + kTickNs);
    // Asleep in between: the short timer, then 64 s idle waits.
    EXPECT_GE(board.cpu().wfiCount(), 14u);
    EXPECT_LE(board.cpu().wfiCount(), 20u);
}

INSTANTIATE_TEST_SUITE_P(MaskingOrder, ShellLoop, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info)
                         { return info.param ? "MaskedBeforeTheWakeUp" : "MaskedAfterTheWakeUp"; });

// Buttons 0 and 1 carry a code, button 2 only a text.
const mv_shell_button_action_t kActions[3] = {
    {"Button zero\n", APP_UI_BTN_1_SHORT},
    {nullptr, APP_UI_BTN_2_SHORT},
    {"Button two\n", APP_UI_BTN_NONE},
};

struct Code
{
    uint8_t code;
    sim::Time at;
};
std::vector<Code> g_codes;
sim::Board *g_pBoard;

void recordCode(uint8_t code)
{
    g_codes.push_back({code, g_pBoard->clock().now()});
}

TEST_F(ShellTest, AHeldButtonActsOnlyWhenReleased)
{
    g_codes.clear();
    g_pBoard = &board;
    constexpr sim::Time kSec = sim::kNsPerSec, kMs = sim::kNsPerMs;
    board.clock().schedule(2500 * kMs, [this] { evb.setButton(0, true); });
    board.clock().schedule(6 * kSec, [this] { evb.setButton(0, false); });
    board.clock().schedule(7 * kSec, [this] { evb.setButton(1, true); });
    board.clock().schedule(7200 * kMs, [this] { evb.setButton(1, false); });
    board.clock().schedule(8 * kSec, [this] { evb.setButton(2, true); });
    board.clock().schedule(8100 * kMs, [this] { evb.setButton(2, false); });

    firmwareUntil(
        []
        {
            scheduler_timer_init();
            ButtonHandlerId = WsfOsSetNextHandler(button_handler);
            AppUiBtnRegister(recordCode);
            mv_shell_buttons_set(kActions);
            setup_buttons();
            mv_shell_loop(false);
        },
        5900 * kMs);
    EXPECT_TRUE(g_codes.empty()) << "held for 3.4 s";
    EXPECT_EQ(text(), "");

    resumeUntil(9 * kSec);
    ASSERT_EQ(g_codes.size(), 2u);
    EXPECT_EQ(g_codes[0].code, APP_UI_BTN_1_SHORT);
    EXPECT_GT(g_codes[0].at, 6 * kSec);
    EXPECT_LT(g_codes[0].at, 6 * kSec + 100 * kMs) << "seen on a poll after the debounce";
    EXPECT_EQ(g_codes[1].code, APP_UI_BTN_2_SHORT);
    EXPECT_GT(g_codes[1].at, 7200 * kMs);
    EXPECT_EQ(text(), "Button zero\nButton two\n");
}

struct Press
{
    uint32_t button;
    sim::Time at;
};
std::vector<Press> g_presses;

void recordPress(uint32_t button)
{
    g_presses.push_back({button, g_pBoard->clock().now()});
}

TEST_F(ShellTest, APressFunctionActsOnThePressOnceAndTheReleaseActionsStillRun)
{
    g_codes.clear();
    g_presses.clear();
    g_pBoard = &board;
    constexpr sim::Time kSec = sim::kNsPerSec, kMs = sim::kNsPerMs;
    board.clock().schedule(2500 * kMs, [this] { evb.setButton(2, true); });
    board.clock().schedule(5 * kSec, [this] { evb.setButton(2, false); });
    board.clock().schedule(6 * kSec, [this] { evb.setButton(0, true); });
    board.clock().schedule(6100 * kMs, [this] { evb.setButton(0, false); });

    firmwareUntil(
        []
        {
            scheduler_timer_init();
            ButtonHandlerId = WsfOsSetNextHandler(button_handler);
            AppUiBtnRegister(recordCode);
            mv_shell_buttons_set(kActions);
            mv_shell_buttons_on_press(recordPress);
            setup_buttons();
            mv_shell_loop(false);
        },
        4900 * kMs);
    // Held for 2.4 s: one press, seen on a poll after the debounce.
    ASSERT_EQ(g_presses.size(), 1u);
    EXPECT_EQ(g_presses[0].button, 2u);
    EXPECT_GT(g_presses[0].at, 2500 * kMs);
    EXPECT_LT(g_presses[0].at, 2600 * kMs);
    EXPECT_EQ(text(), "");

    resumeUntil(7 * kSec);
    ASSERT_EQ(g_presses.size(), 2u);
    EXPECT_EQ(g_presses[1].button, 0u);
    EXPECT_LT(g_presses[1].at, 6100 * kMs) << "before the release";
    // The release actions are the table's, as without a press function.
    ASSERT_EQ(g_codes.size(), 1u);
    EXPECT_EQ(g_codes[0].code, APP_UI_BTN_1_SHORT);
    EXPECT_GT(g_codes[0].at, 6100 * kMs);
    EXPECT_EQ(text(), "Button two\nButton zero\n");
}

} // namespace
} // namespace shelltest

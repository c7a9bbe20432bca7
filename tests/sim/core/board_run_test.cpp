// Running firmware on its fibre: deadlines, resumption, named stops, sleep
// with nothing to wake it, and a C image woken by a timer model end to end.
#include <gtest/gtest.h>

#include "cmsis_cm4.h"
#include "periodic_timer_model.hpp"
#include "wfi_timer_image.h"
#include "sim/board.hpp"

// hw_endless_loop ends the run as Halted under the given name, so the line after it never runs,
// and resume does not restart a halted board.
TEST(BoardRun, EndlessLoopEndsTheRunWithItsName)
{
    sim::Board board;
    bool after = false;
    const auto o = board.runFor(
        [&] {
            hw_endless_loop("mv_default_isr");
            after = true;
        },
        sim::kNsPerSec);
    EXPECT_EQ(o, sim::Outcome::Halted);
    EXPECT_EQ(board.haltName(), "mv_default_isr");
    EXPECT_FALSE(after);
    EXPECT_EQ(board.resume(2 * sim::kNsPerSec), sim::Outcome::Halted); // stays halted
    EXPECT_FALSE(after);
}

TEST(BoardRun, SpinningWithoutEventsRunsToTheDeadlineAndResumes)
{
    sim::Board board;
    // volatile so each pass rereads the flag, which the test sets from outside between the run and
    // the resume.
    volatile bool flag = false;
    const auto o = board.runFor(
        [&] {
            while (!flag)
            {
                hw_spin_hint();
            }
        },
        5 * sim::kNsPerMs);
    // Nothing is scheduled, so virtual time runs exactly to the 5 ms deadline.
    EXPECT_EQ(o, sim::Outcome::Deadline);
    EXPECT_EQ(board.clock().now(), 5 * sim::kNsPerMs);
    flag = true;
    // resume continues the same loop, which now sees the flag and returns before the 6 ms
    // deadline.
    EXPECT_EQ(board.resume(6 * sim::kNsPerMs), sim::Outcome::Returned);
}

TEST(BoardRun, SpinHintLetsAnInterruptSetTheAwaitedFlag)
{
    // Static because the handler is a captureless lambda converted to hw_vector_t and cannot
    // capture a local.
    static volatile bool s_flag;
    s_flag = false;
    // Sixteen system slots come first, so entry 16 is the handler for IRQ0.
    static const hw_vector_t vectors[17] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, [] {
                                                s_flag = true;
                                                // Lowers the line the clock event raised; a line
                                                // left high would pend IRQ0 again after return.
                                                sim::Board::current()->cpu().setIrqLine(0, false);
                                            }};
    sim::Board board;
    board.clock().schedule(3 * sim::kNsPerMs, [&] { board.cpu().setIrqLine(0, true); });
    const auto o = board.runFor(
        [] {
            hw_write32(CM4_SCB_VTOR, hw_vector_table_address(vectors, 17));
            NVIC_EnableIRQ(0);
            while (!s_flag)
            {
                hw_spin_hint();
            }
        },
        sim::kNsPerSec);
    EXPECT_EQ(o, sim::Outcome::Returned);
    // The flag is set by the 3 ms event, and these bounds show the spin stops within 1 ms of it
    // instead of running to the deadline.
    EXPECT_GE(board.clock().now(), 3 * sim::kNsPerMs);
    EXPECT_LT(board.clock().now(), 4 * sim::kNsPerMs);
}

TEST(BoardRun, WfiWithPrimaskWakesWithoutTakingTheInterrupt)
{
    static unsigned s_entries;
    s_entries = 0;
    static const hw_vector_t vectors[17] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, [] {
                                                s_entries++;
                                                sim::Board::current()->cpu().setIrqLine(0, false);
                                            }};
    sim::Board board;
    board.clock().schedule(2 * sim::kNsPerMs, [&] { board.cpu().setIrqLine(0, true); });
    // Starts at 99 so a WFI that never returned would show as a wrong count.
    unsigned entriesAfterWfi = 99;
    sim::Time wokeAt = 0;
    const auto o = board.runFor(
        [&] {
            hw_write32(CM4_SCB_VTOR, hw_vector_table_address(vectors, 17));
            NVIC_EnableIRQ(0);
            // With PRIMASK set, the pending enabled interrupt wakes WFI but is not entered until
            // __enable_irq.
            __disable_irq();
            __WFI();
            wokeAt = board.clock().now();
            entriesAfterWfi = s_entries;
            __enable_irq();
        },
        sim::kNsPerSec);
    EXPECT_EQ(o, sim::Outcome::Returned);
    // Wakes at exactly the event time.
    EXPECT_EQ(wokeAt, 2 * sim::kNsPerMs);
    EXPECT_EQ(entriesAfterWfi, 0u); // woke, but did not enter
    EXPECT_EQ(s_entries, 1u);       // taken on unmask
}

TEST(BoardRun, WfiWithNothingToWakeItEndsTheRunAndCanBeResumed)
{
    sim::Board board;
    bool woke = false;
    const auto o = board.runFor(
        [&] {
            // IRQ1 is enabled but nothing raises it and no vector table is set, so the run ends as
            // SleptForever.
            __disable_irq();
            NVIC_EnableIRQ(1);
            __WFI();
            woke = true;
        },
        sim::kNsPerSec);
    EXPECT_EQ(o, sim::Outcome::SleptForever);
    EXPECT_FALSE(woke);
    // A runner can then give the world something to do, and go on.
    board.clock().scheduleIn(sim::kNsPerMs, [&] { board.cpu().pendIrq(1); });
    EXPECT_EQ(board.resume(sim::kNsPerSec), sim::Outcome::Returned);
    EXPECT_TRUE(woke);
}

TEST(BoardRun, DebugStopReturnsWhenResumed)
{
    sim::Board board;
    int stage = 0;
    auto o = board.runFor(
        [&] {
            stage = 1;
            // Stops the run under this name; resume continues right after the call.
            hw_debug_stop("WsfAssert");
            stage = 2;
        },
        sim::kNsPerSec);
    EXPECT_EQ(o, sim::Outcome::DebugStop);
    EXPECT_EQ(board.haltName(), "WsfAssert");
    EXPECT_EQ(stage, 1);
    o = board.resume(sim::kNsPerSec);
    EXPECT_EQ(o, sim::Outcome::Returned);
    EXPECT_EQ(stage, 2);
}

TEST(BoardRun, SystemResetRequestEndsTheRun)
{
    sim::Board board;
    const auto o = board.runFor(
        [] { hw_write32(CM4_SCB_AIRCR, CM4_AIRCR_VECTKEY | CM4_AIRCR_SYSRESETREQ); }, sim::kNsPerSec);
    EXPECT_EQ(o, sim::Outcome::Reset);
}

TEST(BoardRun, ImageSleepsAndIsWokenByItsTimer)
{
    sim::Board board;
    // The timer model raises WFI_TIMER_IRQ and is mapped as a 16-byte register block at
    // WFI_TIMER_BASE.
    sim::PeriodicTimerModel timer(board, WFI_TIMER_IRQ);
    board.bus().map(WFI_TIMER_BASE, 0x10, timer);
    uint32_t wakeups = 0;
    const auto o = board.runFor([&] { wakeups = wfi_timer_image_main(); }, sim::kNsPerSec);
    ASSERT_EQ(o, sim::Outcome::Returned);
    EXPECT_EQ(wakeups, WFI_TIMER_WAKEUPS);
    EXPECT_EQ(timer.expiries(), WFI_TIMER_WAKEUPS);
    // At least one WFI per wake-up.
    EXPECT_GE(board.cpu().wfiCount(), WFI_TIMER_WAKEUPS);
    // Each wake-up comes right after a 5 ms period, not from a busy loop.
    EXPECT_GE(board.clock().now(), WFI_TIMER_WAKEUPS * WFI_TIMER_PERIOD_US * sim::kNsPerUs);
    // The upper bound leaves 100 us for code and access time beyond the sleeping periods.
    EXPECT_LT(board.clock().now(), WFI_TIMER_WAKEUPS * WFI_TIMER_PERIOD_US * sim::kNsPerUs + 100 * sim::kNsPerUs);
    const std::string &text = board.console().text();
    // rfind starting at position 0 can only match at the start, so this checks that the console
    // text begins with this line.
    EXPECT_EQ(text.rfind("image: timer every 5000 us, sleeping in WFI\n", 0), 0u);
    EXPECT_NE(text.find("image: woken by the timer interrupt (3) at cycle "), std::string::npos);
    const std::string done = "image: done\n";
    ASSERT_GE(text.size(), done.size());
    // The output must end with the done line.
    EXPECT_EQ(text.substr(text.size() - done.size()), done);
}

TEST(BoardRun, RunsAreDeterministic)
{
    // Each call builds a fresh board and timer and returns the console text with the final virtual
    // time; equal pairs mean two runs gave identical output ending at the same instant.
    auto once = [] {
        sim::Board board;
        sim::PeriodicTimerModel timer(board, WFI_TIMER_IRQ);
        board.bus().map(WFI_TIMER_BASE, 0x10, timer);
        board.runFor([] { wfi_timer_image_main(); }, sim::kNsPerSec);
        return std::make_pair(board.console().text(), board.clock().now());
    };
    EXPECT_EQ(once(), once());
}

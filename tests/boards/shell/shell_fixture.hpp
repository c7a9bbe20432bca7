// The shell's tests on a virtual board (the board of shell_test_board.hpp):
// the firmware runs on the board with a vector table holding the shell's
// interrupt handlers, its prints are captured, and the counter/timer model
// counts the 512 Hz clock in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "firmware_state.hpp"
#include "hw/hw_reg.h"
#include "mv_hal_ctimer.h"
#include "mv_util_stdio.h"
#include "shell_test_board.hpp"
#include "sim/board.hpp"

namespace shelltest
{

// One 512 Hz count.
constexpr sim::Time kCountNs = 1'953'125;
// One scheduler tick: five counts.
constexpr sim::Time kTickNs = 5 * kCountNs;

class ShellTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testsupport::resetFirmwareState();
        text().clear();
        std::fill(std::begin(table_), std::end(table_), &unexpectedInterrupt);
        bindShellVectors(table_);
    }

    // Runs fn as firmware (vectors and print capture installed first) and
    // expects it to return.
    void firmware(const std::function<void()> &fn)
    {
        const sim::Outcome o = board.runFor(
            [&]
            {
                install();
                fn();
            },
            100 * sim::kNsPerMs);
        ASSERT_EQ(o, sim::Outcome::Returned) << sim::outcomeName(o) << " " << board.haltName();
    }

    // Runs fn (which never returns: it ends in the loop) until `deadline`.
    void firmwareUntil(const std::function<void()> &fn, sim::Time deadline)
    {
        const sim::Outcome o = board.run(
            [&]
            {
                install();
                fn();
            },
            deadline);
        ASSERT_EQ(o, sim::Outcome::Deadline) << sim::outcomeName(o) << " " << board.haltName();
    }

    void resumeUntil(sim::Time deadline)
    {
        const sim::Outcome o = board.resume(deadline);
        ASSERT_EQ(o, sim::Outcome::Deadline) << sim::outcomeName(o) << " " << board.haltName();
    }

    // The time base restarted and left to count to `count`.
    void timeBaseAt(uint32_t count)
    {
        firmware([] { scheduler_timer_init(); });
        advanceCounts(count);
    }

    // Virtual time to half a count past the `counts`-th clock edge from now.
    void advanceCounts(uint32_t counts)
    {
        if (counts == 0)
        {
            return;
        }
        const sim::Time now = board.clock().now();
        const sim::Time nextEdge = (now / kCountNs + 1) * kCountNs;
        board.clock().advanceTo(nextEdge + (counts - 1) * kCountNs + kCountNs / 2);
    }

    uint32_t timeBase()
    {
        uint32_t count = 0;
        firmware([&] { count = mv_hal_ctimer_read(0, MV_HAL_CTIMER_SEGMENT_B); });
        return count;
    }

    static std::string &text()
    {
        static std::string captured;
        return captured;
    }

    sim::Board board;
    Evb evb{board};

  private:
    static void capture(char *pcString) { text() += pcString; }
    static void unexpectedInterrupt() { hw_endless_loop("unexpected interrupt"); }

    void install()
    {
        hw_write32(CM4_SCB_VTOR, hw_vector_table_address(table_, kVectorCount));
        mv_util_stdio_printf_init(capture);
    }

    static constexpr unsigned kVectorCount = 64;
    hw_vector_t table_[kVectorCount];
};

} // namespace shelltest

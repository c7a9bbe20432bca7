// The library's own assertion sink (this test image does not replace it).
#include <gtest/gtest.h>

#include "mv_hal_debug.h"
#include "mv_hal_gpio.h"
#include "sim/board.hpp"
#include "sim/orvane2/chip.hpp"

namespace
{

// Slot 64 is past the last GPIO slot, so the range check fails. No sink is replaced here, so the
// library's default sink runs, and the board halts in the loop named mv_hal_debug_error within one
// simulated millisecond.
TEST(Orvane2DebugDefault, FailedCheckStopsInTheNamedLoop)
{
    sim::Board board;
    sim::orvane2::Chip chip(board);
    EXPECT_EQ(board.runFor([] { mv_hal_gpio_int_register(64, nullptr); }, sim::kNsPerMs),
              sim::Outcome::Halted);
    EXPECT_EQ(board.haltName(), "mv_hal_debug_error");
}

// The default sink is called directly with a null message and still halts in the same named loop,
// so it must not read the message text.
TEST(Orvane2DebugDefault, NullMessageIsAccepted)
{
    sim::Board board;
    EXPECT_EQ(board.runFor([] { mv_hal_debug_error("image.c", 7, nullptr); }, sim::kNsPerMs),
              sim::Outcome::Halted);
    EXPECT_EQ(board.haltName(), "mv_hal_debug_error");
}

} // namespace

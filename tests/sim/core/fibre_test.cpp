// The firmware fibre under AddressSanitizer: faults on the fibre's stack are
// reported, also in a frame that was suspended and resumed, and switching
// stacks prints no sanitizer warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hw/hw_reg.h"
#include "sanitized_fibre.hpp"
#include "sim/board.hpp"

namespace
{

using sanitized_fibre::kAddressSanitizer;
using sanitized_fibre::writePastTheEnd;
using FibreDeathTest = sanitized_fibre::FreshProcessDeathTest;

// Goes back to the runner with a local array live, and once resumed writes
// one byte past its end.
void overflowAfterResume()
{
    char local[16];
    std::memset(local, 0, sizeof local);
    hw_debug_stop("suspended with a live local");
    writePastTheEnd(local, sizeof local);
}

void overflowAtOnce()
{
    char local[16];
    std::memset(local, 0, sizeof local);
    writePastTheEnd(local, sizeof local);
}

// Many switches between the runner and the fibre, then a clean exit.
void switchBackAndForthThenExit()
{
    sim::Board board;
    auto o = board.runFor(
        []
        {
            for (int i = 0; i < 10; i++)
            {
                hw_debug_stop("step");
            }
        },
        sim::kNsPerSec);
    while (o == sim::Outcome::DebugStop)
    {
        o = board.resume(sim::kNsPerSec);
    }
    std::exit(o == sim::Outcome::Returned ? 0 : 3);
}

TEST_F(FibreDeathTest, StackBufferOverflowOnTheFibreIsReported)
{
    if (!kAddressSanitizer)
    {
        GTEST_SKIP() << "built without AddressSanitizer";
    }
    EXPECT_DEATH(
        {
            sim::Board board;
            board.runFor(overflowAtOnce, sim::kNsPerSec);
        },
        "stack-buffer-overflow");
}

TEST_F(FibreDeathTest, StackBufferOverflowInAResumedFrameIsReported)
{
    if (!kAddressSanitizer)
    {
        GTEST_SKIP() << "built without AddressSanitizer";
    }
    EXPECT_DEATH(
        {
            sim::Board board;
            if (board.runFor(overflowAfterResume, sim::kNsPerSec) == sim::Outcome::DebugStop)
            {
                board.resume(sim::kNsPerSec);
            }
        },
        "stack-buffer-overflow");
}

TEST_F(FibreDeathTest, SwitchingStacksPrintsNoSanitizerWarning)
{
    EXPECT_EXIT(switchBackAndForthThenExit(), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("WARNING")));
}

} // namespace

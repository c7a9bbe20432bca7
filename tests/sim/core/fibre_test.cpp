// The firmware fibre under AddressSanitizer: faults on the fibre's stack are
// reported, also in a frame that was suspended and resumed, and switching
// stacks prints no sanitizer warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "hw/hw_reg.h"
#include "sim/board.hpp"

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAsan = true;
#else
constexpr bool kAsan = false;
#endif

namespace
{

// Through a pointer, so that the address sanitizer, not the bounds check of
// the undefined-behaviour sanitizer, sees the write.
void writePastTheEnd(char *buffer, std::size_t size)
{
    char *volatile end = buffer + size;
    *end = 1;
}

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

class FibreDeathTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fresh process for each child: a sanitizer warning is printed
        // once per process, and the child must not inherit that it was.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(FibreDeathTest, StackBufferOverflowOnTheFibreIsReported)
{
    if (!kAsan)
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
    if (!kAsan)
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

// The host port's task fibres under AddressSanitizer: an overflow of a
// task's local is reported also after the task was switched out and back in,
// and task switches print no sanitizer warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "rtos_test_support.hpp"
#include "sanitized_fibre.hpp"

namespace
{

using rtos_test::kTickNs;
using rtos_test::RtosBoard;
using sanitized_fibre::kAddressSanitizer;
using sanitized_fibre::writePastTheEnd;
using FreeRtosHostPortDeathTest = sanitized_fibre::FreshProcessDeathTest;

// Two tasks that take turns `rounds` times each; the first one, once its
// turns are over, writes past a local that lived across all of them when
// `overflow` is set. Exits the process with 0 when both finished.
[[noreturn]] void takeTurns(int rounds, bool overflow)
{
    RtosBoard rb;
    int done = 0;
    rb.task("A", 2,
            [&]
            {
                char local[16];
                std::memset(local, 0, sizeof local);
                for (int i = 0; i < rounds; i++)
                {
                    vTaskDelay(1);
                }
                if (overflow)
                {
                    writePastTheEnd(local, sizeof local);
                }
                done++;
                vTaskSuspend(nullptr);
            });
    rb.task("B", 2,
            [&]
            {
                for (int i = 0; i < rounds; i++)
                {
                    vTaskDelay(1);
                }
                done++;
                vTaskSuspend(nullptr);
            });
    rb.runFor((rounds + 5) * kTickNs);
    std::exit(done == 2 ? 0 : 3);
}

TEST_F(FreeRtosHostPortDeathTest, OverflowOfALocalLiveAcrossTaskSwitchesIsReported)
{
    if (!kAddressSanitizer)
    {
        GTEST_SKIP() << "built without AddressSanitizer";
    }
    EXPECT_DEATH(takeTurns(5, true), "stack-buffer-overflow");
}

TEST_F(FreeRtosHostPortDeathTest, TaskSwitchesPrintNoSanitizerWarning)
{
    EXPECT_EXIT(takeTurns(5, false), ::testing::ExitedWithCode(0),
                ::testing::Not(::testing::HasSubstr("WARNING")));
}

} // namespace

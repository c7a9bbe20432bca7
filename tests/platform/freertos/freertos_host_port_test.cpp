// The host port's task fibres under AddressSanitizer: an overflow of a
// task's local is reported also after the task was switched out and back in,
// and task switches print no sanitizer warning.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "rtos_test_support.hpp"

using rtos_test::kTickNs;
using rtos_test::RtosBoard;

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

class FreeRtosHostPortDeathTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A fresh process for each child: a sanitizer warning is printed
        // once per process, and the child must not inherit that it was.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

TEST_F(FreeRtosHostPortDeathTest, OverflowOfALocalLiveAcrossTaskSwitchesIsReported)
{
    if (!kAsan)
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

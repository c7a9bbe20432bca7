// An image whose run must fail: it proves that a failed assertion on the
// target reaches CTest as a failing exit status, that a non-fatal failure
// lets the test go on and that a fatal one ends it.
#include <gtest/gtest.h>

TEST(ExpectedFailure, PassingCheck)
{
    EXPECT_EQ(4, 2 + 2);
}

TEST(ExpectedFailure, FailsOnPurpose)
{
    volatile int two = 2;
    EXPECT_EQ(5, two + two) << "this image fails on purpose";
    EXPECT_NE(4, two + two) << "the test went on after a non-fatal failure";
}

TEST(ExpectedFailure, FatalFailureEndsTheTest)
{
    volatile bool ready = false;
    ASSERT_TRUE(ready) << "fatal failure on purpose";
    ADD_FAILURE() << "ASSERT did not end the test";
}

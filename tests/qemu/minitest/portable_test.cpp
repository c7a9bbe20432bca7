// Uses only the GoogleTest API that minitest provides, and passes with both:
// this file builds unchanged for the host against GoogleTest and for the
// target against minitest, which is what shared unit test sources rely on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{

// A scoped enum has no conversion to int, so EXPECT_EQ and EXPECT_NE must compare it as its own
// type.
enum class Colour : uint8_t
{
    Red = 1,
    Blue = 2,
};

struct Pair
{
    int a;
    int b;
    // This operator== is the only comparison Pair has, and the EXPECT_EQ on Pair values uses it.
    bool operator==(const Pair &other) const { return a == other.a && b == other.b; }
};

::testing::AssertionResult IsEven(int value)
{
    if (value % 2 == 0)
    {
        return ::testing::AssertionSuccess();
    }
    // The streamed text travels with the result, and EXPECT_FALSE(IsEven(5)) passes because the
    // failure converts to false.
    return ::testing::AssertionFailure() << value << " is odd";
}

// Stays 1 across both Counter tests, since the suite set-up runs once before the first of them.
int suite_set_ups = 0;

class Counter : public ::testing::Test
{
  protected:
    static void SetUpTestSuite() { suite_set_ups++; }
    void SetUp() override { value_ = 10; }
    // The second test still sees 10 after this -1 and the 20 written by the first, which shows
    // each test gets a new fixture.
    void TearDown() override { value_ = -1; }
    int value_ = 0;
};

} // namespace

TEST(Portable, Comparisons)
{
    const uint32_t u = 7u;
    EXPECT_EQ(7u, u);
    EXPECT_NE(8u, u);
    EXPECT_LT(6u, u);
    EXPECT_LE(7u, u);
    EXPECT_GT(8u, u);
    EXPECT_GE(7u, u);
    // Streaming into an ASSERT has to accept mixed types, here int, char and double.
    ASSERT_EQ(-3, -3) << "context " << 1 << ' ' << 2.5;
    ASSERT_NE(1, 2);
    ASSERT_LT(-1, 0);
    ASSERT_LE(0, 0);
    ASSERT_GT(1, 0);
    ASSERT_GE(1, 1);
    EXPECT_EQ(Colour::Blue, Colour::Blue);
    EXPECT_NE(Colour::Red, Colour::Blue);
    EXPECT_EQ((Pair{1, 2}), (Pair{1, 2}));
}

TEST(Portable, BooleansAndPredicates)
{
    EXPECT_TRUE(true);
    EXPECT_FALSE(false);
    ASSERT_TRUE(1 + 1 == 2);
    ASSERT_FALSE(1 + 1 == 3);
    EXPECT_TRUE(IsEven(4));
    EXPECT_FALSE(IsEven(5));
    const int *null_pointer = nullptr;
    int value = 0;
    EXPECT_EQ(nullptr, null_pointer);
    EXPECT_NE(nullptr, &value);
    EXPECT_TRUE(&value);
}

TEST(Portable, StringsAndFloats)
{
    char buffer[8];
    std::strcpy(buffer, "abc");
    EXPECT_STREQ("abc", buffer);
    EXPECT_STRNE("abd", buffer);
    const char *no_text = nullptr;
    // Two null pointers count as equal strings, and null against text counts as unequal.
    ASSERT_STREQ(no_text, nullptr);
    ASSERT_STRNE("abc", no_text);
    EXPECT_NEAR(3.14159, 3.1416, 1e-4);
    ASSERT_NEAR(1.0f, 1.05f, 0.1f);
    EXPECT_FLOAT_EQ(0.1f + 0.2f, 0.3f);
    // 0.1 + 0.2 differs from 0.3 in the last bits of a double, so only an almost-equal check
    // passes.
    EXPECT_DOUBLE_EQ(0.1 + 0.2, 0.3);
}

TEST(Portable, ElseBindsToTheUsersIf)
{
    bool took_else = false;
    // In this braceless if/else the else must bind to the user's if, so the macro has to expand to
    // a single complete statement.
    if (false)
        EXPECT_TRUE(false);
    else
        took_else = true;
    EXPECT_TRUE(took_else);
    SUCCEED() << "fine";
}

TEST_F(Counter, FixtureIsSetUp)
{
    EXPECT_EQ(10, value_);
    value_ = 20;
    EXPECT_EQ(1, suite_set_ups);
}

TEST_F(Counter, EachTestGetsAFreshFixture)
{
    EXPECT_EQ(10, value_);
    EXPECT_EQ(1, suite_set_ups);
    // Failures of one test do not carry over, so HasFailure starts false here.
    EXPECT_FALSE(HasFailure());
}

// minitest's own machinery, which the portable tests cannot reach: the value
// formatter behind every failure report, the bounded text buffers, and the
// verdicts and messages of the comparison helpers when they fail.
#include "minitest.hpp"

#include <cstdint>
#include <cstring>

namespace
{

using minitest::FixedText;

// Each call needs its own buffer, because appendValue adds to whatever text the buffer already
// holds; quoted is passed through unchanged.
template <typename T> const char *shown(FixedText<96> &text, const T &value, bool quoted = true)
{
    minitest::detail::appendValue(text, value, quoted);
    return text.c_str();
}

// A substring check lets the verdict tests match one part of a longer message.
bool contains(const char *text, const char *part)
{
    return std::strstr(text, part) != nullptr;
}

} // namespace

TEST(MinitestFormat, Integers)
{
    struct Case
    {
        long long value;
        const char *text;
    };
    // INT64_MIN is the case whose magnitude has no positive int64 counterpart, so a formatter
    // cannot simply negate it.
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {-42, "-42"},
        {INT64_MIN, "-9223372036854775808"},
        {INT64_MAX, "9223372036854775807"},
    };
    for (const Case &c : cases)
    {
        FixedText<96> text;
        // &c - cases gives the index of the failing case in the array.
        EXPECT_STREQ(c.text, shown(text, c.value))
            << "value index " << static_cast<int>(&c - cases);
    }
    FixedText<96> unsigned_text;
    // An unsigned 8-bit value is expected with its hex form in brackets, while the plain unsigned
    // 9 is expected without one.
    EXPECT_STREQ("255 (0xff)", shown(unsigned_text, uint8_t{255}));
    FixedText<96> small;
    EXPECT_STREQ("9", shown(small, 9u));
    FixedText<96> boolean;
    EXPECT_STREQ("true", shown(boolean, true));
}

TEST(MinitestFormat, FloatingPoint)
{
    struct Case
    {
        double value;
        const char *text;
    };
    // Expected texts drop trailing zeros and use an exponent of at least two digits for very large
    // or small magnitudes, so 1.25e-7 shows as 1.25e-07.
    const Case cases[] = {
        {0.0, "0"},       {1.5, "1.5"},    {-2.25, "-2.25"},      {100.0, "100"},
        {0.001, "0.001"}, {1e20, "1e+20"}, {1.25e-7, "1.25e-07"},
    };
    for (const Case &c : cases)
    {
        FixedText<96> text;
        minitest::detail::appendValue(text, c.value, true);
        EXPECT_STREQ(c.text, text.c_str());
    }
    FixedText<96> nan;
    EXPECT_STREQ("nan", shown(nan, __builtin_nan("")));
    FixedText<96> inf;
    EXPECT_STREQ("-inf", shown(inf, -__builtin_inf()));
    // The quotient stays a float, so the digits shown are those of the float value, which part
    // from the double 1/3 at the eighth digit.
    FixedText<96> third;
    EXPECT_STREQ("0.333333343", shown(third, 1.0f / 3.0f))
        << "a float shows nine significant digits";
}

TEST(MinitestFormat, StringsCharactersPointersAndObjects)
{
    FixedText<96> quoted;
    // Quoted strings escape the quote, the newline and other control bytes, byte 1 being expected
    // as \x01.
    EXPECT_STREQ("\"a\\\"b\\n\\x01\"", shown(quoted, "a\"b\n\x01"));
    FixedText<96> plain;
    EXPECT_STREQ("a\"b", shown(plain, "a\"b", false));
    FixedText<96> null_text;
    const char *none = nullptr;
    // A null char pointer is expected as (null) rather than being read.
    EXPECT_STREQ("(null)", shown(null_text, none));
    FixedText<96> character;
    EXPECT_STREQ("'A' (65)", shown(character, 'A'));
    FixedText<96> pointer;
    // A pointer is expected as its address in hex with a 0x prefix.
    EXPECT_STREQ("0x20001000", shown(pointer, reinterpret_cast<const int *>(0x20001000u)));
    struct Object
    {
        uint8_t bytes[3];
    };
    FixedText<96> object;
    // A type with no other form is expected as its byte count followed by its bytes in hex.
    EXPECT_STREQ("<3-byte object 01-02 03>", shown(object, Object{{1, 2, 3}}));
}

TEST(MinitestFormat, LongTextIsCutAndMarked)
{
    // Sixteen bytes hold at most 15 characters and the terminator; once full, the last three shown
    // become ... to mark the cut, leaving 12 x.
    FixedText<16> text;
    for (int i = 0; i < 100; i++)
    {
        text.append('x');
    }
    EXPECT_EQ(15u, std::strlen(text.c_str()));
    EXPECT_STREQ("xxxxxxxxxxxx...", text.c_str());
    text.append("more");
    EXPECT_STREQ("xxxxxxxxxxxx...", text.c_str()) << "nothing is added after the cut";
}

TEST(MinitestVerdicts, FailingComparisonsSayWhatDiffered)
{
    using namespace minitest::detail;
    // compareEq takes both expression texts and both values, and its failing result names each
    // text with its value.
    const ::testing::AssertionResult eq = compareEq("expected", "actual", 5, 4);
    EXPECT_FALSE(static_cast<bool>(eq));
    EXPECT_TRUE(contains(eq.message(),
                         "Expected equality of these values:\n  expected\n    Which is: 5\n"
                         "  actual\n    Which is: 4"))
        << eq.message();

    const ::testing::AssertionResult lt = compareLt("a", "b", 3u, 2u);
    EXPECT_FALSE(static_cast<bool>(lt));
    EXPECT_TRUE(contains(lt.message(), "Expected: (a) < (b), actual: 3 vs 2")) << lt.message();

    // A null string on one side is expected to show as (null) beside the quoted other side.
    const ::testing::AssertionResult str = compareStrEq("s1", "s2", "abc", nullptr);
    EXPECT_FALSE(static_cast<bool>(str));
    EXPECT_TRUE(contains(str.message(), "\"abc\"")) << str.message();
    EXPECT_TRUE(contains(str.message(), "(null)")) << str.message();

    // |1.0 - 1.5| = 0.5 is above the tolerance 0.25, so the check fails and the message names all
    // three expressions.
    const ::testing::AssertionResult near = compareNear("x", "y", "eps", 1.0, 1.5, 0.25);
    EXPECT_FALSE(static_cast<bool>(near));
    EXPECT_TRUE(
        contains(near.message(), "The difference between x and y is 0.5, which exceeds eps"))
        << near.message();

    // Expected verdicts: 1.0f and 1.0001f count as unequal, NaN is unequal even to NaN, and two
    // null strings are equal, so STRNE on them fails.
    EXPECT_FALSE(static_cast<bool>(compareFloatEq("a", "b", 1.0f, 1.0001f)));
    EXPECT_FALSE(
        static_cast<bool>(compareDoubleEq("a", "b", __builtin_nan(""), __builtin_nan(""))));
    EXPECT_TRUE(static_cast<bool>(compareStrEq("a", "b", nullptr, nullptr)));
    EXPECT_FALSE(static_cast<bool>(compareStrNe("a", "b", nullptr, nullptr)));
}

TEST(MinitestVerdicts, BooleanFailureCarriesThePredicateMessage)
{
    const ::testing::AssertionResult predicate = ::testing::AssertionFailure() << 5 << " is odd";
    // The predicate's own message is expected in brackets after the actual value.
    const ::testing::AssertionResult report =
        minitest::detail::booleanFailure(predicate, "IsEven(5)", "false", "true");
    EXPECT_STREQ("Value of: IsEven(5)\n  Actual: false (5 is odd)\nExpected: true",
                 report.message());
}

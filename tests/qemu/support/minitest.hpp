/*
 * minitest: the unit test framework of the target test images.
 *
 * It speaks the subset of the GoogleTest API our unit tests use, so that one
 * test source builds both for the host against GoogleTest and for the
 * Cortex-M4F against this header (`#include <gtest/gtest.h>` resolves here in
 * the target build):
 *
 *   TEST, TEST_F, ::testing::Test (SetUp/TearDown, SetUpTestSuite/...),
 *   EXPECT_/ASSERT_ EQ NE LT LE GT GE TRUE FALSE STREQ STRNE NEAR
 *   FLOAT_EQ DOUBLE_EQ, FAIL, ADD_FAILURE, SUCCEED, GTEST_SKIP,
 *   `<< extra context` after any of them, ::testing::AssertionResult with
 *   AssertionSuccess()/AssertionFailure(), RUN_ALL_TESTS.
 *
 * The target rules hold: no exceptions, no heap, no iostreams. Values and
 * messages are formatted into fixed buffers (long texts are cut short, never
 * overrun) and written through semihosting. The run ends with the line
 * "N passed, N failed" and main's result tells the harness whether all
 * passed.
 */
#ifndef MINITEST_HPP
#define MINITEST_HPP

// Like GoogleTest's headers, this one is a system header: comparisons of
// mixed signedness inside the templates must not warn in test code that is
// warning-clean against GoogleTest.
#pragma GCC system_header

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace minitest
{

// A bounded text buffer: appends stop at the capacity and the text ends with
// "..." when something was cut.
class TextSink
{
  public:
    // `buffer` must hold `capacity` bytes. Since appends stop when length + 4 reaches capacity, a
    // sink of capacity N keeps at most N - 4 characters before it marks a cut.
    TextSink(char *buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity)
    {
        buffer_[0] = '\0';
    }
    // Copying would share the other object's buffer; FixedText supplies copies that own their
    // storage.
    TextSink(const TextSink &) = delete;
    TextSink &operator=(const TextSink &) = delete;

    void append(char c);
    void append(const char *text);
    void append(std::string_view text);
    void appendSigned(long long value);
    void appendUnsigned(unsigned long long value);
    void appendHex(unsigned long long value);
    void appendDouble(double value, int significant_digits);
    void appendQuoted(std::string_view text);
    void appendBytes(const void *data, std::size_t size);

    // The text is nul-terminated after every append.
    const char *c_str() const { return buffer_; }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }

  protected:
    void copyFrom(const TextSink &other);

  private:
    char *buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    // Set once the text has been cut; after that, further appends are ignored.
    bool cut_ = false;
};

// Owns N bytes of storage, so N is the capacity handed to TextSink, terminator included.
template <std::size_t N> class FixedText : public TextSink
{
  public:
    FixedText() : TextSink(storage_, N) {}
    // The copy points its base at its own storage_ and then copies the text, instead of sharing
    // the source's buffer.
    FixedText(const FixedText &other) : TextSink(storage_, N) { copyFrom(other); }
    FixedText &operator=(const FixedText &other)
    {
        if (this != &other)
        {
            copyFrom(other);
        }
        return *this;
    }

  private:
    char storage_[N];
};

namespace detail
{

// Matches plain char only; signed char and unsigned char are excluded, so pointers to them are not
// shown as strings.
template <typename T> inline constexpr bool is_char_v = std::is_same_v<std::remove_cv_t<T>, char>;

// True for char pointers and char arrays, const or not; these are formatted as strings, not as
// pointers or bytes.
template <typename T>
inline constexpr bool is_c_string_v = (std::is_pointer_v<T> &&
                                       is_char_v<std::remove_pointer_t<T>>) ||
                                      (std::is_array_v<T> && is_char_v<std::remove_extent_t<T>>);

// Formats a value the way an assertion shows it. With `quoted`, strings and
// characters are shown as literals, as in a failure report; without, as they
// are, as in a streamed message.
template <typename T> void appendValue(TextSink &out, const T &value, bool quoted)
{
    using U = std::remove_cv_t<T>;
    // The order of the branches matters: bool and char are integral types, so they must be caught
    // before the integral branch; C strings are caught before the general pointer branch.
    if constexpr (std::is_same_v<U, bool>)
    {
        out.append(value ? "true" : "false");
    }
    else if constexpr (std::is_same_v<U, std::nullptr_t>)
    {
        out.append("(nullptr)");
    }
    else if constexpr (std::is_same_v<U, char>)
    {
        if (quoted)
        {
            // A quoted char shows as a literal and its number, such as 'A' (65).
            out.appendQuoted(std::string_view(&value, 1));
            out.append(" (");
            out.appendSigned(static_cast<long long>(value));
            out.append(')');
        }
        else
        {
            out.append(value);
        }
    }
    else if constexpr (std::is_enum_v<U>)
    {
        // An enum is formatted as its underlying integer.
        appendValue(out, static_cast<std::underlying_type_t<U>>(value), quoted);
    }
    else if constexpr (std::is_integral_v<U>)
    {
        if constexpr (std::is_signed_v<U>)
        {
            out.appendSigned(static_cast<long long>(value));
        }
        else
        {
            out.appendUnsigned(static_cast<unsigned long long>(value));
            // Unsigned values above 9 also show in hex, so 255 appears as "255 (0xff)".
            if (quoted && value > 9u)
            {
                out.append(" (");
                out.appendHex(static_cast<unsigned long long>(value));
                out.append(')');
            }
        }
    }
    else if constexpr (std::is_floating_point_v<U>)
    {
        // 9 significant digits for float and 15 for double.
        out.appendDouble(static_cast<double>(value), std::is_same_v<U, float> ? 9 : 15);
    }
    else if constexpr (is_c_string_v<U>)
    {
        // Also takes char arrays, which decay to a pointer to their first character.
        const char *text = value;
        if (text == nullptr)
        {
            out.append("(null)");
        }
        else if (quoted)
        {
            out.appendQuoted(text);
        }
        else
        {
            out.append(text);
        }
    }
    else if constexpr (std::is_convertible_v<const U &, std::string_view>)
    {
        // Covers std::string_view itself and any type that converts to it.
        const std::string_view text = value;
        if (quoted)
        {
            out.appendQuoted(text);
        }
        else
        {
            out.append(text);
        }
    }
    else if constexpr (std::is_pointer_v<U>)
    {
        if (value == nullptr)
        {
            out.append("(nullptr)");
        }
        else
        {
            // Non-null pointers are shown as their address in hex.
            out.appendHex(reinterpret_cast<std::uintptr_t>(value));
        }
    }
    else
    {
        // Anything else is shown as its object bytes in hex.
        out.appendBytes(&value, sizeof(value));
    }
}

} // namespace detail
} // namespace minitest

namespace testing
{

// Extra context streamed after an assertion: `EXPECT_EQ(a, b) << "at " << i;`
class Message
{
  public:
    Message() = default;
    template <typename T> Message &operator<<(const T &value)
    {
        // Streamed context is shown unquoted, into a 192-byte buffer.
        minitest::detail::appendValue(text_, value, false);
        return *this;
    }
    const char *c_str() const { return text_.c_str(); }
    bool empty() const { return text_.empty(); }

  private:
    minitest::FixedText<192> text_;
};

class AssertionResult
{
  public:
    explicit AssertionResult(bool success) : success_(success) {}
    // Builds a result from anything testable as bool; types convertible to AssertionResult are
    // excluded so copies use the copy constructor.
    template <typename T, std::enable_if_t<!std::is_convertible_v<T, AssertionResult>, int> = 0>
    explicit AssertionResult(const T &success) : success_(static_cast<bool>(success))
    {
    }
    AssertionResult(const AssertionResult &) = default;
    AssertionResult &operator=(const AssertionResult &) = default;

    // Explicit, but still usable as the condition of the macros' if statements.
    explicit operator bool() const { return success_; }
    // Negation flips success and keeps the message.
    AssertionResult operator!() const
    {
        AssertionResult negated(*this);
        negated.success_ = !success_;
        return negated;
    }

    // Appends to the message in the same unquoted form as Message.
    template <typename T> AssertionResult &operator<<(const T &value)
    {
        minitest::detail::appendValue(message_, value, false);
        return *this;
    }

    const char *message() const { return message_.c_str(); }
    // Returns the same text as message().
    const char *failure_message() const { return message(); }

  private:
    bool success_;
    // 384 bytes hold a whole failure report; longer text ends in "...".
    minitest::FixedText<384> message_;
};

inline AssertionResult AssertionSuccess()
{
    return AssertionResult(true);
}
inline AssertionResult AssertionFailure()
{
    return AssertionResult(false);
}

class Test;

} // namespace testing

namespace minitest
{
namespace detail
{

class Runner;

// One registered test. Instances are static objects created by TEST/TEST_F;
// their constructors chain them in registration order.
struct TestInfo
{
    // Registers itself onto the list in its constructor; each set_up_suite and tear_down_suite is
    // called once per run of adjacent tests of its suite.
    TestInfo(const char *suite, const char *name, void (*run)(), void (*set_up_suite)(),
             void (*tear_down_suite)());

    const char *suite;
    const char *name;
    void (*run)();
    void (*set_up_suite)();
    void (*tear_down_suite)();
    // Linked by the next registration; null on the last test.
    TestInfo *next = nullptr;
    // Set by runAllTests after the test runs and read for the closing list of failed tests.
    bool failed = false;
};

// Constructs test class T, runs it and destroys it; a friend of testing::Test so it can call the
// private Run.
template <typename T> void runTest();

// Reports a failed assertion; `=` takes the streamed context so that the
// macros can end in `= ::testing::Message()` and still accept `<< ...`.
class AssertHelper
{
  public:
    // `summary` may be null; `fatal` makes the failure count as fatal for HasFatalFailure.
    AssertHelper(const char *file, int line, bool fatal, const char *summary)
        : file_(file), line_(line), fatal_(fatal), summary_(summary)
    {
    }
    // Returns void, so the fatal macros' `return` only compiles inside void functions.
    void operator=(const ::testing::Message &message) const;

  private:
    const char *file_;
    int line_;
    bool fatal_;
    const char *summary_;
};

// Swallows the context of SUCCEED() and marks the test skipped for GTEST_SKIP().
class SuccessHelper
{
  public:
    // `skip` true for GTEST_SKIP(), false for SUCCEED().
    explicit SuccessHelper(bool skip) : skip_(skip) {}
    void operator=(const ::testing::Message &message) const;

  private:
    bool skip_;
};

bool currentTestHasFailure();
bool currentTestHasFatalFailure();

::testing::AssertionResult booleanFailure(const ::testing::AssertionResult &result,
                                          const char *expression, const char *actual,
                                          const char *expected);

// Each value is formatted quoted into its own 160-byte buffer before going into the result, so one
// long value cannot crowd out the other in the report.
template <typename T1, typename T2>
::testing::AssertionResult equalityFailure(const char *lhs_expression, const char *rhs_expression,
                                           const T1 &lhs, const T2 &rhs)
{
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    // Example output: "Expected equality of these values:\n  a\n    Which is: 1\n  b\n    Which
    // is: 2".
    result << "Expected equality of these values:\n  " << lhs_expression << "\n    Which is: ";
    FixedText<160> value;
    appendValue(value, lhs, true);
    result << value.c_str() << "\n  " << rhs_expression << "\n    Which is: ";
    FixedText<160> other;
    appendValue(other, rhs, true);
    return result << other.c_str();
}

// Example output: "Expected: (a) < (b), actual: 3 vs 2".
template <typename T1, typename T2>
::testing::AssertionResult comparisonFailure(const char *lhs_expression, const char *rhs_expression,
                                             const char *op, const T1 &lhs, const T2 &rhs)
{
    ::testing::AssertionResult result = ::testing::AssertionFailure();
    result << "Expected: (" << lhs_expression << ") " << op << " (" << rhs_expression
           << "), actual: ";
    FixedText<160> value;
    appendValue(value, lhs, true);
    result << value.c_str() << " vs ";
    FixedText<160> other;
    appendValue(other, rhs, true);
    return result << other.c_str();
}

template <typename T1, typename T2>
::testing::AssertionResult compareEq(const char *e1, const char *e2, const T1 &lhs, const T2 &rhs)
{
    // Uses the operands' own operator==, so mixed types compare under the usual conversions.
    if (lhs == rhs)
    {
        return ::testing::AssertionSuccess();
    }
    return equalityFailure(e1, e2, lhs, rhs);
}

// Stringises `op`, so the report shows the operator, such as "<=".
#define MINITEST_DEFINE_COMPARISON_(fn, op)                                                        \
    template <typename T1, typename T2>                                                            \
    ::testing::AssertionResult fn(const char *e1, const char *e2, const T1 &lhs, const T2 &rhs)    \
    {                                                                                              \
        if (lhs op rhs)                                                                            \
        {                                                                                          \
            return ::testing::AssertionSuccess();                                                  \
        }                                                                                          \
        return comparisonFailure(e1, e2, #op, lhs, rhs);                                           \
    }

MINITEST_DEFINE_COMPARISON_(compareNe, !=)
MINITEST_DEFINE_COMPARISON_(compareLt, <)
MINITEST_DEFINE_COMPARISON_(compareLe, <=)
MINITEST_DEFINE_COMPARISON_(compareGt, >)
MINITEST_DEFINE_COMPARISON_(compareGe, >=)

#undef MINITEST_DEFINE_COMPARISON_

::testing::AssertionResult compareStrEq(const char *e1, const char *e2, const char *lhs,
                                        const char *rhs);
::testing::AssertionResult compareStrNe(const char *e1, const char *e2, const char *lhs,
                                        const char *rhs);
::testing::AssertionResult compareNear(const char *e1, const char *e2,
                                       const char *abs_error_expression, double lhs, double rhs,
                                       double abs_error);
::testing::AssertionResult compareFloatEq(const char *e1, const char *e2, float lhs, float rhs);
::testing::AssertionResult compareDoubleEq(const char *e1, const char *e2, double lhs, double rhs);

// Returns 0 only when at least one test ran and none failed, 1 otherwise.
int runAllTests();

} // namespace detail
} // namespace minitest

namespace testing
{

class Test
{
  public:
    virtual ~Test() = default;

    // No-op defaults; a fixture can declare its own, which TEST_F then registers through
    // &fixture::SetUpTestSuite.
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}
    // These report on the test that is running, through the runtime's shared current record.
    static bool HasFailure() { return minitest::detail::currentTestHasFailure(); }
    static bool HasFatalFailure() { return minitest::detail::currentTestHasFatalFailure(); }

  protected:
    // Protected, so only derived test classes can be constructed.
    Test() = default;
    virtual void SetUp() {}
    virtual void TearDown() {}

  private:
    virtual void TestBody() = 0;

    // TestBody is skipped after a fatal failure in SetUp, for example an ASSERT there; TearDown
    // runs either way.
    void Run()
    {
        SetUp();
        if (!HasFatalFailure())
        {
            TestBody();
        }
        TearDown();
    }

    template <typename T> friend void minitest::detail::runTest();
};

inline void InitGoogleTest(int *, char **) {}
inline void InitGoogleTest() {}

} // namespace testing

// The fixture lives on the stack and is destroyed when this function returns, after TearDown.
template <typename T> void minitest::detail::runTest()
{
    T test;
    static_cast<::testing::Test &>(test).Run();
}

// Runs every registered test in registration order and returns the result for main.
inline int RUN_ALL_TESTS()
{
    return ::minitest::detail::runAllTests();
}

// ---- Test definition -------------------------------------------------------

#define MINITEST_CLASS_NAME_(suite, name) suite##_##name##_Test

// Declares the test class, defines its static TestInfo, whose construction registers the test, and
// opens the definition of TestBody, which the block after the macro supplies.
#define MINITEST_TEST_(suite, name, parent)                                                        \
    class MINITEST_CLASS_NAME_(suite, name) : public parent                                        \
    {                                                                                              \
      public:                                                                                      \
        MINITEST_CLASS_NAME_(suite, name)() = default;                                             \
                                                                                                   \
      private:                                                                                     \
        void TestBody() override;                                                                  \
        static ::minitest::detail::TestInfo minitest_info_;                                        \
    };                                                                                             \
    ::minitest::detail::TestInfo MINITEST_CLASS_NAME_(suite, name)::minitest_info_(                \
        #suite, #name, &::minitest::detail::runTest<MINITEST_CLASS_NAME_(suite, name)>,            \
        &parent::SetUpTestSuite, &parent::TearDownTestSuite);                                      \
    void MINITEST_CLASS_NAME_(suite, name)::TestBody()

// Plain tests use testing::Test's empty suite set-up and tear-down.
#define TEST(suite, name) MINITEST_TEST_(suite, name, ::testing::Test)
// The fixture name is also the suite name shown in the output.
#define TEST_F(fixture, name) MINITEST_TEST_(fixture, name, fixture)

// ---- Assertions ------------------------------------------------------------

// Keeps `if (x) EXPECT_EQ(a, b); else ...` from binding the user's else to
// the macro's if.
#define MINITEST_AMBIGUOUS_ELSE_BLOCKER_                                                           \
    switch (0)                                                                                     \
    case 0:                                                                                        \
    default:

// operator<< binds more tightly than =, so the user's `<< ...` goes into the Message before the
// assignment reports the failure.
#define MINITEST_NONFATAL_(summary)                                                                \
    ::minitest::detail::AssertHelper(__FILE__, __LINE__, false, summary) = ::testing::Message()
// The return leaves the test function at once; it works only in functions returning void.
#define MINITEST_FATAL_(summary)                                                                   \
    return ::minitest::detail::AssertHelper(__FILE__, __LINE__, true, summary) =                   \
               ::testing::Message()

// On success the if takes the empty statement; on failure the else reports the result's message,
// and the user's `<< ...` follows on the Message.
#define MINITEST_ASSERT_(result_expression, on_failure)                                            \
    MINITEST_AMBIGUOUS_ELSE_BLOCKER_                                                               \
    if (const ::testing::AssertionResult minitest_ar_ = (result_expression))                       \
        ;                                                                                          \
    else                                                                                           \
        on_failure(minitest_ar_.message())

// Wraps the condition in an AssertionResult, and on failure reports a "Value of:" message built
// from the expression text.
#define MINITEST_BOOLEAN_(condition, text, actual, expected, on_failure)                           \
    MINITEST_AMBIGUOUS_ELSE_BLOCKER_                                                               \
    if (const ::testing::AssertionResult minitest_ar_ = ::testing::AssertionResult(condition))     \
        ;                                                                                          \
    else                                                                                           \
        on_failure(                                                                                \
            ::minitest::detail::booleanFailure(minitest_ar_, text, actual, expected).message())

#define EXPECT_TRUE(condition)                                                                     \
    MINITEST_BOOLEAN_(condition, #condition, "false", "true", MINITEST_NONFATAL_)
// The condition is negated, so the check passes when it is false; the report still shows the
// expression as written.
#define EXPECT_FALSE(condition)                                                                    \
    MINITEST_BOOLEAN_(!(condition), #condition, "true", "false", MINITEST_NONFATAL_)
#define ASSERT_TRUE(condition)                                                                     \
    MINITEST_BOOLEAN_(condition, #condition, "false", "true", MINITEST_FATAL_)
#define ASSERT_FALSE(condition)                                                                    \
    MINITEST_BOOLEAN_(!(condition), #condition, "true", "false", MINITEST_FATAL_)

// #a and #b put the expression texts into the report next to their values.
#define MINITEST_CMP_(fn, a, b, on_failure)                                                        \
    MINITEST_ASSERT_(::minitest::detail::fn(#a, #b, a, b), on_failure)

#define EXPECT_EQ(a, b) MINITEST_CMP_(compareEq, a, b, MINITEST_NONFATAL_)
#define EXPECT_NE(a, b) MINITEST_CMP_(compareNe, a, b, MINITEST_NONFATAL_)
#define EXPECT_LT(a, b) MINITEST_CMP_(compareLt, a, b, MINITEST_NONFATAL_)
#define EXPECT_LE(a, b) MINITEST_CMP_(compareLe, a, b, MINITEST_NONFATAL_)
#define EXPECT_GT(a, b) MINITEST_CMP_(compareGt, a, b, MINITEST_NONFATAL_)
#define EXPECT_GE(a, b) MINITEST_CMP_(compareGe, a, b, MINITEST_NONFATAL_)
#define EXPECT_STREQ(a, b) MINITEST_CMP_(compareStrEq, a, b, MINITEST_NONFATAL_)
#define EXPECT_STRNE(a, b) MINITEST_CMP_(compareStrNe, a, b, MINITEST_NONFATAL_)
#define EXPECT_FLOAT_EQ(a, b) MINITEST_CMP_(compareFloatEq, a, b, MINITEST_NONFATAL_)
#define EXPECT_DOUBLE_EQ(a, b) MINITEST_CMP_(compareDoubleEq, a, b, MINITEST_NONFATAL_)
// #abs_error shows the tolerance expression as written, next to its value.
#define EXPECT_NEAR(a, b, abs_error)                                                               \
    MINITEST_ASSERT_(::minitest::detail::compareNear(#a, #b, #abs_error, a, b, abs_error),         \
                     MINITEST_NONFATAL_)

#define ASSERT_EQ(a, b) MINITEST_CMP_(compareEq, a, b, MINITEST_FATAL_)
#define ASSERT_NE(a, b) MINITEST_CMP_(compareNe, a, b, MINITEST_FATAL_)
#define ASSERT_LT(a, b) MINITEST_CMP_(compareLt, a, b, MINITEST_FATAL_)
#define ASSERT_LE(a, b) MINITEST_CMP_(compareLe, a, b, MINITEST_FATAL_)
#define ASSERT_GT(a, b) MINITEST_CMP_(compareGt, a, b, MINITEST_FATAL_)
#define ASSERT_GE(a, b) MINITEST_CMP_(compareGe, a, b, MINITEST_FATAL_)
#define ASSERT_STREQ(a, b) MINITEST_CMP_(compareStrEq, a, b, MINITEST_FATAL_)
#define ASSERT_STRNE(a, b) MINITEST_CMP_(compareStrNe, a, b, MINITEST_FATAL_)
#define ASSERT_FLOAT_EQ(a, b) MINITEST_CMP_(compareFloatEq, a, b, MINITEST_FATAL_)
#define ASSERT_DOUBLE_EQ(a, b) MINITEST_CMP_(compareDoubleEq, a, b, MINITEST_FATAL_)
#define ASSERT_NEAR(a, b, abs_error)                                                               \
    MINITEST_ASSERT_(::minitest::detail::compareNear(#a, #b, #abs_error, a, b, abs_error),         \
                     MINITEST_FATAL_)

// Non-fatal: the test continues after reporting "Failed".
#define ADD_FAILURE() MINITEST_NONFATAL_("Failed")
// Fatal: returns from the current function after reporting.
#define FAIL() MINITEST_FATAL_("Failed")
// Reports nothing; any streamed context is dropped.
#define SUCCEED() ::minitest::detail::SuccessHelper(false) = ::testing::Message()
// Returns from the current function; the test counts as skipped unless it had already failed.
#define GTEST_SKIP() return ::minitest::detail::SuccessHelper(true) = ::testing::Message()

#endif // MINITEST_HPP

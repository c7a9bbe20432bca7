/*
 * Implements minitest's runtime: a bounded text formatter, the registry of tests, the reporting of
 * assertion results and the run loop. During static initialisation each TEST object's TestInfo
 * constructor links itself onto a singly linked list. runAllTests walks that list and resets the
 * shared `current` record before each test, so that AssertHelper and SuccessHelper, reached
 * through the assertion macros, mark a failure, a fatal failure or a skip for that test alone. All
 * output goes through semihost_write0, and numbers are formatted by TextSink into fixed buffers,
 * so nothing is allocated.
 */
#include "minitest.hpp"

#include <cmath>
#include <cstring>

#include "semihost.h"

namespace minitest
{

// ---- TextSink ----------------------------------------------------------------

void TextSink::append(char c)
{
    // Once cut, every later append is dropped, so "..." stays the last thing in the text.
    if (cut_)
    {
        return;
    }
    // Room for "..." and the terminator stays free so a cut can be marked.
    if (length_ + 4 >= capacity_)
    {
        // Example with capacity 16: characters are kept up to length 12; the 13th append finds 12
        // + 4 >= 16, adds dots while length + 1 < 16 (at 12, 13 and 14) and ends at length 15 with
        // the terminator in the last byte.
        cut_ = true;
        for (std::size_t i = 0; i < 3 && length_ + 1 < capacity_; i++)
        {
            buffer_[length_++] = '.';
        }
        buffer_[length_] = '\0';
        return;
    }
    // The terminator is rewritten after each character, so c_str() is valid at every point.
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
}

void TextSink::append(const char *text)
{
    if (text == nullptr)
    {
        // A null pointer is shown as "(null)" and never dereferenced.
        append("(null)");
        return;
    }
    while (*text != '\0')
    {
        append(*text++);
    }
}

void TextSink::append(std::string_view text)
{
    for (char c : text)
    {
        append(c);
    }
}

void TextSink::appendUnsigned(unsigned long long value)
{
    // 24 places cover the 20 digits of the largest unsigned long long; the do-while emits "0" for
    // zero.
    char digits[24];
    std::size_t n = 0;
    do
    {
        digits[n++] = static_cast<char>('0' + value % 10u);
        value /= 10u;
    } while (value != 0u);
    // Digits come out least significant first and are appended in reverse.
    while (n > 0)
    {
        append(digits[--n]);
    }
}

void TextSink::appendSigned(long long value)
{
    if (value < 0)
    {
        // The unsigned subtraction wraps to the magnitude, so LLONG_MIN prints as
        // -9223372036854775808.
        append('-');
        // Negate in unsigned arithmetic: -LLONG_MIN does not fit.
        appendUnsigned(0ull - static_cast<unsigned long long>(value));
    }
    else
    {
        appendUnsigned(static_cast<unsigned long long>(value));
    }
}

void TextSink::appendHex(unsigned long long value)
{
    static const char hex[] = "0123456789abcdef";
    // 16 places hold the lowercase hex digits of 64 bits; the output is always prefixed with "0x",
    // so 255 gives "0xff".
    char digits[16];
    std::size_t n = 0;
    do
    {
        digits[n++] = hex[value & 0xFu];
        value >>= 4;
    } while (value != 0u);
    append("0x");
    while (n > 0)
    {
        append(digits[--n]);
    }
}

void TextSink::appendDouble(double value, int significant_digits)
{
    // NaN is the only value unequal to itself.
    if (value != value)
    {
        append("nan");
        return;
    }
    // signbit also catches -0.0, which therefore prints as "-0", and negative infinity, which
    // prints as "-inf".
    if (std::signbit(value))
    {
        append('-');
        value = -value;
    }
    // Anything above the largest finite double is infinity.
    if (value > 1.7976931348623157e308)
    {
        append("inf");
        return;
    }
    if (value == 0.0)
    {
        append('0');
        return;
    }
    // The count is clamped to 1 through 17, which fits the 18-place digit buffer below.
    if (significant_digits < 1)
    {
        significant_digits = 1;
    }
    if (significant_digits > 17)
    {
        significant_digits = 17;
    }

    // Normalise to [1, 10). Repeated scaling loses a few ulps, which is far
    // below the digits shown.
    int exponent = 0;
    // Example: 1234.5 ends as mantissa 1.2345 with exponent 3; the 1e16 steps shorten the loop for
    // very large and very small values.
    double mantissa = value;
    while (mantissa >= 1e16)
    {
        mantissa /= 1e16;
        exponent += 16;
    }
    while (mantissa >= 10.0)
    {
        mantissa /= 10.0;
        exponent++;
    }
    while (mantissa < 1e-16)
    {
        mantissa *= 1e16;
        exponent -= 16;
    }
    while (mantissa < 1.0)
    {
        mantissa *= 10.0;
        exponent--;
    }

    // scale is 10^(digits - 1): 1e8 for the 9 digits of a float.
    unsigned long long scale = 1;
    for (int i = 1; i < significant_digits; i++)
    {
        scale *= 10u;
    }
    // Rounding can carry into an extra digit: 9.9999999999 at 9 digits gives 1000000000 >= 1e9, so
    // it is divided by 10 and the exponent raised to 1.
    auto digits_value =
        static_cast<unsigned long long>(mantissa * static_cast<double>(scale) + 0.5);
    if (digits_value >= scale * 10u)
    {
        digits_value /= 10u;
        exponent++;
    }

    char digits[18];
    for (int i = significant_digits - 1; i >= 0; i--)
    {
        digits[i] = static_cast<char>('0' + digits_value % 10u);
        digits_value /= 10u;
    }
    int used = significant_digits;
    // Trailing zeros are dropped but at least one digit stays, so 2.50 shows as "2.5" and 1.0 as
    // "1".
    while (used > 1 && digits[used - 1] == '0')
    {
        used--;
    }

    // Fixed notation for exponents from -5 up to the digit count, as printf's %g chooses;
    // otherwise scientific.
    if (exponent >= -5 && exponent < significant_digits)
    {
        if (exponent < 0)
        {
            // Example 0.00125: exponent -3 gives "0.", two zeros, then "125".
            append("0.");
            for (int i = -1; i > exponent; i--)
            {
                append('0');
            }
            for (int i = 0; i < used; i++)
            {
                append(digits[i]);
            }
            return;
        }
        // Integer digits beyond the significant ones are padded with zeros: 1200 with digits "12"
        // prints as "1200".
        for (int i = 0; i <= exponent; i++)
        {
            append(i < used ? digits[i] : '0');
        }
        if (used > exponent + 1)
        {
            append('.');
            for (int i = exponent + 1; i < used; i++)
            {
                append(digits[i]);
            }
        }
        return;
    }

    // Scientific form, for example 1.5e+20 or 1e-07.
    append(digits[0]);
    if (used > 1)
    {
        append('.');
        for (int i = 1; i < used; i++)
        {
            append(digits[i]);
        }
    }
    append('e');
    append(exponent < 0 ? '-' : '+');
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10)
    {
        append('0'); // two exponent digits at least, as printf shows them
    }
    appendUnsigned(static_cast<unsigned long long>(magnitude));
}

void TextSink::appendQuoted(std::string_view text)
{
    // A one-character text is quoted like a character literal, anything else like a string
    // literal.
    const char quote = text.size() == 1 ? '\'' : '"';
    append(quote);
    for (char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Only the active quote character and the backslash are escaped; bytes below 0x20 or from
        // 0x7F up, except newline, become \xHH.
        if (c == '\\' || c == quote)
        {
            append('\\');
            append(c);
        }
        else if (c == '\n')
        {
            append("\\n");
        }
        else if (byte < 0x20u || byte >= 0x7Fu)
        {
            static const char hex[] = "0123456789ABCDEF";
            append("\\x");
            append(hex[byte >> 4]);
            append(hex[byte & 0xFu]);
        }
        else
        {
            append(c);
        }
    }
    append(quote);
}

// Hex pairs separated by '-' within a two-byte group and by a space between groups: 4 bytes 01 02
// 03 04 give "<4-byte object 01-02 03-04>".
void TextSink::appendBytes(const void *data, std::size_t size)
{
    static const char hex[] = "0123456789ABCDEF";
    const auto *bytes = static_cast<const unsigned char *>(data);
    append('<');
    appendUnsigned(size);
    append("-byte object");
    for (std::size_t i = 0; i < size; i++)
    {
        append(i == 0 ? ' ' : (i % 2 == 0 ? ' ' : '-'));
        append(hex[bytes[i] >> 4]);
        append(hex[bytes[i] & 0xFu]);
    }
    append('>');
}

// The text is appended again through append, so this sink's own capacity limit applies to the
// copy.
void TextSink::copyFrom(const TextSink &other)
{
    length_ = 0;
    cut_ = false;
    buffer_[0] = '\0';
    append(other.c_str());
}

namespace detail
{

namespace
{

// Head and tail of the registration list; the tail makes each append constant time and keeps
// registration order.
TestInfo *first_test = nullptr;
TestInfo *last_test = nullptr;

// State of the test being run, reset by runAllTests before each test and set by AssertHelper and
// SuccessHelper.
struct CurrentTest
{
    bool failed;
    bool fatal;
    bool skipped;
};
CurrentTest current{};

void write(const char *text)
{
    semihost_write0(text);
}

void write(unsigned value)
{
    // 16 characters hold the 10 digits of any 32-bit unsigned.
    FixedText<16> text;
    text.appendUnsigned(value);
    write(text.c_str());
}

void writeTestName(const TestInfo &test)
{
    write(test.suite);
    write(".");
    write(test.name);
}

// Distance in representable values between two floats or doubles, on the
// sign-magnitude integer line; NaN compares unequal to everything.
template <typename Float, typename Bits> bool almostEqual(Float a, Float b)
{
    // A NaN on either side makes the floats unequal, even when both are NaN.
    if (a != a || b != b)
    {
        return false;
    }
    // The top bit of the integer holding the float's bits.
    constexpr Bits sign = Bits{1} << (sizeof(Bits) * 8 - 1);
    // Maps sign-magnitude bits onto an unsigned line that rises with the value: negatives are
    // negated, positives get the sign bit set. +0.0 and -0.0 both map to the sign bit alone and so
    // compare equal.
    auto biased = [](Float f)
    {
        const Bits bits = std::bit_cast<Bits>(f);
        return (bits & sign) != 0 ? static_cast<Bits>(~bits + 1) : static_cast<Bits>(bits | sign);
    };
    const Bits x = biased(a);
    const Bits y = biased(b);
    // Equal when at most 4 representable values apart.
    return (x >= y ? x - y : y - x) <= 4u;
}

} // namespace

TestInfo::TestInfo(const char *suite_name, const char *test_name, void (*run_test)(),
                   void (*set_up)(), void (*tear_down)())
    : suite(suite_name), name(test_name), run(run_test), set_up_suite(set_up),
      tear_down_suite(tear_down)
{
    // The first registration becomes the head; later ones link onto the tail.
    if (last_test == nullptr)
    {
        first_test = this;
    }
    else
    {
        last_test->next = this;
    }
    last_test = this;
}

void AssertHelper::operator=(const ::testing::Message &message) const
{
    // Any report fails the test; `fatal` stays set once any fatal assertion has fired.
    current.failed = true;
    current.fatal = current.fatal || fatal_;
    write(file_);
    write(":");
    write(static_cast<unsigned>(line_));
    write(": Failure\n");
    // The summary line is skipped when null or empty; the streamed context follows on its own
    // line.
    if (summary_ != nullptr && summary_[0] != '\0')
    {
        write(summary_);
        write("\n");
    }
    if (!message.empty())
    {
        write(message.c_str());
        write("\n");
    }
}

void SuccessHelper::operator=(const ::testing::Message &message) const
{
    // SUCCEED() records nothing; only a skip marks the test.
    if (skip_)
    {
        current.skipped = true;
        if (!message.empty())
        {
            write("Skipped: ");
            write(message.c_str());
            write("\n");
        }
    }
}

bool currentTestHasFailure()
{
    return current.failed;
}
bool currentTestHasFatalFailure()
{
    return current.fatal;
}

::testing::AssertionResult booleanFailure(const ::testing::AssertionResult &result,
                                          const char *expression, const char *actual,
                                          const char *expected)
{
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    // Example output: "Value of: ok\n  Actual: false\nExpected: true", with the result's own
    // message in parentheses after the actual value.
    failure << "Value of: " << expression << "\n  Actual: " << actual;
    if (result.message()[0] != '\0')
    {
        failure << " (" << result.message() << ")";
    }
    return failure << "\nExpected: " << expected;
}

::testing::AssertionResult compareStrEq(const char *e1, const char *e2, const char *lhs,
                                        const char *rhs)
{
    // Two nulls are equal, a null and a non-null string are not; otherwise strcmp decides.
    const bool equal = (lhs == nullptr || rhs == nullptr) ? lhs == rhs : std::strcmp(lhs, rhs) == 0;
    if (equal)
    {
        return ::testing::AssertionSuccess();
    }
    return equalityFailure(e1, e2, lhs, rhs);
}

::testing::AssertionResult compareStrNe(const char *e1, const char *e2, const char *lhs,
                                        const char *rhs)
{
    const bool equal = (lhs == nullptr || rhs == nullptr) ? lhs == rhs : std::strcmp(lhs, rhs) == 0;
    if (!equal)
    {
        return ::testing::AssertionSuccess();
    }
    return comparisonFailure(e1, e2, "!=", lhs, rhs);
}

::testing::AssertionResult compareNear(const char *e1, const char *e2,
                                       const char *abs_error_expression, double lhs, double rhs,
                                       double abs_error)
{
    // When either side is NaN, no comparison holds and the check fails.
    const double difference = lhs > rhs ? lhs - rhs : rhs - lhs;
    if (difference <= abs_error)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "The difference between " << e1 << " and " << e2 << " is " << difference
           << ", which exceeds " << abs_error_expression << ", where\n"
           << e1 << " evaluates to " << lhs << ",\n"
           << e2 << " evaluates to " << rhs << ", and\n"
           << abs_error_expression << " evaluates to " << abs_error << ".";
}

::testing::AssertionResult compareFloatEq(const char *e1, const char *e2, float lhs, float rhs)
{
    if (almostEqual<float, std::uint32_t>(lhs, rhs))
    {
        return ::testing::AssertionSuccess();
    }
    return equalityFailure(e1, e2, lhs, rhs);
}

::testing::AssertionResult compareDoubleEq(const char *e1, const char *e2, double lhs, double rhs)
{
    if (almostEqual<double, std::uint64_t>(lhs, rhs))
    {
        return ::testing::AssertionSuccess();
    }
    return equalityFailure(e1, e2, lhs, rhs);
}

int runAllTests()
{
    unsigned total = 0;
    // The list is counted first so that the header can show the total.
    for (const TestInfo *test = first_test; test != nullptr; test = test->next)
    {
        total++;
    }
    write("[==========] Running ");
    write(total);
    write(total == 1 ? " test.\n" : " tests.\n");

    unsigned passed = 0;
    unsigned failed = 0;
    unsigned skipped = 0;
    const TestInfo *previous = nullptr;
    for (TestInfo *test = first_test; test != nullptr; test = test->next)
    {
        // Tests of one suite are registered together; its suite-level set-up
        // runs before the first of them and its tear-down after the last.
        if (previous == nullptr || std::strcmp(previous->suite, test->suite) != 0)
        {
            // Suites are compared by name, so the set-up runs whenever the suite name differs from
            // the previous test's.
            test->set_up_suite();
        }
        // Clears the failure, fatal and skip marks left by the previous test.
        current = CurrentTest{};
        write("[ RUN      ] ");
        writeTestName(*test);
        write("\n");
        test->run();
        // Kept on the TestInfo for the list of failures printed at the end.
        test->failed = current.failed;
        // A failure outranks a skip: a test that failed and then skipped counts as failed.
        if (current.failed)
        {
            failed++;
            write("[  FAILED  ] ");
        }
        else if (current.skipped)
        {
            skipped++;
            write("[  SKIPPED ] ");
        }
        else
        {
            passed++;
            write("[       OK ] ");
        }
        writeTestName(*test);
        write("\n");
        if (test->next == nullptr || std::strcmp(test->next->suite, test->suite) != 0)
        {
            // Runs when the next test belongs to another suite or there is none.
            test->tear_down_suite();
        }
        previous = test;
    }

    write("[==========] ");
    write(total);
    write(total == 1 ? " test ran.\n" : " tests ran.\n");
    if (failed != 0)
    {
        write("[  FAILED  ] ");
        write(failed);
        write(failed == 1 ? " test, listed below:\n" : " tests, listed below:\n");
        for (const TestInfo *test = first_test; test != nullptr; test = test->next)
        {
            if (test->failed)
            {
                write("[  FAILED  ] ");
                writeTestName(*test);
                write("\n");
            }
        }
    }
    // With no tests the run returns 1 even though nothing failed.
    if (total == 0)
    {
        write("No tests are registered: an image without tests is an error.\n");
    }
    write(passed);
    write(" passed, ");
    write(failed);
    write(" failed");
    if (skipped != 0)
    {
        write(", ");
        write(skipped);
        write(" skipped");
    }
    write("\n");
    return (failed == 0 && total != 0) ? 0 : 1;
}

} // namespace detail
} // namespace minitest

// Nothing is ever allocated on the heap in a test image; these keep the
// deleting destructors of test classes from pulling the allocator in, and
// turn a pure virtual call into a reported failure instead of a hang.
void operator delete(void *) noexcept
{
    // Exits with status 1 so the harness sees a failure.
    semihost_write0("\nFAULT: operator delete called in a test image\n");
    semihost_exit(1);
}

void operator delete(void *, std::size_t) noexcept
{
    semihost_write0("\nFAULT: operator delete called in a test image\n");
    semihost_exit(1);
}

// Called on a pure virtual call; reports it and exits with status 1.
extern "C" void __cxa_pure_virtual()
{
    semihost_write0("\nFAULT: pure virtual function called\n");
    semihost_exit(1);
}

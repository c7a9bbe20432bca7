// Print engine. Builds for the host (GoogleTest) and for the target
// (minitest on the emulated Cortex-M4F), where 32-bit arithmetic, the
// variadic calling convention and alignment differ.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "mv_util_stdio.h"

namespace
{

// One formatting, done three ways: into a buffer, count-only, and bounded to
// a buffer just large enough. All three must agree.
struct Formatted
{
    // Target of the unbounded call, which is given no size, so every case's text must fit in these
    // 96 bytes.
    char text[96];
    uint32_t written;
    // Result of the same formatting with a null destination, the count-only mode.
    uint32_t counted;
    // True only when the bounded call returned the same length and produced the same text as the
    // unbounded one.
    bool boundedAgrees;
};

// Runs one format three times from three copies of the same argument list, because a va_list is
// used up by the call that reads it. The bounded size is written + 1, just room for the text and
// its terminator, so a correct engine loses nothing there. For example, fmt("%5d", -42) gives
// written 5, then a bounded call with size 6 that must also give "  -42" and 5.
Formatted fmt(const char *format, ...)
{
    Formatted r{};
    va_list a;
    va_list b;
    va_list c;
    va_start(a, format);
    // Both copies are taken before a is handed to any call, while a still points at the first
    // argument.
    va_copy(b, a);
    va_copy(c, a);
    r.written = mv_util_stdio_vsprintf(r.text, format, a);
    r.counted = mv_util_stdio_vsprintf(nullptr, format, b);
    char bounded[sizeof(r.text)];
    // The bound depends on the first call's result, so the unbounded call must run first.
    uint32_t n = mv_util_stdio_vsnprintf(bounded, r.written + 1u, format, c);
    r.boundedAgrees = n == r.written && std::strcmp(bounded, r.text) == 0;
    // Each va_start and va_copy needs its own va_end.
    va_end(c);
    va_end(b);
    va_end(a);
    return r;
}

// The Formatted part is filled when the case array is initialised, so all formatting runs before
// checkCases looks at any case.
struct FormatCase
{
    const char *expected;
    Formatted got;
};

// Checks each case four ways: the text, the written count and the counted count against strlen of
// the expected text, and the bounded agreement. Failures name the case index.
void checkCases(const FormatCase *cases, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        const FormatCase &c = cases[i];
        const uint32_t len = static_cast<uint32_t>(std::strlen(c.expected));
        EXPECT_STREQ(c.expected, c.got.text) << "case " << i;
        EXPECT_EQ(len, c.got.written) << "case " << i;
        EXPECT_EQ(len, c.got.counted) << "case " << i;
        EXPECT_TRUE(c.got.boundedAgrees) << "case " << i;
    }
}

// Variadic arguments of "ll" conversions are (unsigned) long long, which
// uint64_t is not on every host.
constexpr unsigned long long kU64Max = ~0ull;
// Written as -max - 1 because the literal 0x8000000000000000ll does not fit long long and would
// take an unsigned type.
constexpr long long kI64Min = -0x7FFFFFFFFFFFFFFFll - 1;
constexpr long long kI64Max = 0x7FFFFFFFFFFFFFFFll;

// Formats with a null destination, so nothing is written and only the length comes back; it shows
// whether every argument was taken in order.
uint32_t countOnly(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    uint32_t n = mv_util_stdio_vsprintf(nullptr, format, args);
    va_end(args);
    return n;
}

} // namespace

// Rules shown here: '-' does not left-justify numbers, a width smaller than the digits never cuts
// them, zeros from '0' go after the sign, and only "ll" widens the argument to 64 bits.
TEST(StdioFormat, IntegersWidthsAndPadding)
{
    static const FormatCase cases[] = {
        {"  -42", fmt("%5d", -42)},
        {"-0042", fmt("%05d", -42)},
        {"   42", fmt("%-5d", 42)},
        {"  -42", fmt("%-5d", -42)}, // numbers are always right-justified
        {"12345", fmt("%2d", 12345)},
        {"-2147483648", fmt("%d", INT32_MIN)},
        {"2147483647", fmt("%i", INT32_MAX)},
        {"-7", fmt("%d", -7)},
        {"4294967295", fmt("%u", UINT32_MAX)},
        {"   42", fmt("%5u", 42u)},
        {"00042", fmt("%05u", 42u)},
        {"ff", fmt("%x", 255u)},
        {"FF", fmt("%X", 255u)},
        {"0000001f", fmt("%08x", 31u)},
        {"0", fmt("%x", 0u)},
        {"abc", fmt("%3x", 0xABCu)},
        {"deadbeef DEADBEEF", fmt("%x %X", 0xDEADBEEFu, 0xDEADBEEFu)},
        {"100000000", fmt("%llx", 0x100000000ull)},
        {"FFFFFFFFFFFFFFFF", fmt("%llX", kU64Max)},
        {"18446744073709551615", fmt("%llu", kU64Max)},
        {"-9223372036854775808", fmt("%lld", kI64Min)},
        {"9223372036854775807", fmt("%lli", kI64Max)},
        {"-5", fmt("%lld", -5ll)},
        {"  -123456789012", fmt("%15lld", -123456789012ll)},
        {"-00123456789012", fmt("%015lld", -123456789012ll)},
        // One 'l' changes nothing: one 32-bit argument each.
        {"7 8", fmt("%lu %d", 7u, 8)},
        {"-3 9", fmt("%ld %lx", -3, 9u)},
    };
    // Element count from the array's size, so adding a case needs no other change.
    checkCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Rules shown here: '0' pads strings with zeros, precision does not truncate, a null string prints
// nothing, %c takes the low byte (0x141 gives 0x41, 'A'), %c ignores width, and an unknown letter
// is printed as itself.
TEST(StdioFormat, CharactersStringsAndOtherLetters)
{
    static const FormatCase cases[] = {
        {"    ab", fmt("%6s", "ab")},
        {"ab    ", fmt("%-6s", "ab")},
        {"0000ab", fmt("%06s", "ab")},
        {"abc", fmt("%1s", "abc")},
        {"abc", fmt("%-2s", "abc")},
        {"abcdef", fmt("%.2s", "abcdef")}, // no truncation
        {"[]", fmt("[%s]", static_cast<const char *>(nullptr))},
        {"A", fmt("%c", 0x141)},
        {"x", fmt("%5c", 'x')}, // width ignored
        {"%", fmt("%%")},
        {"100%", fmt("%d%%", 100)},
        {"q", fmt("%q")},
        {"q5", fmt("%q%d", 5)}, // an unknown letter consumes no argument
        {"l", fmt("%lll")},
        {"plain text", fmt("plain text")},
        {"a=1 b=two c=3", fmt("a=%d b=%s c=%u", 1, "two", 3u)},
    };
    checkCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// A format that ends after '%', a flag, a width or length letters prints the text before it and
// stops, without reading past the terminator.
TEST(StdioFormat, FormatEndingInsideAConversionStopsAtItsEnd)
{
    static const FormatCase cases[] = {
        {"abc", fmt("abc%")},   {"abc", fmt("abc%5")},  {"abc", fmt("abc%l")},
        {"abc", fmt("abc%ll")}, {"abc", fmt("abc%05")}, {"abc", fmt("abc%-3.2")},
    };
    checkCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Rules shown here: whole values print one decimal ("2.0") whatever the precision, rounding is
// half away from zero (0.125 to "0.13", -9.5 to "-10."), precision 0 keeps the point, width is
// ignored, magnitudes from 2^31 up and non-finite values print "#.#", and values below the
// smallest converted magnitude print "0.0".
TEST(StdioFormat, Floats)
{
    static const FormatCase cases[] = {
        {"0.0", fmt("%f", 0.0)},
        {"0.0", fmt("%f", -0.0)},
        {"2.0", fmt("%f", 2.0)},
        {"2.0", fmt("%.3f", 2.0)},
        {"1.500000", fmt("%f", 1.5)},
        {"1.500000", fmt("%F", 1.5)},
        {"1.500000", fmt("%12f", 1.5)}, // width ignored
        {"-0.500000", fmt("%f", -0.5)},
        {"0.13", fmt("%.2f", 0.125)},
        {"3.", fmt("%.0f", 2.5)},
        {"1.", fmt("%.0f", 0.5)},
        {"-10.", fmt("%.0f", -9.5)},
        {"-10.00", fmt("%.2f", -9.999)},
        {"10.0", fmt("%.1f", 9.96)},
        {"0.100", fmt("%.3f", 0.0999)},
        {"3.1416", fmt("%.4f", 3.14159265)},
        {"0.50000000000000000", fmt("%.20f", 0.5)}, // 17 digits fit the 20-byte float text
        {"2147483520.0", fmt("%f", 2147483520.0)},
        {"0.000000", fmt("%f", 1.1920929e-07)}, // 2^-23, the smallest magnitude converted
        {"#.#", fmt("%f", 2147483648.0)},
        {"#.#", fmt("%f", 1e10)},
        {"#.#", fmt("%f", 1e300)},
        {"#.#", fmt("%f", 3.4028234663852886e38)}, // FLT_MAX itself
        {"#.#", fmt("%f", 3.5e38)},                // above FLT_MAX, below 2^128
        {"#.#", fmt("%f", -3.5e38)},
        {"#.#", fmt("%f", -__builtin_inf())},
        {"#.#", fmt("%f", __builtin_nan(""))},
        {"0.0", fmt("%f", 1e-9)},
        {"0.0", fmt("%f", -1e-9)},
        {"x=1.250000 n=7", fmt("x=%f n=%d", 1.25, 7)},
    };
    checkCases(cases, sizeof(cases) / sizeof(cases[0]));
}

// Every conversion must take its argument even when nothing is written, or later arguments are
// read from the wrong place.
TEST(StdioFormat, CountOnlyConsumesEveryArgumentAndWritesNothing)
{
    EXPECT_EQ(5u, countOnly("%d-%s", 12, "ab"));

    // A float conversion in count-only mode still takes its double, so the
    // string after it is read from the right place.
    EXPECT_EQ(14u, countOnly("%f %d|%s", 1.5, 42, "xy"));
    // "-10.00|x" is 8 characters.
    EXPECT_EQ(8u, countOnly("%.2f|%s", -9.999, "x"));
    // An out-of-range float still takes its double; "#.#|x" is 5 characters.
    EXPECT_EQ(5u, countOnly("%f|%s", 1e10, "x"));

    char buf[8];
    std::memset(buf, '#', sizeof(buf));
    // Size 0 writes nothing, not even a terminator, yet returns the full length of "12-ab".
    EXPECT_EQ(5u, mv_util_stdio_snprintf(buf, 0, "%d-%s", 12, "ab"));
    for (char c : buf)
    {
        EXPECT_EQ('#', c);
    }
}

// For each size the text keeps size - 1 characters plus a terminator, the return is always the
// full length 10, and bytes from the size on stay untouched. A size of 16 has room for all of it.
TEST(StdioFormat, BoundedFormattingNeverPassesItsSize)
{
    struct Case
    {
        uint32_t size;
        const char *expected;
    };
    static const Case cases[] = {{1, ""},           {2, "0"},           {8, "0123456"},
                                 {10, "012345678"}, {11, "0123456789"}, {16, "0123456789"}};
    for (const Case &c : cases)
    {
        char buf[20];
        std::memset(buf, '#', sizeof(buf));
        EXPECT_EQ(10u, mv_util_stdio_snprintf(buf, c.size, "%s", "0123456789"))
            << "size " << c.size;
        EXPECT_STREQ(c.expected, buf) << "size " << c.size;
        for (uint32_t i = c.size; i < sizeof(buf); i++)
        {
            EXPECT_EQ('#', buf[i]) << "size " << c.size << " byte " << i;
        }
    }

    // Padding and float text are cut at the bound as well.
    char buf[12];
    std::memset(buf, '#', sizeof(buf));
    // The return counts all 1000 characters, 999 spaces and the '5', while a size of 6 keeps five
    // spaces and the terminator.
    EXPECT_EQ(1000u, mv_util_stdio_snprintf(buf, 6, "%1000d", 5));
    EXPECT_STREQ("     ", buf);
    EXPECT_EQ('#', buf[6]);
    std::memset(buf, '#', sizeof(buf));
    // "1.500000" is 8 long; a size of 4 keeps "1.5".
    EXPECT_EQ(8u, mv_util_stdio_snprintf(buf, 4, "%f", 1.5));
    EXPECT_STREQ("1.5", buf);
    EXPECT_EQ('#', buf[4]);
}

namespace
{

// What the registered print routine last received, and how often it was called.
struct Capture
{
    int calls;
    char text[300];
    uint32_t len;
};
// Shared by captureRoutine and the tests; reset in SetUp.
Capture capture;

void captureRoutine(char *pcStr)
{
    capture.calls++;
    capture.len = static_cast<uint32_t>(std::strlen(pcStr));
    // Copies the text with its terminator only when it fits the 300 bytes; longer text copies
    // nothing but still records its length.
    std::memcpy(capture.text, pcStr,
                capture.len + 1u < sizeof(capture.text) ? capture.len + 1u : 0u);
}

class StdioPrint : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        capture = Capture{};
        // Clears any registered routine so each test starts with none; TearDown clears it again so
        // none stays registered for later tests.
        mv_util_stdio_printf_init(nullptr);
    }
    void TearDown() override { mv_util_stdio_printf_init(nullptr); }
};

} // namespace

TEST_F(StdioPrint, NothingIsPrintedBeforeARoutineIsRegistered)
{
    // With no routine the return is 0, not the formatted length.
    EXPECT_EQ(0u, mv_util_stdio_printf("abc %d\n", 5));
    EXPECT_EQ(0, capture.calls);
}

TEST_F(StdioPrint, RoutineGetsTheWholeTextOnceAndLineEndsAsTheyAre)
{
    mv_util_stdio_printf_init(captureRoutine);
    // The return is the length of the text handed to the routine.
    EXPECT_EQ(4u, mv_util_stdio_printf("abc\n"));
    EXPECT_EQ(1, capture.calls);
    EXPECT_STREQ("abc\n", capture.text);

    EXPECT_EQ(9u, mv_util_stdio_printf("%s=%03d\r\n", "val", 7));
    EXPECT_EQ(2, capture.calls);
    EXPECT_STREQ("val=007\r\n", capture.text);
}

TEST_F(StdioPrint, ALaterRegistrationReplacesTheRoutine)
{
    mv_util_stdio_printf_init(captureRoutine);
    mv_util_stdio_printf("one");
    mv_util_stdio_printf_init(nullptr);
    EXPECT_EQ(0u, mv_util_stdio_printf("two"));
    EXPECT_EQ(1, capture.calls);
    EXPECT_STREQ("one", capture.text);
}

TEST_F(StdioPrint, TextLongerThanThePrintBufferIsCutTo255)
{
    mv_util_stdio_printf_init(captureRoutine);
    // "%300s|" would be 301 characters: 297 spaces, "end" and '|'. Only the first 255 reach the
    // routine, all spaces, and printf returns that cut length, unlike snprintf's full length.
    EXPECT_EQ(255u, mv_util_stdio_printf("%300s|", "end"));
    EXPECT_EQ(255u, capture.len);
    for (uint32_t i = 0; i < capture.len; i++)
    {
        EXPECT_EQ(' ', capture.text[i]) << i;
    }

    // A text of exactly 255 characters passes whole.
    char exact[256];
    std::memset(exact, 'e', 255);
    exact[255] = '\0';
    EXPECT_EQ(255u, mv_util_stdio_printf("%s", exact));
    EXPECT_STREQ(exact, capture.text);
}

TEST_F(StdioPrint, TerminalClearSendsEighteenNewlinesInOneString)
{
    mv_util_stdio_printf_init(captureRoutine);
    mv_util_stdio_terminal_clear();
    EXPECT_EQ(1, capture.calls);
    // The eighteen newlines arrive in one routine call, not one per line.
    EXPECT_STREQ("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", capture.text);
}

// Zero counts as one digit in both bases; the to-string functions with a null buffer return the
// same counts without writing.
TEST(StdioConvert, DigitCounts)
{
    struct U
    {
        uint64_t value;
        int dec;
        int hex;
    };
    static const U cases[] = {
        {0, 1, 1},
        {9, 1, 1},
        {10, 2, 1},
        {15, 2, 1},
        {16, 2, 2},
        {99, 2, 2},
        {100, 3, 2},
        {0xFFFFFFFFull, 10, 8},
        {0x100000000ull, 10, 9},
        {9999999999999999999ull, 19, 16},
        {10000000000000000000ull, 20, 16},
        {kU64Max, 20, 16},
    };
    for (const U &c : cases)
    {
        EXPECT_EQ(c.dec, ndigits_in_u64(c.value)) << c.value;
        EXPECT_EQ(c.hex, ndigits_in_hex(c.value)) << c.value;
        EXPECT_EQ(c.dec, uint64_to_str(c.value, nullptr)) << c.value;
        EXPECT_EQ(c.hex, uint64_to_hexstr(c.value, nullptr, true)) << c.value;
    }

    struct S
    {
        int64_t value;
        int digits;
    };
    // The sign is not counted: the minimum has 19 digits, the same as the maximum.
    static const S signedCases[] = {{0, 1},   {-1, 1},       {-9, 1},
                                    {-10, 2}, {kI64Max, 19}, {kI64Min, 19}};
    for (const S &c : signedCases)
    {
        EXPECT_EQ(c.digits, ndigits_in_i64(c.value)) << c.value;
    }
}

TEST(StdioConvert, NumberText)
{
    char buf[24];
    EXPECT_EQ(20, uint64_to_str(kU64Max, buf));
    EXPECT_STREQ("18446744073709551615", buf);
    EXPECT_EQ(1, uint64_to_str(0, buf));
    EXPECT_STREQ("0", buf);
    EXPECT_EQ(10, uint64_to_str(1000000000, buf));
    EXPECT_STREQ("1000000000", buf);

    // The last argument true gives lower-case hex digits, false upper-case.
    EXPECT_EQ(8, uint64_to_hexstr(0xC0FFEE42u, buf, true));
    EXPECT_STREQ("c0ffee42", buf);
    EXPECT_EQ(8, uint64_to_hexstr(0xC0FFEE42u, buf, false));
    EXPECT_STREQ("C0FFEE42", buf);
    EXPECT_EQ(1, uint64_to_hexstr(0, buf, false));
    EXPECT_STREQ("0", buf);
}

// Parsing stops at the first non-digit; used counts characters read, a leading '-' included, so
// "-" alone gives 0 and used 1. A negative result comes back as its 32-bit two's complement.
TEST(StdioConvert, DecimalStringToInt)
{
    struct Case
    {
        const char *text;
        uint32_t value;
        uint32_t used;
    };
    static const Case cases[] = {
        {"123abc", 123u, 3}, {"-45x", static_cast<uint32_t>(-45), 3},
        {"x", 0u, 0},        {"", 0u, 0},
        {"-", 0u, 1},        {"007", 7u, 3},
        {"-0", 0u, 2},       {"4294967295", 4294967295u, 10},
    };
    for (const Case &c : cases)
    {
        // Preset to 99 so a call that leaves used unset fails the check.
        uint32_t used = 99;
        EXPECT_EQ(c.value, decstr_to_int(c.text, &used)) << c.text;
        EXPECT_EQ(c.used, used) << c.text;
        // A null used pointer must give the same value.
        EXPECT_EQ(c.value, decstr_to_int(c.text, nullptr)) << c.text;
    }
}

TEST(StdioConvert, StrlenAndPadding)
{
    // A null string has length 0.
    EXPECT_EQ(0u, simple_strlen(nullptr));
    char abc[] = "abc";
    EXPECT_EQ(3u, simple_strlen(abc));
    char empty[] = "";
    EXPECT_EQ(0u, simple_strlen(empty));

    char buf[8];
    std::memset(buf, '#', sizeof(buf));
    // padbuffer writes count copies of the character and returns count; a count of zero or less
    // writes nothing and returns 0.
    EXPECT_EQ(3, padbuffer(buf, 'x', 3));
    EXPECT_EQ(0, std::memcmp(buf, "xxx#", 4));
    EXPECT_EQ(0, padbuffer(buf, 'y', 0));
    EXPECT_EQ(0, padbuffer(buf, 'y', -2));
    EXPECT_EQ(0, std::memcmp(buf, "xxx#", 4));
    // A null buffer still returns the count, without writing.
    EXPECT_EQ(5, padbuffer(nullptr, 'z', 5));
}

namespace
{

// ftoa reads the buffer size from the buffer's first word.
int ftoaWithSize(float value, char *buf, uint32_t size, int precision)
{
    // Copied bytewise so the size word can be placed at any address, including the odd one below.
    std::memcpy(buf, &size, sizeof(size));
    return ftoa(value, buf, precision);
}

} // namespace

// Error results seen here: -3 when the text does not fit the size, -2 for magnitudes too large or
// infinite, -1 for magnitudes too small; success returns the text length. The printf cases show -2
// printed as "#.#" and -1 as "0.0".
TEST(StdioFtoa, ResultsAndErrorReturns)
{
    struct Case
    {
        float value;
        uint32_t size;
        int precision;
        int result;
        const char *text; // nullptr for an error result
    };
    static const Case cases[] = {
        {1.5f, 3, 6, -3, nullptr},
        {1.5f, 0, 6, -3, nullptr},
        {1e10f, 20, 6, -2, nullptr},
        {__builtin_inff(), 20, 6, -2, nullptr},
        {1e-9f, 20, 6, -1, nullptr},
        {-1e-9f, 20, 6, -1, nullptr},
        {0.0f, 4, 6, 3, "0.0"},
        {2.0f, 20, 0, 3, "2.0"},
        {0.25f, 20, 2, 4, "0.25"},
        {0.25f, 20, 1, 3, "0.3"},
        {-123.375f, 20, 3, 8, "-123.375"},
        {0.5f, 20, 20, 19, "0.50000000000000000"},
        {0.5f, 8, 20, 7, "0.50000"}, // digits limited by the buffer size
    };
    for (const Case &c : cases)
    {
        char buf[24];
        EXPECT_EQ(c.result, ftoaWithSize(c.value, buf, c.size, c.precision)) << c.value;
        if (c.text != nullptr)
        {
            EXPECT_STREQ(c.text, buf) << c.value;
        }
    }
}

TEST(StdioFtoa, WorksOnAnUnalignedBuffer)
{
    char raw[32];
    // An odd address, so ftoa's size read and writes cannot rely on word alignment.
    char *buf = raw + 1;
    EXPECT_EQ(8, ftoaWithSize(1.5f, buf, 20, 6));
    EXPECT_STREQ("1.500000", buf);
}

TEST(StdioFtoa, NeverWritesPastTheBufferSize)
{
    // Rounding that carries out of the leading digit makes the text one
    // longer than the digit budget allowed for; integer digits are not
    // budgeted at all. Neither may reach past the size word's promise.
    struct Case
    {
        float value;
        uint32_t size;
        int precision;
        int result;
        const char *text;
    };
    static const Case cases[] = {
        {9.96f, 4, 1, 3, "10."},    // carry would make "10.0"; one place less keeps it in 4 bytes
        {9.96f, 5, 1, 4, "10.0"},   // room for it
        {-9.5f, 4, 0, -3, nullptr}, // "-10." does not fit 4 bytes at all
        {12345.5f, 4, 2, -3, nullptr}, {123.0f, 5, 2, -3, nullptr}, // "123.0" needs 6 bytes
        {123.0f, 6, 2, 5, "123.0"},
    };
    for (const Case &c : cases)
    {
        char buf[16];
        // Filled with '#' so any byte written at or past the size shows up below.
        std::memset(buf, '#', sizeof(buf));
        EXPECT_EQ(c.result, ftoaWithSize(c.value, buf, c.size, c.precision)) << c.value;
        if (c.text != nullptr)
        {
            EXPECT_STREQ(c.text, buf) << c.value;
        }
        // Every byte from the size on must still be '#', on error results too.
        for (uint32_t i = c.size; i < sizeof(buf); i++)
        {
            EXPECT_EQ('#', buf[i]) << c.value << " byte " << i;
        }
    }
}

// Checks divu64_10 against compiler division on values around 10, the 32-bit boundary and the top
// of the range, then exhaustively below 100000, then on pseudo-random values.
TEST(StdioConvert, DivisionByTenMatchesDivision)
{
    static const uint64_t edges[] = {
        0,
        1,
        9,
        10,
        11,
        19,
        20,
        99,
        100,
        0x7FFFFFFFull,
        0xFFFFFFF9ull,
        0xFFFFFFFAull,
        0xFFFFFFFFull,
        0x100000000ull,
        0x100000009ull,
        0x10000000Aull,
        9999999999999999999ull,
        10000000000000000000ull,
        0x7FFFFFFFFFFFFFFFull,
        kU64Max - 10,
        kU64Max - 5,
        kU64Max,
    };
    for (uint64_t v : edges)
    {
        EXPECT_EQ(v / 10u, divu64_10(v)) << v;
    }
    for (uint64_t v = 0; v < 100000; v++)
    {
        ASSERT_EQ(v / 10u, divu64_10(v)) << v;
    }

    // Random values over the whole range and over the 32-bit range, which
    // takes the 32-bit path.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 50000; i++)
    {
        // A xorshift64 step with shifts 13, 7 and 17; the seed is nonzero, so x never reaches
        // zero.
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        ASSERT_EQ(x / 10u, divu64_10(x)) << x;
        const uint64_t small = x & 0xFFFFFFFFu;
        ASSERT_EQ(small / 10u, divu64_10(small)) << small;
        // Shifting right by 0 to 31 bits spreads values over magnitudes between the 32-bit and
        // full-range cases.
        const uint64_t mid = x >> (x & 31u);
        ASSERT_EQ(mid / 10u, divu64_10(mid)) << mid;
    }
}

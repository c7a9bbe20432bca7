// Trace lines: formatting, verbatim printing with "\n", and the cut of long
// lines. Builds for the host and for the emulated Cortex-M4F.
#include <gtest/gtest.h>

#include <cstring>

#include "mv_util_stdio.h"
#include "wsf_trace.h"

namespace
{

// Everything the output routine received, in order.
struct Output
{
    char text[1024];
    uint32_t len;
    unsigned calls;
};
Output out;

void collect(char *pcStr)
{
    out.calls++;
    for (const char *p = pcStr; *p != '\0' && out.len + 1 < sizeof(out.text); p++)
    {
        out.text[out.len++] = *p;
    }
    out.text[out.len] = '\0';
}

class WsfTraceTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        out = Output{};
        mv_util_stdio_printf_init(collect);
    }
    void TearDown() override { mv_util_stdio_printf_init(nullptr); }
};

char longText[1001];

const char *textOf(uint32_t n, char c)
{
    std::memset(longText, c, n);
    longText[n] = '\0';
    return longText;
}

} // namespace

TEST_F(WsfTraceTest, FormatsOneLineAndAppendsTheLineBreak)
{
    WsfTrace("conn %d opened, handle 0x%04x", 1, 0x41u);
    EXPECT_STREQ("conn 1 opened, handle 0x0041\n", out.text);
    EXPECT_EQ(2u, out.calls); // the line, then its break
}

TEST_F(WsfTraceTest, PercentSignsInValuesAndDoubledInTheFormatStayText)
{
    struct Case
    {
        const char *format;
        const char *value;
        const char *expected;
    };
    static const Case cases[] = {
        {"name: %s", "%d%s%n", "name: %d%s%n\n"},
        {"100%% of %s", "x", "100% of x\n"},
        {"%s", "", "\n"},
    };
    for (const Case &c : cases)
    {
        out = Output{};
        WsfTrace(c.format, c.value);
        EXPECT_STREQ(c.expected, out.text) << c.format;
    }
}

TEST_F(WsfTraceTest, LinesUpTo255CharactersArePrintedWhole)
{
    static const uint32_t lens[] = {0, 1, 254, 255};
    for (uint32_t n : lens)
    {
        out = Output{};
        WsfTrace("%s", textOf(n, 'a'));
        ASSERT_EQ(n + 1, out.len) << n;
        EXPECT_EQ(0, std::memcmp(out.text, longText, n)) << n;
        EXPECT_EQ('\n', out.text[n]) << n;
    }
}

TEST_F(WsfTraceTest, LongerLinesAreCutTo255AndTheCallerGoesOn)
{
    // A peer's name or notification text can be any length; the trace must
    // neither overrun its line nor stop the device.
    static const uint32_t lens[] = {256, 300, 1000};
    for (uint32_t n : lens)
    {
        out = Output{};
        WsfTrace("title: %s", textOf(n, 'z'));
        ASSERT_EQ(256u, out.len) << n;
        EXPECT_EQ(0, std::memcmp(out.text, "title: zzz", 10)) << n;
        EXPECT_EQ('z', out.text[254]) << n;
        EXPECT_EQ('\n', out.text[255]) << n;
    }
    WsfTrace("next");
    EXPECT_STREQ("next\n", out.text + 256);
}

TEST_F(WsfTraceTest, NothingIsPrintedWithoutAnOutputRoutine)
{
    mv_util_stdio_printf_init(nullptr);
    WsfTrace("lost %d", 1);
    EXPECT_EQ(0u, out.calls);
}

extern "C" const char *wsf_headers_c_trace(void);

TEST(WsfTraceMacros, ReachWsfTraceFromCWhenEnabled)
{
    EXPECT_STREQ("c 42 ok\nw\n", wsf_headers_c_trace());
}

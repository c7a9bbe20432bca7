// Millisecond and microsecond delays on Orvane2: the boot-ROM count follows
// the system clock the clock generator reports, and the wait lasts that long.
#include <gtest/gtest.h>

#include "delay_counts.hpp"
#include "hw/hw_reg.h"
#include "mv_util_delay.h"
#include "orvane2_regs.h"
#include "sim/orvane2/chip.hpp"

namespace
{

struct DelayCase
{
    const char *name;
    bool clock24MHz;
    bool milliseconds;
    uint32_t amount;
    uint32_t counts;  // boot-ROM counts expected
    sim::Time waitNs; // the wait those counts make
};

void PrintTo(const DelayCase &c, std::ostream *os)
{
    *os << c.name;
}

class DelayOrvane2 : public ::testing::TestWithParam<DelayCase>
{
  protected:
    void setClock24MHz()
    {
        // The chip support only selects 48 MHz; the test writes the divider.
        hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, ORVANE2_CLKGEN_CLKKEY);
        hw_write32(ORVANE2_CLKGEN_CCTRL, ORVANE2_CLKGEN_CCTRL_SYSCLK_24MHZ);
        hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, 0);
        ASSERT_EQ(chip.clkgen().sysclkHz(), 24'000'000u);
    }

    sim::Board board;
    sim::orvane2::Chip chip{board};
};

TEST_P(DelayOrvane2, CountsFollowTheSystemClock)
{
    const DelayCase &c = GetParam();
    if (c.clock24MHz)
    {
        setClock24MHz();
    }
    delay_test::RomDelayLog rom(board);
    const sim::Time waited =
        delay_test::timeDelay(board, c.milliseconds, c.amount, mv_util_delay_ms, mv_util_delay_us);
    ASSERT_EQ(rom.counts().size(), 1u);
    EXPECT_EQ(rom.counts()[0], c.counts);
    // The wait itself, plus the cost of reading the clock setting.
    EXPECT_GE(waited, c.waitNs);
    EXPECT_LE(waited, c.waitNs + 200);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, DelayOrvane2,
    ::testing::Values(DelayCase{"TenMicrosecondsAt48MHz", false, false, 10, 160,
                                10 * sim::kNsPerUs},
                      DelayCase{"TenMicrosecondsAt24MHz", true, false, 10, 80, 10 * sim::kNsPerUs},
                      DelayCase{"OneMillisecondAt48MHz", false, true, 1, 16000, sim::kNsPerMs},
                      DelayCase{"OneMillisecondAt24MHz", true, true, 1, 8000, sim::kNsPerMs},
                      DelayCase{"TwoHundredFiftyMillisecondsAt48MHz", false, true, 250, 4'000'000,
                                250 * sim::kNsPerMs},
                      DelayCase{"OneMicrosecondAt24MHz", true, false, 1, 8, sim::kNsPerUs},
                      DelayCase{"ZeroWaitsNothing", false, true, 0, 0, 0}),
    [](const ::testing::TestParamInfo<DelayCase> &info) { return std::string(info.param.name); });

TEST(DelayOrvane2Limits, CountBeyondThirtyTwoBitsWrapsToAShorterWait)
{
    // 268436 ms x 16000 counts is just over 2^32: the documented wrap.
    sim::Board board;
    sim::orvane2::Chip chip{board};
    delay_test::RomDelayLog rom(board);
    mv_util_delay_ms(268436u);
    ASSERT_EQ(rom.counts().size(), 1u);
    EXPECT_EQ(rom.counts()[0], static_cast<uint32_t>(268436ull * 16000ull));
}

} // namespace

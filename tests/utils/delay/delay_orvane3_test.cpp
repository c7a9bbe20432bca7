// Millisecond and microsecond delays on Orvane3: the count follows the
// system clock in the clock generator's status; the chip support's delay
// takes its call overhead off before the boot ROM runs.
#include <gtest/gtest.h>

#include "delay_counts.hpp"
#include "mv_hal_clkgen.h"
#include "mv_util_delay.h"
#include "sim/orvane3/chip.hpp"

namespace
{

// Counts the chip support's delay keeps for its own call outside burst mode.
constexpr uint32_t kCallOverhead = 11;

struct DelayCase
{
    const char *name;
    bool clock24MHz;
    bool milliseconds;
    uint32_t amount;
    uint32_t counts; // counts asked of the chip support's delay
};

void PrintTo(const DelayCase &c, std::ostream *os)
{
    *os << c.name;
}

class DelayOrvane3 : public ::testing::TestWithParam<DelayCase>
{
  protected:
    sim::Board board;
    sim::orvane3::Chip chip{board};
};

TEST_P(DelayOrvane3, CountsFollowTheSystemClock)
{
    const DelayCase &c = GetParam();
    if (c.clock24MHz)
    {
        ASSERT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_24MHZ, nullptr), 0u);
        mv_hal_clkgen_status_t status{};
        ASSERT_EQ(mv_hal_clkgen_status_get(&status), 0u);
        ASSERT_EQ(status.ui32SysclkFreq, 24'000'000u);
    }
    delay_test::RomDelayLog rom(board);
    const sim::Time waited =
        delay_test::timeDelay(board, c.milliseconds, c.amount, mv_util_delay_ms, mv_util_delay_us);
    ASSERT_EQ(rom.counts().size(), 1u);
    EXPECT_EQ(rom.counts()[0], c.counts - kCallOverhead);
    // Three core cycles per count at the clock of the call.
    const uint32_t hz = c.clock24MHz ? 24'000'000u : 48'000'000u;
    const sim::Time romNs = static_cast<sim::Time>(rom.counts()[0]) * 3u * sim::kNsPerSec / hz;
    EXPECT_GE(waited, romNs);
    EXPECT_LE(waited, romNs + 200);
}

INSTANTIATE_TEST_SUITE_P(
    Delays, DelayOrvane3,
    ::testing::Values(DelayCase{"TenMicrosecondsAt48MHz", false, false, 10, 160},
                      DelayCase{"TenMicrosecondsAt24MHz", true, false, 10, 80},
                      DelayCase{"OneMillisecondAt48MHz", false, true, 1, 16000},
                      DelayCase{"OneMillisecondAt24MHz", true, true, 1, 8000},
                      DelayCase{"FiveHundredMillisecondsAt48MHz", false, true, 500, 8'000'000}),
    [](const ::testing::TestParamInfo<DelayCase> &info) { return std::string(info.param.name); });

} // namespace

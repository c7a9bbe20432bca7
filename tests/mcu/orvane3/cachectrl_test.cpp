// Cache configuration, cache requests and flash timing.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

using CacheCtrlTest = Orvane3Test;

TEST_F(CacheCtrlTest, DefaultConfigurationAndEnable)
{
    // The configure call writes the whole word, not single fields. The default gives 0x00100780,
    // and enable then sets only bit 0, giving 0x00100781.
    hw_write32(O3_CACHECTRL_CACHECFG, 0x01000000u); // a set monitor bit is replaced too
    EXPECT_EQ(mv_hal_cachectrl_config(&mv_hal_cachectrl_defaults), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.cachectrl().cacheConfig(), 0x00100780u);
    EXPECT_EQ(mv_hal_cachectrl_enable(), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.cachectrl().cacheConfig(), 0x00100781u);

    // A second configure also replaces the enable bit. Bit 0 of 0x001007F2 is clear even though
    // enable set it just before.
    const mv_hal_cachectrl_config_t lru = {0x1F, 0x7, true}; // oversized fields are cut to theirs
    EXPECT_EQ(mv_hal_cachectrl_config(&lru), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.cachectrl().cacheConfig(), 0x001007F2u);

    // A null configuration is refused, and the configuration word keeps its last value.
    EXPECT_EQ(mv_hal_cachectrl_config(nullptr), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(chip.cachectrl().cacheConfig(), 0x001007F2u);
}

TEST_F(CacheCtrlTest, CommandRequestsWriteTheirCommandWord)
{
    // Each accepted request writes one command word, and the model logs these words in call order.
    for (const uint32_t request : {1u, 3u, 4u, 5u, 6u, 7u, 8u})
    {
        EXPECT_EQ(mv_hal_cachectrl_control(request, nullptr), MV_HAL_STATUS_SUCCESS) << request;
    }
    EXPECT_EQ(chip.cachectrl().commands(),
              (std::vector<uint32_t>{0x1, 0x440, 0x220, 0x40, 0x20, 0x400, 0x200}));
}

// Without the monitor bit, a statistics reset is refused and no command is written. After the
// monitor is enabled, the reset writes command 0x2. Disabling the monitor clears the bit again.
TEST_F(CacheCtrlTest, StatisticsResetNeedsTheMonitor)
{
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_STATISTICS_RESET, nullptr),
              MV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_TRUE(chip.cachectrl().commands().empty());

    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_MONITOR_ENABLE, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_NE(chip.cachectrl().cacheConfig() & O3_CACHECTRL_CACHECFG_MONITOR, 0u);
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_STATISTICS_RESET, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.cachectrl().commands(), std::vector<uint32_t>{0x2});

    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_MONITOR_DISABLE, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.cachectrl().cacheConfig() & O3_CACHECTRL_CACHECFG_MONITOR, 0u);
}

// One flash-timing request together with the sequence of timing words it must produce.
struct TimingCase
{
    uint32_t request;
    // There is one entry per write in the order made, so the vector also checks the number of
    // steps.
    std::vector<uint32_t> writes; // the flash-timing word after each step
};

// gtest uses this overload to name a failing case by its request number instead of dumping bytes.
void PrintTo(const TimingCase &c, std::ostream *os)
{
    *os << "request " << c.request;
}

class FlashTimingTest : public Orvane3Test, public ::testing::WithParamInterface<TimingCase>
{
};

// Each timing request rewrites the flash configuration in three steps, and each step goes through
// the boot ROM load-word helper with the FLASHCFG address. For request 11, starting from 0x3000,
// the writes are 0x0700 (mode 0, fixed bits 0x0700 set), then 0x0770 (delay 7) and finally 0x0773
// (wait 3).
TEST_P(FlashTimingTest, ThreeStepsThroughTheLoaderWithTheFixedBitsSet)
{
    const TimingCase &c = GetParam();
    hw_write32(O3_CACHECTRL_FLASHCFG, 0x3000u); // mode 3, delay 0, wait 0, fixed bits clear
    // The log is cleared after the direct setup write, so the comparison sees only the request's
    // own writes.
    chip.cachectrl().clearLog();
    EXPECT_EQ(mv_hal_cachectrl_control(c.request, nullptr), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.cachectrl().flashTimingWrites(), c.writes);
    EXPECT_EQ(chip.bootrom().loadWordCalls(), std::vector<uint32_t>(3, O3_CACHECTRL_FLASHCFG));
}

INSTANTIATE_TEST_SUITE_P(Requests, FlashTimingTest,
                         ::testing::Values(TimingCase{11, {0x0700, 0x0770, 0x0773}},
                                           TimingCase{12, {0x1700, 0x1750, 0x1751}},
                                           TimingCase{13, {0x1700, 0x1760, 0x1761}}));

// The single-field setters combine into 0x276F: mode 2 gives 0x2000, the fixed bits give 0x0700,
// delay 6 gives 0x60 and wait 15 gives 0xF. The values 4, 8 and 16 one past each accepted maximum
// shown are refused with FAIL, and a null argument is refused with INVALID_ARG. No refused call
// writes the timing word.
TEST_F(CacheCtrlTest, SingleFieldRequestsCheckTheirValue)
{
    hw_write32(O3_CACHECTRL_FLASHCFG, 0x0u);
    uint32_t v = 2;
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_FLASH_MODE_SET, &v),
              MV_HAL_STATUS_SUCCESS);
    v = 6;
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_FLASH_DELAY_SET, &v),
              MV_HAL_STATUS_SUCCESS);
    v = 15;
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_FLASH_WAIT_SET, &v),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.cachectrl().flashTiming(), 0x276Fu);

    chip.cachectrl().clearLog();
    for (const auto &[request, value] :
         {std::pair{14u, 4u}, std::pair{15u, 8u}, std::pair{16u, 16u}})
    {
        uint32_t arg = value;
        EXPECT_EQ(mv_hal_cachectrl_control(request, &arg), MV_HAL_STATUS_FAIL) << request;
        EXPECT_EQ(mv_hal_cachectrl_control(request, nullptr), MV_HAL_STATUS_INVALID_ARG) << request;
    }
    EXPECT_TRUE(chip.cachectrl().flashTimingWrites().empty());
}

// A region request takes the region number, an enable flag, a start and an end. It writes that
// region's start and end registers and sets or clears the matching enable bit in the configuration
// word. Region 0 and region 1 are handled independently: disabling region 1 leaves the NC0 bit
// set.
TEST_F(CacheCtrlTest, RegionRequestChecksRegionAndAlignment)
{
    mv_hal_cachectrl_range_t range{1, 1, 0x00010000u, 0x00020000u};
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_REGION_SET, &range),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(hw_read32(O3_CACHECTRL_NCR1START), 0x00010000u);
    EXPECT_EQ(hw_read32(O3_CACHECTRL_NCR1END), 0x00020000u);
    EXPECT_EQ(chip.cachectrl().cacheConfig() & 0xCu, O3_CACHECTRL_CACHECFG_NC1_EN);

    range = {0, 1, 0x00030000u, 0x00040000u};
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_REGION_SET, &range),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(hw_read32(O3_CACHECTRL_NCR0START), 0x00030000u);
    EXPECT_EQ(chip.cachectrl().cacheConfig() & 0xCu, 0xCu);

    range = {1, 0, 0x00010000u, 0x00020000u};
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_REGION_SET, &range),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.cachectrl().cacheConfig() & 0xCu, O3_CACHECTRL_CACHECFG_NC0_EN);

    // The requests are refused for a region number of 2, for a start 8 bytes past an accepted
    // address, and for an end of 0x08000000. The NCR0START check afterwards shows that no refused
    // request wrote a register.
    const mv_hal_cachectrl_range_t refused[] = {
        {2, 1, 0x00010000u, 0x00020000u},
        {0, 1, 0x00010008u, 0x00020000u},
        {0, 1, 0x00010000u, 0x08000000u},
    };
    for (mv_hal_cachectrl_range_t r : refused)
    {
        EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_REGION_SET, &r),
                  MV_HAL_STATUS_INVALID_ARG);
    }
    EXPECT_EQ(hw_read32(O3_CACHECTRL_NCR0START), 0x00030000u);
    EXPECT_EQ(mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_REGION_SET, nullptr),
              MV_HAL_STATUS_INVALID_ARG);
}

// Request 0, request 18 and the largest value are refused with INVALID_ARG and write no command.
TEST_F(CacheCtrlTest, UnknownRequestsAreRefused)
{
    for (const uint32_t request : {0u, 18u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(mv_hal_cachectrl_control(request, nullptr), MV_HAL_STATUS_INVALID_ARG) << request;
    }
    EXPECT_TRUE(chip.cachectrl().commands().empty());
}

} // namespace

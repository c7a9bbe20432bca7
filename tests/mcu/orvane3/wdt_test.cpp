// Watchdog: configuration, keys, counting, interrupt and reset, and the
// consistency-checked counter read.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

using WdtTest = Orvane3Test;

struct ReadCase
{
    // Successive counter values the driver will read, in order.
    std::vector<uint32_t> readings;
    uint32_t expected;
};

// Prints the first three readings, which every case supplies.
void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.readings[0] << " " << c.readings[1] << " " << c.readings[2];
}

class WdtReadTest : public Orvane3Test, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(WdtReadTest, PicksAConsistentReading)
{
    const ReadCase &c = GetParam();
    chip.wdt().injectCounterReads(c.readings);
    EXPECT_EQ(mv_hal_wdt_counter_get(), c.expected);
}

// The driver reads three times as a, b, c. It takes b when a equals b; otherwise it takes c when b
// + 1 = c, b = c, c = 0 or a + 1 = c. Only the low 8 bits are compared, so 0x1FF matches 0xFF.
INSTANTIATE_TEST_SUITE_P(Readings, WdtReadTest,
                         ::testing::Values(ReadCase{{5, 5, 9}, 5},             // first two agree
                                           ReadCase{{5, 6, 7}, 7},             // b + 1 = c
                                           ReadCase{{5, 7, 7}, 7},             // b = c
                                           ReadCase{{200, 201, 0}, 0},         // c = 0
                                           ReadCase{{3, 9, 4}, 4},             // a + 1 = c
                                           ReadCase{{0x1FF, 0xFF, 3}, 0xFF})); // only 8 bits count

TEST_F(WdtTest, AnInconsistentReadingFailsTheAssertion)
{
    // 5, 7 and 9 meet none of the rules, so the read stops in the debug error handler.
    chip.wdt().injectCounterReads({5, 7, 9});
    const sim::Outcome o = runOutcome([] { mv_hal_wdt_counter_get(); });
    EXPECT_EQ(o, sim::Outcome::Halted);
    EXPECT_EQ(board.haltName(), "mv_hal_debug_error");
    EXPECT_STREQ(g_sMvHalDebugRecord.pcMessage, "Bad CDT read");
}

TEST_F(WdtTest, InitPlacesCountsEnablesAndTheDefaultClock)
{
    // The second count lands in bits 16 to 23 and the third in bits 8 to 15, each cut to 8 bits
    // (0x1C0 becomes 0xC0). The clock select in the top byte defaults to 1.
    const mv_hal_wdt_config_t cfg = {MV_HAL_WDT_ENABLE_INTERRUPT | MV_HAL_WDT_ENABLE_RESET | 0x8u,
                                     0x1C0, 0x40};
    EXPECT_EQ(mv_hal_wdt_init(&cfg), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.wdt().config(), 0x01C0400Eu); // counts cut to 8 bits, select defaults to 1
    EXPECT_EQ(mv_hal_wdt_int_enable_get(), O3_WDT_INT);
    EXPECT_TRUE(chip.resetGenerator().watchdogResetEnabled());

    const mv_hal_wdt_config_t quiet = {MV_HAL_WDT_LFRC_CLK_1HZ, 10, 5};
    EXPECT_EQ(mv_hal_wdt_init(&quiet), MV_HAL_STATUS_SUCCESS);
    // The 1 Hz select fills the top byte with 3. Without the interrupt and reset flags the low
    // byte is 0, and the reset generator's watchdog enable is turned off.
    EXPECT_EQ(chip.wdt().config(), 0x030A0500u);
    EXPECT_EQ(mv_hal_wdt_int_enable_get(), 0u);
    EXPECT_FALSE(chip.resetGenerator().watchdogResetEnabled());

    // A null config is refused before any register is touched.
    EXPECT_EQ(mv_hal_wdt_init(nullptr), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(chip.wdt().config(), 0x030A0500u);
}

TEST_F(WdtTest, CountsFromTheRestartAndInterruptsAtItsCount)
{
    const mv_hal_wdt_config_t cfg = {MV_HAL_WDT_ENABLE_INTERRUPT | MV_HAL_WDT_LFRC_CLK_16HZ, 200,
                                     8};
    ASSERT_EQ(mv_hal_wdt_init(&cfg), MV_HAL_STATUS_SUCCESS);
    // Start writes the restart key once, so counting begins from 0 at this point.
    mv_hal_wdt_start();
    EXPECT_EQ(chip.wdt().restarts(), 1u);
    board.clock().advanceTo(board.clock().now() + sim::kNsPerSec / 4);
    // A quarter second at 16 Hz is 4 counts. The interrupt count of 8 falls due only after the
    // next quarter second.
    EXPECT_EQ(mv_hal_wdt_counter_get(), 4u);
    EXPECT_EQ(mv_hal_wdt_int_status_get(false), 0u);

    board.clock().advanceTo(board.clock().now() + sim::kNsPerSec / 4);
    EXPECT_EQ(mv_hal_wdt_int_status_get(true), O3_WDT_INT);
    EXPECT_TRUE(board.cpu().irqLine(O3_IRQ_WATCHDOG));
    mv_hal_wdt_int_clear();
    EXPECT_FALSE(board.cpu().irqLine(O3_IRQ_WATCHDOG));

    // A restart (the start call writes the restart key) begins again from 0.
    mv_hal_wdt_start();
    // Restarting brings the count back to 0; one tick may pass before the read.
    EXPECT_LE(mv_hal_wdt_counter_get(), 1u);
    mv_hal_wdt_halt();
    const uint32_t held = mv_hal_wdt_counter_get();
    board.clock().advanceTo(board.clock().now() + sim::kNsPerSec);
    EXPECT_EQ(mv_hal_wdt_counter_get(), held);
}

TEST_F(WdtTest, ReachingTheResetCountResetsTheChip)
{
    // Reset count 64 at 128 Hz is half a second.
    const mv_hal_wdt_config_t cfg = {MV_HAL_WDT_ENABLE_RESET | MV_HAL_WDT_LFRC_CLK_128HZ, 64, 0};
    ASSERT_EQ(mv_hal_wdt_init(&cfg), MV_HAL_STATUS_SUCCESS);
    chip.resetGenerator().setResetStatus(0);
    const sim::Time start = board.clock().now();
    const sim::Outcome o = runOutcome(
        []
        {
            mv_hal_wdt_start();
            for (;;)
            {
                hw_spin_hint();
            }
        });
    EXPECT_EQ(o, sim::Outcome::Reset);
    EXPECT_EQ(chip.resetGenerator().resetStatus(), O3_RSTGEN_STAT_WATCHDOG);
    // 64 counts at 128 Hz after the restart.
    const sim::Time took = board.clock().now() - start;
    // The reset falls between 63/128 s and 64/128 s after the start, plus a microsecond of call
    // time.
    EXPECT_GT(took, 63 * sim::kNsPerSec / 128);
    EXPECT_LE(took, 64 * sim::kNsPerSec / 128 + sim::kNsPerUs);
}

TEST_F(WdtTest, WithoutTheResetGeneratorEnableTheWatchdogDoesNotReset)
{
    const mv_hal_wdt_config_t cfg = {MV_HAL_WDT_ENABLE_RESET | MV_HAL_WDT_LFRC_CLK_128HZ, 64, 0};
    ASSERT_EQ(mv_hal_wdt_init(&cfg), MV_HAL_STATUS_SUCCESS);
    // Turning off the reset generator's watchdog enable stops the watchdog from resetting the
    // chip, so the run reaches its one-second deadline.
    mv_hal_reset_configure(MV_HAL_RESET_WDT_RESET_DISABLE);
    const sim::Outcome o = runOutcome(
        []
        {
            mv_hal_wdt_start();
            for (;;)
            {
                hw_spin_hint();
            }
        },
        sim::kNsPerSec);
    EXPECT_EQ(o, sim::Outcome::Deadline);
}

TEST_F(WdtTest, LockAndStartStartsItAndFreezesTheConfiguration)
{
    const mv_hal_wdt_config_t cfg = {MV_HAL_WDT_LFRC_CLK_16HZ, 100, 50};
    ASSERT_EQ(mv_hal_wdt_init(&cfg), MV_HAL_STATUS_SUCCESS);
    mv_hal_wdt_lock_and_start();
    EXPECT_TRUE(chip.wdt().locked());
    EXPECT_NE(chip.wdt().config() & O3_WDT_CFG_EN, 0u);
    const uint32_t locked = chip.wdt().config();

    // Once locked, neither halt nor a new init changes anything: the configuration stays the same
    // and the counter reaches 16 after a second at 16 Hz.
    mv_hal_wdt_halt();
    const mv_hal_wdt_config_t other = {MV_HAL_WDT_LFRC_CLK_1HZ, 1, 1};
    mv_hal_wdt_init(&other);
    EXPECT_EQ(chip.wdt().config(), locked);
    board.clock().advanceTo(board.clock().now() + sim::kNsPerSec);
    EXPECT_EQ(mv_hal_wdt_counter_get(), 16u);
}

TEST_F(WdtTest, InterruptRegisterHelpers)
{
    mv_hal_wdt_int_enable();
    EXPECT_EQ(mv_hal_wdt_int_enable_get(), O3_WDT_INT);
    mv_hal_wdt_int_set();
    // Setting the interrupt by software raises it exactly as a real event would, including the CPU
    // line.
    EXPECT_EQ(mv_hal_wdt_int_status_get(true), O3_WDT_INT);
    EXPECT_TRUE(board.cpu().irqLine(O3_IRQ_WATCHDOG));
    mv_hal_wdt_int_disable();
    // With the enable off, the masked status reads 0 and the line drops, while the raw status
    // still shows the bit until it is cleared.
    EXPECT_EQ(mv_hal_wdt_int_status_get(true), 0u);
    EXPECT_EQ(mv_hal_wdt_int_status_get(false), O3_WDT_INT);
    EXPECT_FALSE(board.cpu().irqLine(O3_IRQ_WATCHDOG));
    mv_hal_wdt_int_clear();
    EXPECT_EQ(mv_hal_wdt_int_status_get(false), 0u);
}

} // namespace

// Boot-ROM delay wrapper, bounded polls, word load/store.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::kRomCounts1us;
using o3test::kRomCounts1usBurst;
using o3test::Orvane3Test;

// Bus address where the fixture maps the StatusProbe model.
constexpr uint32_t kProbeAddr = 0x5F000000u;

// A status register whose value changes after a number of reads.
class StatusProbe final : public sim::Model
{
  public:
    const char *name() const override { return "status-probe"; }
    // reads is counted before the comparison, so reads 1..changeAfter return before and later
    // reads return after. The default ~0u keeps it returning before.
    uint32_t read(uint32_t, unsigned) override { return ++reads > changeAfter ? after : before; }
    void write(uint32_t, uint32_t, unsigned) override {}
    uint32_t before = 0, after = 0;
    unsigned changeAfter = ~0u;
    unsigned reads = 0;
};

// One delay case: whether burst mode is on, the count given to mv_hal_flash_delay, and the exact
// list of counts expected at the boot-ROM delay.
struct DelayCase
{
    bool burst;
    uint32_t count;
    std::vector<uint32_t> romCalls;
};

void PrintTo(const DelayCase &c, std::ostream *os)
{
    *os << (c.burst ? "burst " : "normal ") << c.count;
}

class FlashDelayTest : public Orvane3Test, public ::testing::WithParamInterface<DelayCase>
{
};

// From the cases, normal mode passes count - 11 to the ROM (12 → 1, 160 → 149) and burst passes 2
// * count - 14 (8 → 2, 160 → 306). Counts that leave nothing after the overhead make no ROM call.
TEST_P(FlashDelayTest, SubtractsTheOverheadAndDoublesInBurst)
{
    const DelayCase &c = GetParam();
    if (c.burst)
    {
        enterBurst();
    }
    mv_hal_flash_delay(c.count);
    EXPECT_EQ(chip.bootrom().delayCalls(), c.romCalls);
}

INSTANTIATE_TEST_SUITE_P(Counts, FlashDelayTest,
                         ::testing::Values(DelayCase{false, 0, {}}, DelayCase{false, 11, {}},
                                           DelayCase{false, 12, {1}}, DelayCase{false, 16, {5}},
                                           DelayCase{false, 160, {149}}, DelayCase{true, 7, {}},
                                           DelayCase{true, 8, {2}}, DelayCase{true, 16, {18}},
                                           DelayCase{true, 160, {306}}));

using FlashDelayTimeTest = Orvane3Test;

TEST_F(FlashDelayTimeTest, OneMillisecondTakesAMillisecondInBothModes)
{
    // The first pass runs in normal mode and the second after entering burst, so one test covers
    // both.
    for (const bool burst : {false, true})
    {
        if (burst)
        {
            enterBurst();
        }
        const sim::Time start = board.clock().now();
        // 16000 counts must take 1 ms ±1 µs in both modes, so burst's doubled ROM count keeps wall
        // time the same.
        mv_hal_flash_delay(16000);
        const sim::Time took = board.clock().now() - start;
        EXPECT_GT(took, 999 * sim::kNsPerUs) << "burst " << burst;
        EXPECT_LT(took, 1001 * sim::kNsPerUs) << "burst " << burst;
    }
}

TEST_F(FlashDelayTimeTest, ADoubledCountBeyondTheRomRangeIsRunInPieces)
{
    enterBurst();
    // Doubling 0x90000000 gives 0x120000000, which does not fit 32 bits. The driver splits it into
    // two ROM calls that still total 2 * count - 14.
    mv_hal_flash_delay(0x90000000u);
    EXPECT_EQ(chip.bootrom().delayCountTotal(), uint64_t{0x90000000u} * 2 - 14);
    EXPECT_EQ(chip.bootrom().delayCalls().size(), 2u);
}

class PollTest : public Orvane3Test
{
  protected:
    // The probe is mapped for each test and unmapped in the destructor, before the member is
    // destroyed.
    PollTest() { board.bus().map(kProbeAddr, 4, probe); }
    ~PollTest() override { board.bus().unmap(probe); }
    StatusProbe probe;
};

// The condition is tested once before any delay. With true it holds when (value & mask) ==
// expected, and with false when it differs: 0x5 & 0x2 = 0, which is not 0x2.
TEST_F(PollTest, ConditionHoldingOnEntryCostsNoDelayEvenWithZeroPolls)
{
    probe.before = 0x5;
    EXPECT_EQ(mv_hal_flash_delay_status_check(0, kProbeAddr, 0x4, 0x4, true),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(mv_hal_flash_delay_status_check(0, kProbeAddr, 0x2, 0x2, false),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(probe.reads, 2u);
    EXPECT_TRUE(chip.bootrom().delayCalls().empty());
}

TEST_F(PollTest, ANeverHoldingConditionTimesOutAfterMaxPollsPlusOneTests)
{
    probe.before = 0x0;
    // With zero polls, one failed test times out at once without delaying.
    EXPECT_EQ(mv_hal_flash_delay_status_check(0, kProbeAddr, 0x1, 0x1, true),
              MV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(probe.reads, 1u);
    EXPECT_TRUE(chip.bootrom().delayCalls().empty());

    probe.reads = 0;
    // Seven polls give eight tests with a 1 µs ROM delay between each pair.
    EXPECT_EQ(mv_hal_flash_delay_status_check(7, kProbeAddr, 0x1, 0x1, true),
              MV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(probe.reads, 8u);
    EXPECT_EQ(chip.bootrom().delayCalls(), std::vector<uint32_t>(7, kRomCounts1us));

    // Waiting for a difference that never comes.
    probe.reads = 0;
    // 0 & 0xFF always equals 0, so the awaited difference never appears; three polls give four
    // reads.
    EXPECT_EQ(mv_hal_flash_delay_status_check(3, kProbeAddr, 0xFF, 0x0, false),
              MV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(probe.reads, 4u);
}

TEST_F(PollTest, StopsPollingOnceTheConditionHolds)
{
    probe.before = 0x0;
    probe.after = 0x3;
    // Reads 1 to 4 return 0 and read 5 returns 0x3, so success comes on the fifth test after four
    // delays.
    probe.changeAfter = 4;
    EXPECT_EQ(mv_hal_flash_delay_status_check(100, kProbeAddr, 0x3, 0x3, true),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(probe.reads, 5u);
    EXPECT_EQ(chip.bootrom().delayCalls().size(), 4u);
}

TEST_F(PollTest, PollsOneMicrosecondApartInBurstMode)
{
    enterBurst();
    probe.before = 0x0;
    EXPECT_EQ(mv_hal_flash_delay_status_check(2, kProbeAddr, 0x1, 0x1, true),
              MV_HAL_STATUS_TIMEOUT);
    // In burst mode each 1 µs delay uses the burst ROM count.
    EXPECT_EQ(chip.bootrom().delayCalls(), std::vector<uint32_t>(2, kRomCounts1usBurst));
}

using WordAccessTest = Orvane3Test;

TEST_F(WordAccessTest, LoadGoesThroughTheRomLoaderAndStoreReadsBack)
{
    hw_write32(O3_CACHECTRL_NCR0START, 0x12340);
    // The load goes through the boot-ROM word loader, which records the address it was given.
    EXPECT_EQ(mv_hal_flash_load_ui32(O3_CACHECTRL_NCR0START), 0x12340u);
    EXPECT_EQ(chip.bootrom().loadWordCalls(), std::vector<uint32_t>{O3_CACHECTRL_NCR0START});

    // A register that keeps only some bits reads back what it took.
    EXPECT_EQ(mv_hal_flash_store_ui32(O3_MCUCTRL_FEATURE_ENABLE, 0xFFFFFFFFu),
              O3_MCUCTRL_FEATURE_BLE_REQ | O3_MCUCTRL_FEATURE_BURST_REQ);
}

} // namespace

// System timer: configuration, counter, compare deltas and their checked
// write, compare interrupts.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

// Configuration word that runs the counter from the 32 kHz crystal. The other cases OR enable bits
// into it.
constexpr uint32_t kRun32k = MV_HAL_STIMER_XTAL_32KHZ;

class STimerTest : public Orvane3Test
{
  protected:
    // Moves simulated time forward by ns from the present, firing any timer events that fall due
    // on the way.
    void advance(sim::Time ns) { board.clock().advanceTo(board.clock().now() + ns); }
};

TEST_F(STimerTest, ConfigReturnsThePreviousWordAndTheCounterRunsAt32768Hz)
{
    // The first configuration returns 0 as the previous word. One second then counts 32768 or
    // 32769, depending on where the count stood within a tick.
    EXPECT_EQ(mv_hal_stimer_config(kRun32k), 0u);
    const uint32_t start = mv_hal_stimer_counter_get();
    advance(sim::kNsPerSec);
    const uint32_t counted = mv_hal_stimer_counter_get() - start;
    EXPECT_GE(counted, 32768u);
    EXPECT_LE(counted, 32769u);

    // Freezing holds the count.
    EXPECT_EQ(mv_hal_stimer_config(kRun32k | O3_STIMER_CFG_FREEZE), kRun32k);
    const uint32_t frozen = mv_hal_stimer_counter_get();
    advance(sim::kNsPerSec);
    EXPECT_EQ(mv_hal_stimer_counter_get(), frozen);
}

TEST_F(STimerTest, CompareIsWrittenAsADeltaAndMatchesThere)
{
    mv_hal_stimer_config(kRun32k | MV_HAL_STIMER_CFG_COMPARE_A_ENABLE);
    mv_hal_stimer_int_enable(O3_STIMER_INT_COMPARE(0));
    advance(sim::kNsPerMs);

    const uint32_t now = mv_hal_stimer_counter_get();
    // 328 counts at 32768 Hz is about 10.01 ms. The target lies 328 or 329 counts past the read
    // because a tick can pass between the read and the write.
    mv_hal_stimer_compare_delta_set(0, 328); // about 10 ms
    const uint32_t target = chip.stimer().compare(0);
    EXPECT_GE(target - now, 328u);
    EXPECT_LE(target - now, 329u);
    // The driver writes a delta, but the register reads back the absolute target.
    EXPECT_EQ(hw_read32(O3_STIMER_CMPR(0)), target); // reads back absolute
    EXPECT_NE(chip.stimer().config() & MV_HAL_STIMER_CFG_COMPARE_A_ENABLE, 0u);

    // Nine ms after the write is short of the roughly 10 ms target; two more ms pass it.
    advance(9 * sim::kNsPerMs);
    EXPECT_EQ(mv_hal_stimer_int_status_get(false), 0u);
    EXPECT_FALSE(board.cpu().irqLine(O3_IRQ_STIMER_CMPR0));
    advance(2 * sim::kNsPerMs);
    // Passing true returns only enabled interrupts, and the compare 0 bit is among them.
    EXPECT_EQ(mv_hal_stimer_int_status_get(true), O3_STIMER_INT_COMPARE(0));
    EXPECT_TRUE(board.cpu().irqLine(O3_IRQ_STIMER_CMPR0));

    mv_hal_stimer_int_clear(O3_STIMER_INT_COMPARE(0));
    EXPECT_FALSE(board.cpu().irqLine(O3_IRQ_STIMER_CMPR0));
}

TEST_F(STimerTest, CompareSevenUsesItsOwnLine)
{
    mv_hal_stimer_config(kRun32k | O3_STIMER_CFG_COMPARE_EN(7));
    mv_hal_stimer_int_enable(O3_STIMER_INT_COMPARE(7));
    // Ten counts is about 305 us, so the 1 ms advance passes the target.
    mv_hal_stimer_compare_delta_set(7, 10);
    advance(sim::kNsPerMs);
    // Each compare has its own interrupt line, numbered from the compare 0 line; compare 7 is that
    // line plus 7.
    EXPECT_TRUE(board.cpu().irqLine(O3_IRQ_STIMER_CMPR0 + 7));
    EXPECT_FALSE(board.cpu().irqLine(O3_IRQ_STIMER_CMPR0));
    EXPECT_EQ(mv_hal_stimer_int_status_get(false), O3_STIMER_INT_COMPARE(7));
}

TEST_F(STimerTest, ADisabledCompareStaysDisabledAndDoesNotFire)
{
    mv_hal_stimer_config(kRun32k);
    // Setting a delta does not turn on a compare that the configuration leaves off.
    mv_hal_stimer_compare_delta_set(0, 5);
    EXPECT_EQ(chip.stimer().config(), kRun32k);
    advance(sim::kNsPerMs);
    EXPECT_EQ(mv_hal_stimer_int_status_get(false), 0u);
}

TEST_F(STimerTest, CompareEightOrMoreChangesNothing)
{
    // The 0xFF00 bits are set so that clearing any of them would show in the readback.
    mv_hal_stimer_config(kRun32k | 0xFF00u);
    for (const uint32_t n : {8u, 9u, 0xFFFFFFFFu})
    {
        // Indices 8 and above, including the all-ones value, reach no compare register and leave
        // the configuration as written.
        mv_hal_stimer_compare_delta_set(n, 100);
    }
    EXPECT_EQ(chip.stimer().config(), kRun32k | 0xFF00u);
    for (unsigned n = 0; n < 8; ++n)
    {
        EXPECT_EQ(chip.stimer().compareWrites(n), 0u) << n;
    }
}

struct SkewCase
{
    int32_t skew;        // counts the next writes land late
    unsigned skewWrites; // how many writes are late
    unsigned writes;     // compare writes the driver makes
};

// Names each parameter set in gtest's output by its skew and its count of late writes.
void PrintTo(const SkewCase &c, std::ostream *os)
{
    *os << "skew " << c.skew << " x" << c.skewWrites;
}

class STimerWindowTest : public STimerTest, public ::testing::WithParamInterface<SkewCase>
{
};

TEST_P(STimerWindowTest, AReadBackOutsideTheWindowIsWrittenAgain)
{
    const SkewCase &c = GetParam();
    mv_hal_stimer_config(kRun32k | MV_HAL_STIMER_CFG_COMPARE_A_ENABLE);
    chip.stimer().setCompareWriteSkew(c.skew, c.skewWrites);
    // The readback is accepted when it lands 0 to 10 counts past the target. Otherwise the driver
    // writes again, up to four times: skew 11 once takes 2 writes, skew −1 twice takes 3, and skew
    // 50 nine times stops at 4.
    mv_hal_stimer_compare_delta_set(0, 1000);
    EXPECT_EQ(chip.stimer().compareWrites(0), c.writes);
    // Rewrites keep the compare enabled.
    EXPECT_NE(chip.stimer().config() & MV_HAL_STIMER_CFG_COMPARE_A_ENABLE, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Window, STimerWindowTest,
    ::testing::Values(SkewCase{0, 0, 1},    // exact
                      SkewCase{10, 1, 1},   // at the edge of the window
                      SkewCase{11, 1, 2},   // just outside
                      SkewCase{-1, 2, 3},   // early
                      SkewCase{50, 9, 4})); // never right: four attempts, left as written

TEST_F(STimerTest, TheWindowIsMeasuredFromTheCountBeforeTheWrite)
{
    // Left as written after four attempts: the compare is where the last
    // write put it.
    mv_hal_stimer_config(kRun32k | MV_HAL_STIMER_CFG_COMPARE_A_ENABLE);
    chip.stimer().setCompareWriteSkew(50, 9);
    const uint32_t now = mv_hal_stimer_counter_get();
    mv_hal_stimer_compare_delta_set(0, 1000);
    // Counted from the read taken before the call, the last write sits 50 counts late, or 51 if a
    // tick passed between the read and the write.
    const uint32_t late = chip.stimer().compare(0) - now - 1000;
    EXPECT_GE(late, 50u);
    EXPECT_LE(late, 51u);
}

} // namespace

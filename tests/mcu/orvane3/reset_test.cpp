// Reset generator: configuration, software resets, reset status capture,
// reset interrupts.
#include <cstring>

#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

using ResetTest = Orvane3Test;

// The status holds the external and watchdog bits, and only their two flags of the four checked
// are set.
TEST_F(ResetTest, StatusIsCapturedOnceAndSurvivesClearing)
{
    chip.resetGenerator().setResetStatus(O3_RSTGEN_STAT_EXTERNAL | O3_RSTGEN_STAT_WATCHDOG);
    mv_hal_reset_status_t s{};
    ASSERT_EQ(mv_hal_reset_status_get(&s), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(s.eStatus, O3_RSTGEN_STAT_EXTERNAL | O3_RSTGEN_STAT_WATCHDOG);
    EXPECT_TRUE(s.bEXTStat);
    EXPECT_TRUE(s.bWDTStat);
    EXPECT_FALSE(s.bPORStat);
    EXPECT_FALSE(s.bSWPORStat);

    // The clear zeroes the hardware register. The SWPOI bit is then set so that a fresh capture
    // would differ from the first one.
    EXPECT_EQ(mv_hal_reset_control(MV_HAL_RESET_CONTROL_STATUSCLEAR), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.resetGenerator().resetStatus(), 0u);
    chip.resetGenerator().setResetStatus(O3_RSTGEN_STAT_SWPOI);

    // Later captures keep the first one.
    mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ, nullptr);
    mv_hal_pwrctrl_low_power_init();
    ASSERT_EQ(mv_hal_reset_status_get(&s), MV_HAL_STATUS_SUCCESS);
    // The first capture is still reported after the clock change and the low-power set-up, and the
    // fixture's reset of gMvHalResetStatus is what lets each test capture again.
    EXPECT_EQ(s.eStatus, O3_RSTGEN_STAT_EXTERNAL | O3_RSTGEN_STAT_WATCHDOG);
    EXPECT_FALSE(s.bSWPOIStat);
}

TEST_F(ResetTest, EveryFlagFollowsItsBit)
{
    // 0x7FF sets the low eleven bits, one for each flag below, so all eleven must read true.
    chip.resetGenerator().setResetStatus(0x7FFu);
    mv_hal_reset_status_t s{};
    ASSERT_EQ(mv_hal_reset_status_get(&s), MV_HAL_STATUS_SUCCESS);
    const bool flags[] = {s.bEXTStat,    s.bPORStat,   s.bBODStat,  s.bSWPORStat,
                          s.bSWPOIStat,  s.bDBGRStat,  s.bWDTStat,  s.bBOUnregStat,
                          s.bBOCOREStat, s.bBOMEMStat, s.bBOBLEStat};
    for (bool f : flags)
    {
        EXPECT_TRUE(f);
    }
}

TEST_F(ResetTest, AZeroStatusFailsWithAllFlagsClear)
{
    chip.resetGenerator().setResetStatus(0);
    mv_hal_reset_status_t s;
    // The 0xA5 fill shows that a failing call still writes the record: eStatus and every flag come
    // back zero or false.
    std::memset(&s, 0xA5, sizeof s);
    EXPECT_EQ(mv_hal_reset_status_get(&s), MV_HAL_STATUS_FAIL);
    EXPECT_EQ(s.eStatus, 0u);
    EXPECT_FALSE(s.bEXTStat || s.bPORStat || s.bBODStat || s.bSWPORStat || s.bSWPOIStat ||
                 s.bDBGRStat || s.bWDTStat || s.bBOUnregStat || s.bBOCOREStat || s.bBOMEMStat ||
                 s.bBOBLEStat);
    EXPECT_EQ(mv_hal_reset_status_get(nullptr), MV_HAL_STATUS_INVALID_ARG);
}

TEST_F(ResetTest, ResetKeysRestartTheImageAndRecordTheCause)
{
    struct Case
    {
        uint32_t request;
        uint32_t cause;
    };
    // For each software reset key, the first boot selects 24 MHz and requests the reset. The reset
    // restarts the image, so the lines after the request never run, and the second boot reads the
    // cause.
    for (const Case c : {Case{MV_HAL_RESET_CONTROL_SWPOR, O3_RSTGEN_STAT_SWPOR},
                         Case{MV_HAL_RESET_CONTROL_SWPOI, O3_RSTGEN_STAT_SWPOI}})
    {
        chip.resetGenerator().setResetStatus(0);
        int boots = 0;
        bool returnedFromReset = false;
        mv_hal_reset_status_t afterReset{};
        const sim::Outcome o = chip.runFor(
            [&]
            {
                ++boots;
                gMvHalResetStatus = 0; // the image's RAM starts afresh
                if (boots == 1)
                {
                    mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_24MHZ, nullptr);
                    mv_hal_reset_control(c.request);
                    returnedFromReset = true;
                    return;
                }
                mv_hal_reset_status_get(&afterReset);
            },
            sim::kNsPerSec);
        EXPECT_EQ(o, sim::Outcome::Returned);
        // boots counts entries into the image and chip.boots() counts the model's boots, and both
        // must be 2.
        EXPECT_EQ(boots, 2);
        EXPECT_EQ(chip.boots(), 2u);
        EXPECT_FALSE(returnedFromReset);
        // The second boot sees the cause, and the chip came back at 48 MHz.
        EXPECT_EQ(afterReset.eStatus, c.cause);
        EXPECT_EQ(board.cpu().coreClockHz(), 48'000'000u);
        // The clock control reads 0 after the reset, so the 24 MHz selection did not survive it.
        EXPECT_EQ(chip.clkgen().clockControl(), 0u);
    }
}

TEST_F(ResetTest, AWrongKeyDoesNotReset)
{
    // Each key goes to the other register. Both writes are refused and the status keeps the
    // power-on cause.
    hw_write32(O3_RSTGEN_SWPOR, O3_RSTGEN_POI_KEY);
    hw_write32(O3_RSTGEN_POI, O3_RSTGEN_SWPOR_KEY);
    EXPECT_EQ(chip.resetGenerator().refusedRequests(), 2u);
    EXPECT_EQ(chip.resetGenerator().resetStatus(), O3_RSTGEN_STAT_POWER_ON);
}

TEST_F(ResetTest, ConfigureAndTracePortRequests)
{
    EXPECT_EQ(mv_hal_reset_configure(MV_HAL_RESET_BROWNOUT_HIGH_ENABLE), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(mv_hal_reset_configure(MV_HAL_RESET_WDT_RESET_ENABLE), MV_HAL_STATUS_SUCCESS);
    // Brownout-high is bit 0 and the watchdog reset is bit 1, so the two enables give 0x3 and each
    // disable clears only its own bit.
    EXPECT_EQ(chip.resetGenerator().config(), 0x3u);
    EXPECT_EQ(mv_hal_reset_configure(MV_HAL_RESET_BROWNOUT_HIGH_DISABLE), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.resetGenerator().config(), 0x2u);
    EXPECT_EQ(mv_hal_reset_configure(MV_HAL_RESET_WDT_RESET_DISABLE), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.resetGenerator().config(), 0x0u);
    EXPECT_EQ(mv_hal_reset_configure(4), MV_HAL_STATUS_INVALID_ARG);

    // The model counts one trace-port reset. Control request 4, like configure request 4 above, is
    // refused.
    EXPECT_EQ(mv_hal_reset_control(MV_HAL_RESET_CONTROL_TPIU_RESET), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.resetGenerator().tpiuResets(), 1u);
    EXPECT_EQ(mv_hal_reset_control(4), MV_HAL_STATUS_INVALID_ARG);
}

TEST_F(ResetTest, InterruptClearLeavesTheEnables)
{
    // Once the brownout interrupt is enabled, raising a brownout drives the line high.
    mv_hal_reset_interrupt_enable(O3_RSTGEN_INT_BROWNOUT);
    chip.resetGenerator().raiseBrownout();
    EXPECT_TRUE(board.cpu().irqLine(O3_IRQ_BROWNOUT));

    uint32_t status = 0;
    EXPECT_EQ(mv_hal_reset_interrupt_status_get(true, &status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status, O3_RSTGEN_INT_BROWNOUT);

    // The clear drops the line and the pending status but leaves INTEN set. Only the disable
    // clears INTEN.
    mv_hal_reset_interrupt_clear(O3_RSTGEN_INT_BROWNOUT);
    EXPECT_FALSE(board.cpu().irqLine(O3_IRQ_BROWNOUT));
    EXPECT_EQ(hw_read32(O3_RSTGEN_INTEN), O3_RSTGEN_INT_BROWNOUT);
    EXPECT_EQ(mv_hal_reset_interrupt_status_get(false, &status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status, 0u);

    mv_hal_reset_interrupt_disable(O3_RSTGEN_INT_BROWNOUT);
    EXPECT_EQ(hw_read32(O3_RSTGEN_INTEN), 0u);
    // A null status pointer is refused.
    EXPECT_EQ(mv_hal_reset_interrupt_status_get(false, nullptr), MV_HAL_STATUS_INVALID_ARG);
}

} // namespace

// Burst mode: availability handshake, switching, and what it does to delays.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;
using Answer = sim::orvane3::McuctrlModel::Answer;

using BurstTest = Orvane3Test;

// Enabling burst before any successful initialisation is refused, but the out-value is still
// written: the 0xAA sentinel must become NORMAL_MODE. FREQCTRL staying 0 shows that no frequency
// switch was attempted.
TEST_F(BurstTest, EnableBeforeASuccessfulInitialisationReportsNormalMode)
{
    uint8_t mode = 0xAA;
    EXPECT_EQ(mv_hal_burst_mode_enable(&mode), MV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(mode, MV_HAL_NORMAL_MODE);
    EXPECT_EQ(hw_read32(O3_CLKGEN_FREQCTRL), 0u);
}

TEST_F(BurstTest, FullCycle)
{
    uint8_t avail = 0xAA;
    // A successful initialisation only establishes availability. It sets the allowed bit and gets
    // the grant from the MCU control model, but the core stays at 48 MHz until enable is called.
    ASSERT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(avail, MV_HAL_BURST_AVAIL);
    EXPECT_NE(hw_read32(O3_PWRCTRL_BURST) & O3_PWRCTRL_BURST_ALLOWED, 0u);
    EXPECT_TRUE(chip.mcuctrl().burstGranted());
    EXPECT_EQ(board.cpu().coreClockHz(), 48'000'000u);

    uint8_t mode = 0xAA;
    // Enable moves the core from 48 MHz to 96 MHz and reports BURST_MODE through the out-value.
    ASSERT_EQ(mv_hal_burst_mode_enable(&mode), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(mode, MV_HAL_BURST_MODE);
    EXPECT_EQ(board.cpu().coreClockHz(), 96'000'000u);

    // The log is cleared so that only the delay call below is compared. At 96 MHz a request of 16
    // reaches the boot ROM as 32 - 14 = 18.
    chip.bootrom().clearLog();
    mv_hal_flash_delay(16);
    EXPECT_EQ(chip.bootrom().delayCalls(), std::vector<uint32_t>{32 - 14});

    // Disable brings the core back to 48 MHz and clears the allowed bit. The enable at the end
    // still succeeds after that bit is cleared.
    ASSERT_EQ(mv_hal_burst_mode_disable(&mode), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(mode, MV_HAL_NORMAL_MODE);
    EXPECT_EQ(board.cpu().coreClockHz(), 48'000'000u);
    EXPECT_EQ(hw_read32(O3_PWRCTRL_BURST) & O3_PWRCTRL_BURST_ALLOWED, 0u);

    chip.bootrom().clearLog();
    // At 48 MHz the same request of 16 reaches the boot ROM as 16 - 11 = 5, so the count sent
    // depends on the current mode.
    mv_hal_flash_delay(16);
    EXPECT_EQ(chip.bootrom().delayCalls(), std::vector<uint32_t>{16 - 11});

    // Availability is kept: burst can be entered again.
    ASSERT_EQ(mv_hal_burst_mode_enable(&mode), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(mode, MV_HAL_BURST_MODE);
}

// A SKU without burst is refused before the handshake. Both featureEnable and PWRCTRL_BURST stay
// 0, which shows that no request register was written.
TEST_F(BurstTest, ASkuWithoutBurstIsRefusedBeforeAnyRequest)
{
    chip.mcuctrl().setSku(O3_MCUCTRL_SKU_BLE);
    uint8_t avail = 0xAA;
    EXPECT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(avail, MV_HAL_BURST_NOTAVAIL);
    EXPECT_EQ(chip.mcuctrl().featureEnable(), 0u);
    EXPECT_EQ(hw_read32(O3_PWRCTRL_BURST), 0u);
}

// Each refusal maps to its own status: a deny gives INVALID_OPERATION and silence gives TIMEOUT.
// Both leave burst unavailable, so a later enable is refused with NORMAL_MODE.
TEST_F(BurstTest, HandshakeRefusalsLeaveBurstUnavailable)
{
    struct Case
    {
        Answer answer;
        uint32_t status;
    };
    for (const Case c : {Case{Answer::Deny, MV_HAL_STATUS_INVALID_OPERATION},
                         Case{Answer::Silent, MV_HAL_STATUS_TIMEOUT}})
    {
        // The model is reset at the start of each case so that the answer set in the previous pass
        // cannot carry over.
        chip.mcuctrl().reset();
        chip.mcuctrl().setBurstAnswer(c.answer);
        uint8_t avail = 0xAA;
        EXPECT_EQ(mv_hal_burst_mode_initialize(&avail), c.status);
        EXPECT_EQ(avail, MV_HAL_BURST_NOTAVAIL);
        uint8_t mode = 0xAA;
        EXPECT_EQ(mv_hal_burst_mode_enable(&mode), MV_HAL_STATUS_INVALID_OPERATION);
        EXPECT_EQ(mode, MV_HAL_NORMAL_MODE);
    }
}

// A failing initialisation after a successful one withdraws availability. Here the failure comes
// from setting the SKU to 0, and the enable that follows is refused.
TEST_F(BurstTest, AFailedInitialisationWithdrawsAnEarlierSuccess)
{
    uint8_t avail = 0;
    ASSERT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_SUCCESS);
    chip.mcuctrl().setSku(0);
    EXPECT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_INVALID_OPERATION);
    uint8_t mode = 0;
    EXPECT_EQ(mv_hal_burst_mode_enable(&mode), MV_HAL_STATUS_INVALID_OPERATION);
}

// Only revision 0x12 together with the BLE buck supply makes initialisation write the clock trim
// into MISC.
TEST_F(BurstTest, RevisionTwelveWithTheBleBuckWritesTheClockTrim)
{
    chip.mcuctrl().setRevision(0x12);
    hw_write32(O3_PWRCTRL_SUPPLYSRC, O3_PWRCTRL_SUPPLYSRC_BLEBUCK);
    uint8_t avail = 0;
    ASSERT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(hw_read32(O3_CLKGEN_MISC), O3_CLKGEN_MISC_REV12_VALUE);

    // The clock generator is reset so that MISC reads 0 again. With revision 0x11 the 0 after the
    // second initialisation then shows that no trim was written.
    chip.clkgen().reset();
    chip.mcuctrl().setRevision(0x11);
    ASSERT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(hw_read32(O3_CLKGEN_MISC), 0u);
}

// When the clock generator never acknowledges the switch, enable fails with FAIL and the mode
// stays NORMAL_MODE.
TEST_F(BurstTest, ASwitchWithoutAcknowledgeFails)
{
    uint8_t avail = 0;
    ASSERT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_SUCCESS);
    chip.clkgen().setBurstAckBroken(true);
    uint8_t mode = 0xAA;
    EXPECT_EQ(mv_hal_burst_mode_enable(&mode), MV_HAL_STATUS_FAIL);
    EXPECT_EQ(mode, MV_HAL_NORMAL_MODE);
}

TEST_F(BurstTest, ASwitchThatNeverHappensTimesOut)
{
    uint8_t avail = 0;
    ASSERT_EQ(mv_hal_burst_mode_initialize(&avail), MV_HAL_STATUS_SUCCESS);
    // Resetting the model drops the grant, so the switch never happens. Enable then times out, and
    // the core stays at 48 MHz.
    chip.mcuctrl().reset(); // the grant is withdrawn behind the driver's back
    uint8_t mode = 0xAA;
    EXPECT_EQ(mv_hal_burst_mode_enable(&mode), MV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(mode, MV_HAL_NORMAL_MODE);
    EXPECT_EQ(board.cpu().coreClockHz(), 48'000'000u);
}

// Each of the three calls refuses a null result pointer with INVALID_ARG.
TEST_F(BurstTest, NullResultPointersAreRefused)
{
    EXPECT_EQ(mv_hal_burst_mode_initialize(nullptr), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(mv_hal_burst_mode_enable(nullptr), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(mv_hal_burst_mode_disable(nullptr), MV_HAL_STATUS_INVALID_ARG);
}

} // namespace

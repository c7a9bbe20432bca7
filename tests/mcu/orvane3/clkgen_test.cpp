// Clock generator requests, status and the clock key.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

using ClkGenTest = Orvane3Test;

// A system clock request writes the clock key, switches the core and then clears the key. Because
// of this, the refused-write counter stays at 0 for the requests and rises only for the direct
// write without the key. The status call reports the frequency actually in use.
TEST_F(ClkGenTest, SystemClockRequestsUseTheKeyAndSwitchTheCore)
{
    EXPECT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_24MHZ, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(board.cpu().coreClockHz(), 24'000'000u);
    EXPECT_EQ(hw_read32(O3_CLKGEN_CLKKEY), 0u); // key withdrawn again
    mv_hal_clkgen_status_t status{};
    EXPECT_EQ(mv_hal_clkgen_status_get(&status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status.ui32SysclkFreq, 24'000'000u);

    EXPECT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(board.cpu().coreClockHz(), 48'000'000u);
    EXPECT_EQ(mv_hal_clkgen_status_get(&status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status.ui32SysclkFreq, 48'000'000u);
    EXPECT_EQ(chip.clkgen().refusedClockWrites(), 0u);

    // Without the key the clock control register ignores a write.
    hw_write32(O3_CLKGEN_CCTRL, O3_CLKGEN_CCTRL_CORESEL_DIV2);
    EXPECT_EQ(chip.clkgen().refusedClockWrites(), 1u);
    EXPECT_EQ(board.cpu().coreClockHz(), 48'000'000u);
}

// Even an unknown request such as 99 first copies the reset generator's status into
// gMvHalResetStatus, and only then refuses.
TEST_F(ClkGenTest, CapturesTheResetStatusFirst)
{
    chip.resetGenerator().setResetStatus(O3_RSTGEN_STAT_SWPOI);
    EXPECT_EQ(mv_hal_clkgen_control(99, nullptr), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(gMvHalResetStatus, O3_RSTGEN_STAT_SWPOI);
}

// One oscillator request, the OCTRL value written before it and the value expected after it.
struct OscCase
{
    uint32_t request;
    uint32_t before;
    uint32_t after;
};

void PrintTo(const OscCase &c, std::ostream *os)
{
    *os << "request " << c.request;
}

class ClkGenOscTest : public Orvane3Test, public ::testing::WithParamInterface<OscCase>
{
};

// Each request sets or clears a single bit and keeps the others. Request 1 clears bit 0 (0x83 to
// 0x82), request 3 sets it (0x80 to 0x81), request 7 sets bit 7 (0x01 to 0x81), and request 6
// leaves 0x43 unchanged.
TEST_P(ClkGenOscTest, OscillatorRequestsChangeTheirBit)
{
    const OscCase &c = GetParam();
    hw_write32(O3_CLKGEN_OCTRL, c.before);
    EXPECT_EQ(mv_hal_clkgen_control(c.request, nullptr), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.clkgen().oscillatorControl(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Requests, ClkGenOscTest,
                         ::testing::Values(OscCase{1, 0x83u, 0x82u}, OscCase{2, 0x83u, 0x81u},
                                           OscCase{3, 0x80u, 0x81u}, OscCase{4, 0x80u, 0x82u},
                                           OscCase{6, 0x43u, 0x43u}, OscCase{7, 0x01u, 0x81u}));

// On revision 0x12, enabling without an argument writes 0x0025B800 with enable bit 0 set and makes
// no delay call. Given an argument, it uses that value with bit 0 set. Disable clears only bit 0,
// so 0x00123401 becomes 0x00123400.
TEST_F(ClkGenTest, HighFrequencyAdjust)
{
    chip.mcuctrl().setRevision(0x12);
    EXPECT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_HFADJ_ENABLE, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.clkgen().hfAdjust(), 0x0025B801u);
    EXPECT_TRUE(chip.bootrom().delayCalls().empty());

    uint32_t adjust = 0x00123400u;
    EXPECT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_HFADJ_ENABLE, &adjust),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.clkgen().hfAdjust(), 0x00123401u);

    EXPECT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_HFADJ_DISABLE, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.clkgen().hfAdjust(), 0x00123400u);
}

// On revision 0x21, both the adjust enable and the crystal stop set the XTAL_GEN mask bits, and
// the enable also waits through a boot ROM delay of 16000 - 11. On revision 0x12 the crystal stop
// leaves XTAL_GEN at 0.
TEST_F(ClkGenTest, RevisionBBoostsTheCrystalBeforeCrystalAndAdjustRequests)
{
    chip.mcuctrl().setRevision(0x21);
    EXPECT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_HFADJ_ENABLE, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(hw_read32(O3_MCUCTRL_XTAL_GEN) & O3_MCUCTRL_XTAL_GEN_REV21_MASK,
              O3_MCUCTRL_XTAL_GEN_REV21_MASK);
    EXPECT_EQ(chip.bootrom().delayCalls(), std::vector<uint32_t>{16000 - 11}); // 1 ms

    hw_write32(O3_MCUCTRL_XTAL_GEN, 0);
    EXPECT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_XTAL_STOP, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(hw_read32(O3_MCUCTRL_XTAL_GEN), O3_MCUCTRL_XTAL_GEN_REV21_MASK);

    chip.mcuctrl().setRevision(0x12);
    hw_write32(O3_MCUCTRL_XTAL_GEN, 0);
    EXPECT_EQ(mv_hal_clkgen_control(MV_HAL_CLKGEN_CONTROL_XTAL_STOP, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(hw_read32(O3_MCUCTRL_XTAL_GEN), 0u);
}

// Refused requests do not touch OCTRL, and a null status pointer is refused with INVALID_ARG.
TEST_F(ClkGenTest, UnknownRequestsAndNullStatusAreRefused)
{
    const uint32_t octrl = chip.clkgen().oscillatorControl();
    EXPECT_EQ(mv_hal_clkgen_control(10, nullptr), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(mv_hal_clkgen_control(0xFFFFFFFFu, nullptr), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(chip.clkgen().oscillatorControl(), octrl);
    EXPECT_EQ(mv_hal_clkgen_status_get(nullptr), MV_HAL_STATUS_INVALID_ARG);
}

// The crystal failure flag follows the model each time the status is read, so it drops back to
// false once the model clears it.
TEST_F(ClkGenTest, StatusReportsRtcOscillatorAndCrystalFailure)
{
    chip.clkgen().setRtcOscillatorStatus(true);
    chip.clkgen().setXtalFailed(true);
    mv_hal_clkgen_status_t status{};
    EXPECT_EQ(mv_hal_clkgen_status_get(&status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status.eRTCOSC, 1u);
    EXPECT_TRUE(status.bXtalFailure);
    chip.clkgen().setXtalFailed(false);
    EXPECT_EQ(mv_hal_clkgen_status_get(&status), MV_HAL_STATUS_SUCCESS);
    EXPECT_FALSE(status.bXtalFailure);
}

// Disabling the RTC oscillator sets bit 4 and keeps the other bits, so 0x3 becomes 0x13.
TEST_F(ClkGenTest, RtcOscillatorDisableSetsItsStopBit)
{
    hw_write32(O3_CLKGEN_RTC_CTRL, 0x3u);
    mv_hal_rtc_osc_disable();
    EXPECT_EQ(hw_read32(O3_CLKGEN_RTC_CTRL), 0x13u);
}

} // namespace

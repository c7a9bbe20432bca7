// Power controller: peripheral domains, memory rows, low-power set-up.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

// Delay count that the driver passes to the boot ROM for a 10-microsecond wait, formed like
// kRomCounts1us with its first term scaled by ten.
constexpr uint32_t kRom10us = 160 - 11;

using PwrCtrlPeriphTest = Orvane3Test;

// Index 0 is skipped. Each later row is enabled on its own, and then the enable register must
// equal exactly that row's enable bits and the status must show its status bits. After the disable
// both registers must read zero again.
TEST_F(PwrCtrlPeriphTest, EveryTableRowPowersItsDomain)
{
    for (uint32_t index = 1; index < MV_HAL_PWRCTRL_PERIPH_COUNT; ++index)
    {
        const mv_hal_pwrctrl_periph_t &row = mv_hal_pwrctrl_peripheral_control[index];
        EXPECT_EQ(mv_hal_pwrctrl_periph_enable(index), MV_HAL_STATUS_SUCCESS) << index;
        EXPECT_EQ(chip.pwrctrl().deviceEnable(), row.ui32PeriphEnable) << index;
        EXPECT_NE(chip.pwrctrl().deviceStatus() & row.ui32PeriphStatus, 0u) << index;
        EXPECT_EQ(mv_hal_pwrctrl_periph_disable(index), MV_HAL_STATUS_SUCCESS) << index;
        EXPECT_EQ(chip.pwrctrl().deviceEnable(), 0u) << index;
        EXPECT_EQ(chip.pwrctrl().deviceStatus(), 0u) << index;
    }
    // One 10-microsecond wait each when the domain follows in time.
    EXPECT_EQ(chip.bootrom().delayCalls(), std::vector<uint32_t>(2 * 14, kRom10us));
}

TEST_F(PwrCtrlPeriphTest, ASlowDomainGetsASecondWait)
{
    // A 15-microsecond switch is still off after the first 10-microsecond wait. The driver checks
    // once more after a second wait and then succeeds.
    chip.pwrctrl().setSwitchLatency(15 * sim::kNsPerUs);
    EXPECT_EQ(mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_PERIPH_BLEL), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.bootrom().delayCalls(), (std::vector<uint32_t>{kRom10us, kRom10us}));
}

TEST_F(PwrCtrlPeriphTest, ADomainThatNeverFollowsFailsAfterTwoWaits)
{
    // The BLE status is held off, so the enable never sees it and gives up after two waits.
    chip.pwrctrl().holdDomainsOff(O3_PWRCTRL_DEVPWRSTATUS_BLE);
    EXPECT_EQ(mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_PERIPH_BLEL), MV_HAL_STATUS_FAIL);
    EXPECT_EQ(chip.bootrom().delayCalls(), (std::vector<uint32_t>{kRom10us, kRom10us}));

    chip.pwrctrl().holdDomainsOff(0);
    // With the status held on, the enable succeeds at once, but the disable never sees the status
    // clear and fails.
    chip.pwrctrl().holdDomainsOn(O3_PWRCTRL_DEVPWRSTATUS_BLE);
    EXPECT_EQ(mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_PERIPH_BLEL), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(mv_hal_pwrctrl_periph_disable(MV_HAL_PWRCTRL_PERIPH_BLEL), MV_HAL_STATUS_FAIL);
}

TEST_F(PwrCtrlPeriphTest, IndexOutsideTheTableIsRefusedWithoutTouchingTheRegister)
{
    // The preset 0x5 shows that refused calls never write the register. Index 15, the first past
    // the table, is refused, and so are 16 and all-ones. No delay is made either.
    hw_write32(O3_PWRCTRL_DEVPWREN, 0x5u);
    for (const uint32_t index : {15u, 16u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(mv_hal_pwrctrl_periph_enable(index), MV_HAL_STATUS_OUT_OF_RANGE);
        EXPECT_EQ(mv_hal_pwrctrl_periph_disable(index), MV_HAL_STATUS_OUT_OF_RANGE);
    }
    EXPECT_EQ(chip.pwrctrl().deviceEnable(), 0x5u);
    EXPECT_TRUE(chip.bootrom().delayCalls().empty());
}

using PwrCtrlMemoryTest = Orvane3Test;

TEST_F(PwrCtrlMemoryTest, RowZeroTouchesNothingAndSucceeds)
{
    // memoryEnableWrites counts register writes, so row 0 must succeed without a single write.
    const uint32_t before = chip.pwrctrl().memoryEnable();
    EXPECT_EQ(mv_hal_pwrctrl_memory_enable(0), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.pwrctrl().memoryEnable(), before);
    EXPECT_EQ(chip.pwrctrl().memoryEnableWrites(), 0u);
}

TEST_F(PwrCtrlMemoryTest, RowFourKeepsTheLowBanksAndSwitchesTheRestOfItsGroupOff)
{
    // Starting value: banks 0..14 and bits 30 and 31 enabled.
    ASSERT_EQ(chip.pwrctrl().memoryEnable(), 0xC0007FFFu);
    EXPECT_EQ(mv_hal_pwrctrl_memory_enable(4), MV_HAL_STATUS_SUCCESS);
    // Bits 4..12 cleared, 0..3 set; outside the group (13, 14, 30, 31) untouched.
    EXPECT_EQ(chip.pwrctrl().memoryEnable(), 0xC000600Fu);
    // Only the group's bits 0..12 of the memory status are checked: banks 0..3 are reported on.
    EXPECT_EQ(chip.pwrctrl().memoryStatus() & 0x1FFFu, 0xFu);
}

TEST_F(PwrCtrlMemoryTest, RowsNeverSwitchOffBanksZeroAndThirteen)
{
    // Row 14 leaves bank 13 on and bank 14 off. Row 1 keeps only bank 0 of 0..12, giving
    // 0xC0002001. Rows 16 and 17 together turn banks 0..14 back on, 0xC0007FFF.
    EXPECT_EQ(mv_hal_pwrctrl_memory_enable(14), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.pwrctrl().memoryEnable() & 0x6000u, 0x2000u);
    EXPECT_EQ(mv_hal_pwrctrl_memory_enable(1), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.pwrctrl().memoryEnable(), 0xC0002001u);
    EXPECT_EQ(mv_hal_pwrctrl_memory_enable(16), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(mv_hal_pwrctrl_memory_enable(17), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.pwrctrl().memoryEnable(), 0xC0007FFFu);
}

TEST_F(PwrCtrlMemoryTest, RowOutsideTheTableIsRefused)
{
    // 18 is the first refused row, so the table has rows 0..17. A high-bit index is refused too,
    // and neither call writes the register.
    EXPECT_EQ(mv_hal_pwrctrl_memory_enable(18), MV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(mv_hal_pwrctrl_memory_enable(0x80000000u), MV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(chip.pwrctrl().memoryEnableWrites(), 0u);
}

using LowPowerInitTest = Orvane3Test;

// Sets an external reset cause so the test can check that the low-power set-up copies it into
// gMvHalResetStatus.
TEST_F(LowPowerInitTest, RequestsTheBleFeatureAndSetsTheFlashTiming)
{
    chip.resetGenerator().setResetStatus(O3_RSTGEN_STAT_EXTERNAL);
    EXPECT_EQ(mv_hal_pwrctrl_low_power_init(), MV_HAL_STATUS_SUCCESS);

    EXPECT_EQ(gMvHalResetStatus, O3_RSTGEN_STAT_EXTERNAL);
    // The low three feature-enable bits carry the BLE request. Once it is granted, the BLE buck
    // supply and the BLE domain bit are switched on.
    EXPECT_EQ(chip.mcuctrl().featureEnable() & 0x7u, 0x7u);
    EXPECT_NE(hw_read32(O3_PWRCTRL_SUPPLYSRC) & O3_PWRCTRL_SUPPLYSRC_BLEBUCK, 0u);
    EXPECT_NE(hw_read32(O3_PWRCTRL_MISC) & O3_PWRCTRL_MISC_BLE_DOMAIN, 0u);
    // Flash timing: mode 1, delay 5, wait 1, in three steps through the loader.
    EXPECT_EQ(chip.cachectrl().flashTiming(), 0x1751u);
    EXPECT_EQ(chip.cachectrl().flashTimingWrites().size(), 3u);
    // The three writes of the flash timing all go through the boot ROM's word loader to FLASHCFG.
    EXPECT_EQ(chip.bootrom().loadWordCalls(), std::vector<uint32_t>(3, O3_CACHECTRL_FLASHCFG));
}

TEST_F(LowPowerInitTest, StopsEarlyWhenTheBleDomainIsAlreadyOn)
{
    // The BLE domain is already reported on, so no feature request is made and the supply source
    // is left alone. The flash timing still ends at 0x1751.
    chip.pwrctrl().holdDomainsOn(O3_PWRCTRL_DEVPWRSTATUS_BLE);
    EXPECT_EQ(mv_hal_pwrctrl_low_power_init(), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(chip.mcuctrl().featureEnable(), 0u);
    EXPECT_EQ(hw_read32(O3_PWRCTRL_SUPPLYSRC), 0u);
    EXPECT_EQ(chip.cachectrl().flashTiming(), 0x1751u);
}

TEST_F(LowPowerInitTest, AnUnansweredBleRequestTimesOut)
{
    // A silent model never answers the BLE request. The driver polls 10000 times with one boot-ROM
    // delay each, returns TIMEOUT and never switches the supply.
    chip.mcuctrl().setBleAnswer(sim::orvane3::McuctrlModel::Answer::Silent);
    EXPECT_EQ(mv_hal_pwrctrl_low_power_init(), MV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(chip.bootrom().delayCalls().size(), 10000u);
    EXPECT_EQ(hw_read32(O3_PWRCTRL_SUPPLYSRC), 0u);
}

TEST_F(LowPowerInitTest, RevisionTwelveWithTheBuckPowersItsDomainFirst)
{
    // Revision 0x12 with the SIMO buck: a successful set-up leaves device-power enable bit 12 set.
    chip.mcuctrl().setRevision(0x12);
    chip.pwrctrl().setSupplyStatus(O3_PWRCTRL_SUPPLYSTATUS_SIMOBUCK);
    EXPECT_EQ(mv_hal_pwrctrl_low_power_init(), MV_HAL_STATUS_SUCCESS);
    EXPECT_NE(chip.pwrctrl().deviceEnable() & (1u << 12), 0u);

    // With status bit 7 held off, the set-up fails and no feature request is made.
    chip.pwrctrl().holdDomainsOff(1u << 7);
    chip.mcuctrl().reset();
    EXPECT_EQ(mv_hal_pwrctrl_low_power_init(), MV_HAL_STATUS_FAIL);
    EXPECT_EQ(chip.mcuctrl().featureEnable(), 0u);
}

TEST_F(LowPowerInitTest, RevisionElevenTrimsItsRegisters)
{
    chip.mcuctrl().setRevision(0x11);
    hw_write32(O3_MCUCTRL_REV11_TRIM_A, 0xFFFFFFFFu);
    hw_write32(O3_MCUCTRL_REV11_TRIM_B, 0xFFFFF000u);
    EXPECT_EQ(mv_hal_pwrctrl_low_power_init(), MV_HAL_STATUS_SUCCESS);
    // Trim A loses bits 21 and 22. The low twelve bits of trim B go from 0x000 to 0x3CF, which
    // sets bits 0..3 and 6..9.
    EXPECT_EQ(hw_read32(O3_MCUCTRL_REV11_TRIM_A), 0xFF9FFFFFu);
    EXPECT_EQ(hw_read32(O3_MCUCTRL_REV11_TRIM_B), 0xFFFFF3CFu);

    // Other revisions leave them alone.
    chip.mcuctrl().reset();
    chip.mcuctrl().setRevision(0x21);
    hw_write32(O3_MCUCTRL_REV11_TRIM_A, 0xFFFFFFFFu);
    EXPECT_EQ(mv_hal_pwrctrl_low_power_init(), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(hw_read32(O3_MCUCTRL_REV11_TRIM_A), 0xFFFFFFFFu);
}

} // namespace

// Device information, features and bus fault capture.
#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

using McuCtrlTest = Orvane3Test;

// Each case writes the flash field to bits 20..23 and the SRAM field to bits 16..19 of the part
// number, over 0x0B000000, and reads the sizes back from the device record. The mapping is a table
// and does not grow with the field: flash field 8 gives 1572864 bytes while field 7 gives 2097152.
// Fields 9 and 15 report size zero.
TEST_F(McuCtrlTest, FlashAndSramSizesFollowThePartNumberFields)
{
    struct Case
    {
        uint32_t flashField, sramField, flash, sram;
    };
    const Case cases[] = {
        {0, 0, 16384, 16384},    {5, 3, 524288, 131072},  {6, 4, 1048576, 262144},
        {8, 7, 1572864, 393216}, {7, 8, 2097152, 786432}, {9, 9, 0, 0},
        {15, 15, 0, 0},
    };
    for (const Case &c : cases)
    {
        chip.mcuctrl().setPartNumber((c.flashField << 20) | (c.sramField << 16) | 0x0B000000u);
        mv_hal_mcuctrl_device_t d{};
        ASSERT_EQ(mv_hal_mcuctrl_info_get(MV_HAL_MCUCTRL_INFO_DEVICEID, &d), MV_HAL_STATUS_SUCCESS);
        EXPECT_EQ(d.ui32FlashSize, c.flash) << c.flashField;
        EXPECT_EQ(d.ui32SRAMSize, c.sram) << c.sramField;
        // These part numbers keep the low bits clear and the record reports unqualified. The next
        // test sets 0x0B640001 and expects 1.
        EXPECT_EQ(d.ui32Qualified, 0u);
    }
}

TEST_F(McuCtrlTest, DeviceRecordCarriesIdentityAndJedecFields)
{
    // 0x0B640001 carries flash field 6 and SRAM field 4, so the sizes expected below are 1048576
    // and 262144 bytes, as in the table above.
    chip.mcuctrl().setPartNumber(0x0B640001u);
    chip.mcuctrl().setChipIds(0x11223344u, 0x55667788u);
    chip.mcuctrl().setRevision(0x21);
    chip.mcuctrl().setVendorId(0x4D564E45u);
    chip.mcuctrl().setSku(0x3);
    // These IDs feed the JEDEC fields, for example JedecJEPID = 0xB4 >> 4 | (0x1B & 0xF) << 4 =
    // 0x0B | 0xB0 = 0xBB, and JedecCHIPREV = 0x10 | 0xA0 >> 4 = 0x1A.
    chip.romTable().setPeripheralIds({0x000000C3u, 0x000000B4u, 0x0000001Bu, 0x000000A0u});

    mv_hal_mcuctrl_device_t d{};
    ASSERT_EQ(mv_hal_mcuctrl_info_get(MV_HAL_MCUCTRL_INFO_DEVICEID, &d), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(d.ui32ChipPN, 0x0B640001u);
    EXPECT_EQ(d.ui32ChipID0, 0x11223344u);
    EXPECT_EQ(d.ui32ChipID1, 0x55667788u);
    EXPECT_EQ(d.ui32ChipRev, 0x21u);
    EXPECT_EQ(d.ui32VendorID, 0x4D564E45u);
    EXPECT_EQ(d.ui32SKU, 0x3u);
    EXPECT_EQ(d.ui32Qualified, 1u);
    EXPECT_EQ(d.ui32FlashSize, 1048576u);
    EXPECT_EQ(d.ui32SRAMSize, 262144u);
    EXPECT_EQ(d.ui32JedecPN, 0x4C3u);       // PID0 | (PID1 & 0xF) << 8
    EXPECT_EQ(d.ui32JedecJEPID, 0xBBu);     // PID1 >> 4 | (PID2 & 0xF) << 4
    EXPECT_EQ(d.ui32JedecCHIPREV, 0x1Au);   // (PID2 >> 4) << 4 | PID3 >> 4
    EXPECT_EQ(d.ui32JedecCID, 0xB105100Du); // the CoreSight preamble
}

TEST_F(McuCtrlTest, FeatureRecord)
{
    // With the BLE SKU the record lists BLE as a feature but not yet available, and burst as
    // neither. Security-feature value 2 comes back in ui8SecBootFeature.
    chip.mcuctrl().setSku(O3_MCUCTRL_SKU_BLE);
    chip.mcuctrl().setSecurityFeatures(2);
    mv_hal_mcuctrl_feature_t f{};
    ASSERT_EQ(mv_hal_mcuctrl_info_get(MV_HAL_MCUCTRL_INFO_FEATURES, &f), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(f.bBurstAvail, 0u);
    EXPECT_EQ(f.bBleAvail, 0u);
    EXPECT_EQ(f.bBleFeature, 1u);
    EXPECT_EQ(f.bBurstFeature, 0u);
    EXPECT_EQ(f.ui8SecBootFeature, 2u);

    // After a granted BLE request the BLE status shows.
    ASSERT_EQ(mv_hal_pwrctrl_low_power_init(), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_mcuctrl_info_get(MV_HAL_MCUCTRL_INFO_FEATURES, &f), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(f.bBleAvail, 1u);
}

TEST_F(McuCtrlTest, FaultRecordReportsCapturedBusFaults)
{
    // Source 1 fills the DCODE slot and source 2 the SYS slot. Nothing is injected for ICODE, so
    // that flag stays false.
    chip.mcuctrl().injectBusFault(1, 0x10004000u);
    chip.mcuctrl().injectBusFault(2, 0x40050000u);
    mv_hal_mcuctrl_fault_t f{};
    ASSERT_EQ(mv_hal_mcuctrl_info_get(MV_HAL_MCUCTRL_INFO_FAULT, &f), MV_HAL_STATUS_SUCCESS);
    EXPECT_FALSE(f.bICODE);
    EXPECT_TRUE(f.bDCODE);
    EXPECT_EQ(f.ui32DCODE, 0x10004000u);
    EXPECT_TRUE(f.bSYS);
    EXPECT_EQ(f.ui32SYS, 0x40050000u);
}

TEST_F(McuCtrlTest, RefusesNullRecordsAndUnknownRequests)
{
    mv_hal_mcuctrl_device_t d{};
    EXPECT_EQ(mv_hal_mcuctrl_info_get(MV_HAL_MCUCTRL_INFO_DEVICEID, nullptr),
              MV_HAL_STATUS_INVALID_ARG);
    // Request 3 is outside the three known requests. It is refused before the record is written,
    // as ChipPN staying 0 shows.
    EXPECT_EQ(mv_hal_mcuctrl_info_get(3, &d), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(d.ui32ChipPN, 0u);
}

} // namespace

// Device information and fault status against the MCU-control model.
#include <gtest/gtest.h>

#include "mv_hal_mcuctrl.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

TEST(Orvane2Mcuctrl, DeviceInformationFromTheChipAndTheRomTable)
{
    sim::orvane2::ChipConfig config;
    // Flash size code 5 at bit 20, SRAM size code 3 at bit 16, and bit 0 set, which reads back as
    // qualified.
    config.partNumber = 0x05000000u | (5u << 20) | (3u << 16) | 1u;
    config.chipId0 = 0x12345678u;
    config.chipId1 = 0x9ABCDEF0u;
    config.chipRevision = 0x20u;
    config.vendorId = 0x4F52564Eu;
    config.pid = {0xE1u, 0x3Au, 0x5Bu, 0x70u};
    config.cid = {0x0Du, 0x10u, 0x05u, 0xB1u};
    sim::Board board;
    sim::orvane2::Chip chip(board, config);

    mv_hal_mcuctrl_device_t d{};
    ASSERT_EQ(board.runFor([&] { mv_hal_mcuctrl_device_info_get(&d); }, sim::kNsPerMs),
              sim::Outcome::Returned);

    EXPECT_EQ(d.ui32ChipPN, config.partNumber);
    EXPECT_EQ(d.ui32ChipID0, 0x12345678u);
    EXPECT_EQ(d.ui32ChipID1, 0x9ABCDEF0u);
    EXPECT_EQ(d.ui32ChipRev, 0x20u);
    EXPECT_EQ(d.ui32VendorID, 0x4F52564Eu);
    EXPECT_EQ(d.ui32Qualified, 1u);
    // 16384 << 5 = 524288 for flash, and 16384 << 3 = 131072 for SRAM.
    EXPECT_EQ(d.ui32FlashSize, 524288u); // code 5
    EXPECT_EQ(d.ui32SRAMSize, 131072u);  // code 3
    // Traced from the IDs: 0xE1 with pid1's low nibble A gives 0xAE1; pid2's low nibble B over
    // pid1's high nibble 3 gives 0xB3; the high nibbles 5 and 7 of pid2 and pid3 give 0x57; and
    // the four cid bytes packed low first give 0xB105100D.
    EXPECT_EQ(d.ui32JedecPN, 0xAE1u);
    EXPECT_EQ(d.ui32JedecJEPID, 0xB3u);
    EXPECT_EQ(d.ui32JedecCHIPREV, 0x57u);
    EXPECT_EQ(d.ui32JedecCID, 0xB105100Du);
}

TEST(Orvane2Mcuctrl, SizeCodeTable)
{
    sim::Board board;
    sim::orvane2::Chip chip(board);
    for (uint32_t code = 0; code < 16; code++)
    {
        // Flash and SRAM codes differ so that a swapped field shows.
        const uint32_t sramCode = (code + 1) % 16;
        chip.mcuctrl().setPartNumber((code << 20) | (sramCode << 16));
        mv_hal_mcuctrl_device_t d{};
        ASSERT_EQ(board.runFor([&] { mv_hal_mcuctrl_device_info_get(&d); }, sim::kNsPerMs),
                  sim::Outcome::Returned);
        // Codes 0 to 7 double from 16 KiB (code 7 is 2 MiB), and codes 8 to 15 read as 0.
        const uint32_t flash = code < 8 ? 16384u << code : 0u;
        const uint32_t sram = sramCode < 8 ? 16384u << sramCode : 0u;
        EXPECT_EQ(d.ui32FlashSize, flash) << "code " << code;
        EXPECT_EQ(d.ui32SRAMSize, sram) << "code " << sramCode;
        // Bit 0 of the part number is clear here, so no part is qualified.
        EXPECT_EQ(d.ui32Qualified, 0u);
        // The driver's size table matches the size it reports for every code.
        EXPECT_EQ(g_mv_hal_mcuctrl_flash_size[code], flash);
    }
    // The cases the documentation names: code 4 is 256 KB, code 9 is 0.
    EXPECT_EQ(g_mv_hal_mcuctrl_flash_size[4], 262144u);
    EXPECT_EQ(g_mv_hal_mcuctrl_flash_size[9], 0u);
}

TEST(Orvane2Mcuctrl, FaultStatusReportsEachCapturedBus)
{
    sim::Board board;
    sim::orvane2::Chip chip(board);
    // Two buses carry a captured fault; the third, ICODE, has none and must read back false.
    chip.mcuctrl().captureBusFault(sim::orvane2::McuctrlModel::FaultBus::DCode, 0x60000010u);
    chip.mcuctrl().captureBusFault(sim::orvane2::McuctrlModel::FaultBus::System, 0xA0000000u);

    mv_hal_mcuctrl_fault_t f{};
    ASSERT_EQ(board.runFor([&] { mv_hal_mcuctrl_fault_status(&f); }, sim::kNsPerMs),
              sim::Outcome::Returned);
    EXPECT_FALSE(f.bICODE);
    EXPECT_TRUE(f.bDCODE);
    EXPECT_EQ(f.ui32DCODE, 0x60000010u);
    EXPECT_TRUE(f.bSYS);
    EXPECT_EQ(f.ui32SYS, 0xA0000000u);
}

} // namespace

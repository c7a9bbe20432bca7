// The multiboot flash helpers against the Orvane2 flash model and its
// boot-ROM routines: the guarded ranges, the bootloader's CRC and record
// check, the page helpers with injected erase and program failures.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cmsis_cm4.h"
#include "mv_bootloader.h"
#include "mv_multiboot.h"
#include "support/orvane2_test_support.hpp"
#include "test_bytes.hpp"

namespace
{

using namespace orvane2_test;

// The CRC written out bit by bit, apart from the table the code uses.
uint32_t referenceCrc(const std::vector<uint8_t> &bytes)
{
    uint32_t crc = 0;
    for (uint8_t b : bytes)
    {
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; i++)
        {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x1EDC6F41u : crc << 1;
        }
    }
    return crc;
}

std::vector<uint8_t> le32(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> out;
    for (uint32_t w : words)
    {
        testsupport::append(out, testsupport::le32(w));
    }
    return out;
}

// An image record as the bootloader writes it: eight words and their CRC.
std::vector<uint8_t> imageRecord(uint32_t link, uint32_t length, bool goodChecksum = true)
{
    std::vector<uint8_t> rec =
        le32({link, length, 0x12345678u, 16u, 0u, 0x10040000u, link + 0xC1u, 0u});
    const uint32_t crc = referenceCrc(rec) ^ (goodChecksum ? 0u : 1u);
    const auto tail = le32({crc});
    rec.insert(rec.end(), tail.begin(), tail.end());
    return rec;
}

uint32_t *flashAddress(uint32_t address)
{
    return reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(address));
}

class Multiboot : public Orvane2Test
{
  protected:
    bool inRange(uint32_t address, uint32_t size)
    {
        bool ok = false;
        runFirmware([&] { ok = check_flash_address_range(address, size); });
        return ok;
    }
};

TEST_F(Multiboot, CrcOfTheCheckStringAndItsContinuation)
{
    const char *check = "123456789";
    uint32_t crc = 0;
    mv_bootloader_partial_crc32(check, 9, &crc);
    EXPECT_EQ(crc, 0xC052A8C8u);

    // The running value carries a CRC across calls.
    uint32_t split = 0;
    mv_bootloader_partial_crc32(check, 4, &split);
    mv_bootloader_partial_crc32(check + 4, 5, &split);
    EXPECT_EQ(split, crc);

    for (uint32_t i = 0; i < 256; i++)
    {
        EXPECT_EQ(g_pui32CRC32Table[i], referenceCrc({static_cast<uint8_t>(i)})) << i;
    }
}

TEST_F(Multiboot, StructureValidation)
{
    std::vector<uint8_t> rec = imageRecord(0x8000u, 0x1234u);
    uint32_t words[9];
    std::memcpy(words, rec.data(), sizeof(words));
    EXPECT_TRUE(mv_bootloader_validate_structure(words, 36));

    for (unsigned byte : {0u, 17u, 31u, 35u})
    {
        uint32_t bad[9];
        std::memcpy(bad, words, sizeof(bad));
        reinterpret_cast<uint8_t *>(bad)[byte] ^= 0x01u;
        EXPECT_FALSE(mv_bootloader_validate_structure(bad, 36)) << "byte " << byte;
    }
    EXPECT_FALSE(mv_bootloader_validate_structure(words, 3));
}

TEST_F(Multiboot, AddressRanges)
{
    struct Case
    {
        uint32_t address;
        uint32_t size;
        bool allowed;
    };
    const Case cases[] = {
        {0x4000u, 8192u, true},        // the free page below the flag page
        {0x5000u, 8192u, false},       // runs into the flag page
        {0x5FFCu, 4u, true},           // ends right below it
        {0x3FFFu, 1u, false},          // the bootloader
        {0x0000u, 4u, false},          //
        {0x6000u, 4u, false},          // the flag page itself
        {0x6001u, 1u, false},          //
        {0x7FFFu, 1u, false},          //
        {0x8000u, 4u, true},           // the running application
        {0x30000u, 0xD0000u, true},    // the whole storage area
        {0xFFFFFu, 1u, true},          // the last byte of flash
        {0xFFFFFu, 2u, false},         // one more
        {0xFE000u, 0x2001u, false},    //
        {0x8000u, 0xFFFFFFFFu, false}, // a length that would wrap the end address
        {0x100000u, 1u, false},        // beyond flash
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(inRange(c.address, c.size), c.allowed)
            << std::hex << c.address << " + " << c.size;
    }
}

TEST(MultibootFlashSize, ComesFromTheDeviceInformation)
{
    // A part with 512 KB of flash (code 5).
    sim::orvane2::ChipConfig config;
    config.partNumber = (config.partNumber & ~(0xFu << ORVANE2_MCUCTRL_PN_FLASH_SHIFT)) |
                        (5u << ORVANE2_MCUCTRL_PN_FLASH_SHIFT);
    sim::Board board;
    sim::orvane2::Chip chip(board, config);
    mv_multiboot_reset_state();
    bool last = false;
    bool beyond = true;
    board.runFor(
        [&]
        {
            last = check_flash_address_range(0x7FFFFu, 1u);
            beyond = check_flash_address_range(0x80000u, 1u);
        },
        sim::kNsPerMs);
    EXPECT_TRUE(last);
    EXPECT_FALSE(beyond);
    mv_multiboot_reset_state();
}

TEST_F(Multiboot, ReadPageGoesThroughTheAccessor)
{
    chip.flash().load(0x30000u, {1, 2, 3, 4, 5, 6, 7, 8});
    uint8_t out[8] = {};
    int ok = 1;
    int refused = 0;
    runFirmware(
        [&] {
            ok = g_intFlash.flash_read_page(reinterpret_cast<uintptr_t>(out),
                                            flashAddress(0x30001u), 6);
        });
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{2, 3, 4, 5, 6, 7, 0, 0}));

    uint8_t untouched[4] = {9, 9, 9, 9};
    runFirmware(
        [&]
        {
            refused = g_intFlash.flash_read_page(reinterpret_cast<uintptr_t>(untouched),
                                                 flashAddress(0x6000u), 4);
        });
    EXPECT_EQ(refused, -1);
    EXPECT_EQ(untouched[0], 9);
}

TEST_F(Multiboot, WritePageErasesAndProgramsTheNextWholeWord)
{
    chip.flash().load(0x4000u, std::vector<uint8_t>(0x2000, 0x00));
    uint32_t src[2] = {0x44332211u, 0x88776655u};
    int result = -9;
    runFirmware([&] { result = g_intFlash.flash_write_page(0x4000u, src, 5); });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(chip.flash().eraseLog().size(), 1u);
    EXPECT_EQ(chip.flash().eraseLog()[0].instance, 0u);
    EXPECT_EQ(chip.flash().eraseLog()[0].page, 2u);
    ASSERT_EQ(chip.flash().programLog().size(), 1u);
    EXPECT_EQ(chip.flash().programLog()[0].words, 2u);
    EXPECT_EQ(chip.flash().word(0x4000u), 0x44332211u);
    EXPECT_EQ(chip.flash().word(0x4004u), 0x88776655u);
    // The rest of the page was erased, not left as it was.
    EXPECT_EQ(chip.flash().word(0x4008u), 0xFFFFFFFFu);

    // A page of the second instance: instance bit 19, page bits 18..13.
    chip.flash().clearLogs();
    runFirmware([&] { result = g_intFlash.flash_write_page(0x8E000u, src, 8); });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(chip.flash().eraseLog().size(), 1u);
    EXPECT_EQ(chip.flash().eraseLog()[0].instance, 1u);
    EXPECT_EQ(chip.flash().eraseLog()[0].page, 7u);
}

// Programming alone, for a page erased before: nothing is erased, so bits
// already cleared stay cleared.
TEST_F(Multiboot, ProgramPageProgramsWithoutErasing)
{
    chip.flash().load(0x30000u, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F});
    uint32_t src[3] = {0x44332211u, 0x88776655u, 0xFFFFFFF0u};
    int result = -9;
    runFirmware([&] { result = g_intFlash.flash_program_page(0x30000u, src, 9); });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(chip.flash().eraseLog().empty());
    ASSERT_EQ(chip.flash().programLog().size(), 1u);
    EXPECT_EQ(chip.flash().programLog()[0].words, 3u);
    EXPECT_EQ(chip.flash().word(0x30000u), 0x44332211u);
    EXPECT_EQ(chip.flash().word(0x30004u), 0x88776655u);
    EXPECT_EQ(chip.flash().word(0x30008u), 0xFFFFFF00u);

    chip.flash().failNextProgram(3);
    runFirmware([&] { result = g_intFlash.flash_program_page(0x30000u, src, 8); });
    EXPECT_EQ(result, -2);
}

TEST_F(Multiboot, RefusedRangesTouchNoFlash)
{
    uint32_t src[2048] = {};
    int write = 0;
    int erase = 0;
    int program = 0;
    runFirmware(
        [&]
        {
            write = g_intFlash.flash_write_page(0x5000u, src, 8192);
            erase = g_intFlash.flash_erase_sector(0x6000u);
            program = g_intFlash.flash_program_page(0x6000u, src, 8192);
        });
    EXPECT_EQ(write, -1);
    EXPECT_EQ(erase, -1);
    EXPECT_EQ(program, -1);
    EXPECT_TRUE(chip.flash().eraseLog().empty());
    EXPECT_TRUE(chip.flash().programLog().empty());
}

TEST_F(Multiboot, BootRomFailuresReachTheCaller)
{
    uint32_t src[2] = {0, 0};
    int result = 0;

    // A failed erase programs nothing.
    chip.flash().failNextErase(3);
    runFirmware([&] { result = g_intFlash.flash_write_page(0x8000u, src, 8); });
    EXPECT_EQ(result, -2);
    EXPECT_TRUE(chip.flash().programLog().empty());

    chip.flash().failNextProgram(3);
    runFirmware([&] { result = g_intFlash.flash_write_page(0x8000u, src, 8); });
    EXPECT_EQ(result, -2);

    chip.flash().failNextErase(1);
    runFirmware([&] { result = g_intFlash.flash_erase_sector(0x30000u); });
    EXPECT_EQ(result, -2);

    // The helpers themselves hand back the boot ROM's own result.
    chip.flash().failNextProgram(7);
    runFirmware([&] { result = mv_bootloader_program_flash_page(0x8000u, src, 8); });
    EXPECT_EQ(result, 7);
    chip.flash().failNextErase(5);
    runFirmware([&] { result = mv_bootloader_erase_flash_page(0x8000u); });
    EXPECT_EQ(result, 5);
}

TEST_F(Multiboot, InterruptsAreMaskedOnlyForTheBootRomCalls)
{
    // Sampled while the erase (1 ms) and the programming run.
    std::vector<uint32_t> seen;
    board.clock().scheduleIn(500 * sim::kNsPerUs, [&] { seen.push_back(board.cpu().primask()); });
    board.clock().scheduleIn(1010 * sim::kNsPerUs, [&] { seen.push_back(board.cpu().primask()); });
    std::vector<uint32_t> src(2048, 0x5A5A5A5Au);
    uint32_t after = 9;
    int result = -1;
    runFirmware(
        [&]
        {
            __enable_irq();
            result = mv_bootloader_program_flash_page(0x30000u, src.data(), 8192);
            after = __get_PRIMASK();
        });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(seen, (std::vector<uint32_t>{1u, 1u}));
    EXPECT_EQ(after, 0u);

    // A caller that had them masked finds them masked.
    runFirmware(
        [&]
        {
            __disable_irq();
            mv_bootloader_erase_flash_page(0x30000u);
            after = __get_PRIMASK();
            __enable_irq();
        });
    EXPECT_EQ(after, 1u);
}

TEST_F(Multiboot, MainImageInformation)
{
    uint32_t link = 0;
    uint32_t length = 0;
    bool ok = false;

    chip.flash().load(MV_BOOTLOADER_IMAGE_RECORD, imageRecord(0x8000u, 0x1F00u));
    runFirmware([&] { ok = mv_multiboot_get_main_image_info(&link, &length); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(link, 0x8000u);
    EXPECT_EQ(length, 0x1F00u);

    // A record whose checksum does not match gives nothing.
    link = length = 7;
    chip.flash().load(MV_BOOTLOADER_IMAGE_RECORD, imageRecord(0x8000u, 0x1F00u, false));
    runFirmware([&] { ok = mv_multiboot_get_main_image_info(&link, &length); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(link, 7u);

    // Nor does an erased flag page.
    chip.flash().load(MV_BOOTLOADER_IMAGE_RECORD, std::vector<uint8_t>(36, 0xFF));
    runFirmware([&] { ok = mv_multiboot_get_main_image_info(&link, &length); });
    EXPECT_FALSE(ok);
}

} // namespace

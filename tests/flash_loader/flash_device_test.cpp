// The device description as a debugger reads it: raw bytes at the offsets of
// the published record, not our struct's field names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "flash_loader.h"
#include "test_bytes.hpp"

namespace
{

class FlashDeviceRecord : public ::testing::Test
{
  protected:
    // The record is read as raw bytes, so each offset checks the layout regardless of how the
    // struct names its fields.
    const uint8_t *raw = reinterpret_cast<const uint8_t *>(&FlashDevice);

    uint16_t u16(size_t off) const { return testsupport::get16(raw + off); }
    uint32_t u32(size_t off) const
    {
        return testsupport::get32(raw + off);
    }
};

TEST_F(FlashDeviceRecord, HasThePublishedSize)
{
    EXPECT_EQ(sizeof(struct FlashDevice), 4256u);
}

TEST_F(FlashDeviceRecord, HeaderFieldsSitAtThePublishedOffsets)
{
    const struct
    {
        const char *field;
        size_t offset;
        unsigned width;
        uint32_t value;
    } fields[] = {
        {"Vers", 0, 2, 0x0101},         {"DevType", 130, 2, 1},
        {"DevAdr", 132, 4, 0x00000000}, {"szDev", 136, 4, 0x00080000},
        {"szPage", 140, 4, 0x00000800}, {"Res", 144, 4, 0},
        {"valEmpty", 148, 1, 0xFF},     {"toProg", 152, 4, 100},
        {"toErase", 156, 4, 3000},
    };
    for (const auto &f : fields)
    {
        SCOPED_TRACE(f.field);
        // The width picks a single byte, a 16-bit read or a 32-bit read at the offset.
        const uint32_t got = f.width == 1   ? raw[f.offset]
                             : f.width == 2 ? u16(f.offset)
                                            : u32(f.offset);
        EXPECT_EQ(got, f.value);
    }
}

TEST_F(FlashDeviceRecord, NameIsZeroPaddedTo128Bytes)
{
    const std::string name = "Morvu Micro Orvane";
    EXPECT_EQ(std::memcmp(raw + 2, name.data(), name.size()), 0);
    // The name field runs from byte 2 up to 130, where DevType starts, and every byte after the
    // text must be zero.
    for (size_t i = 2 + name.size(); i < 130; i++)
    {
        ASSERT_EQ(raw[i], 0) << "name byte " << i - 2;
    }
}

TEST_F(FlashDeviceRecord, SectorListIsOneRunOf2KSectorsThenTheEndMarker)
{
    // The sector list starts at 160, right after toErase at 156. It holds one entry (2 KiB sectors
    // from address 0), then two all-ones words ending the list, and zeros up to the record's 4256
    // bytes.
    constexpr size_t kSectors = 160;
    EXPECT_EQ(u32(kSectors + 0), 0x00000800u); // szSector
    EXPECT_EQ(u32(kSectors + 4), 0x00000000u); // AddrSector
    EXPECT_EQ(u32(kSectors + 8), 0xFFFFFFFFu);
    EXPECT_EQ(u32(kSectors + 12), 0xFFFFFFFFu);
    for (size_t i = kSectors + 16; i < 4256; i++)
    {
        ASSERT_EQ(raw[i], 0) << "sector list byte " << i - kSectors;
    }
}

} // namespace

// This function is compiled as C in flash_loader_header_c_test.c, so the size it returns is sizeof
// as the C compiler lays out the record.
extern "C" uint32_t flash_loader_header_c_test_size(void);

namespace
{

TEST(FlashLoaderHeaders, CAndCxxAgreeOnTheRecordSize)
{
    // The C function adds end.szSector - FLASH_SECTOR_END, which is zero, so it returns C's sizeof
    // unchanged.
    EXPECT_EQ(flash_loader_header_c_test_size(), sizeof(struct FlashDevice));
}

} // namespace

// Address and 128-bit value utilities.
#include <gtest/gtest.h>

#include <string>

#include "bda.h"

TEST(Bda, CopyAndTextForm)
{
    const uint8_t addr[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0xF5};
    uint8_t copy[8] = {0, 0, 0, 0, 0, 0, 0x77, 0x77};
    // The 0x77 sentinels past the sixth byte catch any overrun: BdaCpy must write exactly six
    // bytes.
    BdaCpy(copy, addr);
    EXPECT_EQ(0, memcmp(copy, addr, 6));
    EXPECT_EQ(0x77, copy[6]) << "six bytes only";
    // Bda2Str reverses the byte order, so addr[5] = 0xF5 is printed first and addr[0] = 0x0A last.
    EXPECT_EQ(std::string("F54E3D2C1B0A"), std::string(Bda2Str(addr)))
        << "12 upper-case digits, most significant byte first";
}

TEST(Calc128, CopiesSixteenBytes)
{
    uint8_t src[16];
    for (int i = 0; i < 16; i++)
    {
        src[i] = static_cast<uint8_t>(i * 3);
    }
    uint8_t dst[17] = {};
    // A sentinel just past the sixteen copied bytes catches any write beyond them.
    dst[16] = 0x55;
    Calc128Cpy(dst, src);
    EXPECT_EQ(0, memcmp(dst, src, 16));
    EXPECT_EQ(0x55, dst[16]);
}

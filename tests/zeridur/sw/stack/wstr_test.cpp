// Byte-string utilities.
#include <gtest/gtest.h>

#include <vector>

#include "wstr.h"

TEST(WStr, ReverseCopy)
{
    struct Case
    {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {{}, {}},
        {{0x42}, {0x42}},
        {{1, 2}, {2, 1}},
        {{1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
    };
    for (const Case &c : cases)
    {
        // One byte more than the copy, filled with 0xEE, so a write past the length shows up in
        // the last byte.
        std::vector<uint8_t> dst(c.in.size() + 1, 0xEE);
        WStrReverseCpy(dst.data(), c.in.data(), static_cast<uint16_t>(c.in.size()));
        // Compares everything except the guard byte.
        EXPECT_EQ(c.out, std::vector<uint8_t>(dst.begin(), dst.end() - 1));
        EXPECT_EQ(0xEE, dst.back()) << "wrote past the copy";
    }

    // A longer run: dst[i] must equal 31 - i, so that every position is checked.
    std::vector<uint8_t> big(32);
    for (int i = 0; i < 32; i++)
    {
        big[i] = static_cast<uint8_t>(i);
    }
    std::vector<uint8_t> dst(32);
    WStrReverseCpy(dst.data(), big.data(), 32);
    for (int i = 0; i < 32; i++)
    {
        EXPECT_EQ(31 - i, dst[i]);
    }
}

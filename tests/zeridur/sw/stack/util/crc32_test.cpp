// CRC-32 (IEEE 802.3): published check values, agreement with a bit-by-bit
// computation over every length and alignment, and continuation over pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crc32.h"
#include "reference_crc32.hpp"

namespace
{

// The CRC of a whole buffer, starting from CRC32_INIT_VALUE.
uint32_t crcOf(const std::vector<uint8_t> &v)
{
    return CalcCrc32(CRC32_INIT_VALUE, static_cast<uint32_t>(v.size()), v.data());
}

std::vector<uint8_t> bytesOf(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace

TEST(CalcCrc32, CheckValues)
{
    std::vector<uint8_t> ramp(256);
    for (size_t i = 0; i < ramp.size(); i++)
    {
        ramp[i] = static_cast<uint8_t>(i);
    }
    struct Case
    {
        const char *name;
        std::vector<uint8_t> data;
        uint32_t crc;
    };
    // "123456789" and its 0xCBF43926 are the standard check pair for CRC-32/IEEE; the empty input
    // must give 0.
    const Case cases[] = {
        {"no bytes", {}, 0x00000000u},
        {"a", bytesOf("a"), 0xE8B7BE43u},
        {"abc", bytesOf("abc"), 0x352441C2u},
        {"123456789", bytesOf("123456789"), 0xCBF43926u},
        {"fox", bytesOf("The quick brown fox jumps over the lazy dog"), 0x414FA339u},
        {"one zero byte (an ACK's status)", {0x00}, 0xD202EF8Du},
        {"two zero bytes (a resend request)", {0x00, 0x00}, 0x41D912FFu},
        {"32 zeros", std::vector<uint8_t>(32, 0x00), 0x190A55ADu},
        {"32 x 0xFF", std::vector<uint8_t>(32, 0xFF), 0xFF6CAB0Bu},
        {"0..255", ramp, 0x29058C73u},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.crc, crcOf(c.data)) << c.name;
    }
}

TEST(CalcCrc32, AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment)
{
    // A fixed seed, so that any failing length and alignment can be reproduced.
    std::mt19937 rng(20240611u);
    // Large enough for a start offset of up to 3 plus the longest tested length (2016) to stay in
    // bounds.
    std::vector<uint8_t> data(2060 + 8);
    for (auto &b : data)
    {
        b = static_cast<uint8_t>(rng());
    }
    // Offsets 0 to 3 cover every alignment of the start relative to a 32-bit word.
    for (size_t start = 0; start < 4; start++)
    {
        // Every length up to 63, then steps of 61: 64, 125, and so on up to 2016.
        for (size_t len = 0; len <= 2056; len += (len < 64 ? 1 : 61))
        {
            EXPECT_EQ(testsupport::referenceCrc32(&data[start], len),
                      CalcCrc32(CRC32_INIT_VALUE, static_cast<uint32_t>(len), &data[start]))
                << "start " << start << ", length " << len;
        }
    }
}

TEST(CalcCrc32, ContinuesOverPiecesFromTheInvertedResult)
{
    const std::vector<uint8_t> all = bytesOf("The quick brown fox jumps over the lazy dog");
    for (size_t cut = 0; cut <= all.size(); cut++)
    {
        const uint32_t first = CalcCrc32(CRC32_INIT_VALUE, static_cast<uint32_t>(cut), all.data());
        // The first piece's result, inverted, seeds the second; every cut from 0 to the full
        // length must give the whole string's CRC.
        const uint32_t both =
            CalcCrc32(~first, static_cast<uint32_t>(all.size() - cut), all.data() + cut);
        EXPECT_EQ(0x414FA339u, both) << "cut at " << cut;
    }
}

TEST(CalcCrc32, ACorrectCrcAppendedLeavesTheResidue)
{
    // The property receivers may rely on: the CRC over payload and its
    // little-endian CRC is the fixed residue 0x2144DF1C.
    std::vector<uint8_t> v = bytesOf("123456789");
    const uint32_t crc = crcOf(v);
    for (int i = 0; i < 4; i++)
    {
        // Appends the CRC least significant byte first.
        v.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    EXPECT_EQ(0x2144DF1Cu, crcOf(v));
}

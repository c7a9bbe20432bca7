// The phone's update client frames MVOTA packets with its own CRC-32: the
// CRC against the standard's check value and a few others computed apart
// (zlib's crc32 agrees), and the packet layout: length (payload + 4, LE16),
// command, payload, CRC (LE32). Its exchange with the firmware is in
// tests/e2e/ota_demo.
#include "sim/peers/mvota_client.hpp"

#include <gtest/gtest.h>

#include <string>

namespace
{

using sim::peers::MvotaClient;
using Bytes = std::vector<uint8_t>;

TEST(MvotaClient, Crc32OfKnownInputs)
{
    const struct
    {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"", 0x00000000u},
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(c.crc, MvotaClient::crc32(reinterpret_cast<const uint8_t *>(c.text.data()),
                                            c.text.size()))
            << '"' << c.text << '"';
    }
}

TEST(MvotaClient, PacketLayout)
{
    EXPECT_EQ((Bytes{0x04, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00}),
              MvotaClient::frame(MvotaClient::kVerify, {}));
    const Bytes digits = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Bytes expected = {0x0D, 0x00, 0x02};
    expected.insert(expected.end(), digits.begin(), digits.end());
    expected.insert(expected.end(), {0x26, 0x39, 0xF4, 0xCB});
    EXPECT_EQ(expected, MvotaClient::frame(MvotaClient::kData, digits));
    // A full data packet: 512 bytes of payload, length field 516.
    const Bytes big = MvotaClient::frame(MvotaClient::kData, Bytes(512, 0x5A));
    ASSERT_EQ(3u + 512u + 4u, big.size());
    EXPECT_EQ(0x04, big[0]);
    EXPECT_EQ(0x02, big[1]);
}

TEST(MvotaClient, UpdateFilesItTakes)
{
    std::string why;
    Bytes file(48 + 70, 0);
    file[8] = 70; // fwLength
    EXPECT_TRUE(MvotaClient::validFile(file, why)) << why;
    file[8] = 71;
    EXPECT_FALSE(MvotaClient::validFile(file, why));
    EXPECT_FALSE(MvotaClient::validFile(Bytes(48, 0), why));
}

} // namespace

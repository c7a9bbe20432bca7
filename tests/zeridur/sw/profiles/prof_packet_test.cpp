// Fragment reassembly with the length field and the CRC-32: a packet taken
// whole or in pieces, the buffer's end, a wrong CRC, and bytes past the
// length, checked against the tests' own CRC-32.
#include <gtest/gtest.h>

#include <vector>

#include "prof_packet.h"
#include "reference_crc32.hpp"

namespace
{

// A packet body: the payload, then its CRC-32, little-endian.
std::vector<uint8_t> body(const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> b = payload;
    const uint32_t crc = testsupport::referenceCrc32(payload.data(), payload.size());
    for (int i = 0; i < 4; i++)
    {
        b.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    return b;
}

struct Rx
{
    std::vector<uint8_t> buf;
    uint16_t len;
    uint16_t offset = 0;

    Rx(size_t capacity, size_t lengthField)
        : buf(capacity, 0xEE), len(static_cast<uint16_t>(lengthField))
    {
    }

    ProfPacketRx add(const std::vector<uint8_t> &bytes, size_t from, size_t n)
    {
        return ProfPacketAdd(buf.data(), static_cast<uint32_t>(buf.size()), len, offset,
                             bytes.data() + from, static_cast<uint32_t>(n));
    }
};

} // namespace

TEST(ProfPacket, LengthFieldMustHoldTheCrc)
{
    EXPECT_FALSE(ProfPacketLengthOk(0));
    EXPECT_FALSE(ProfPacketLengthOk(3));
    EXPECT_TRUE(ProfPacketLengthOk(4));
    EXPECT_TRUE(ProfPacketLengthOk(0xFFFF));
}

TEST(ProfPacket, CollectsAPacketInAnyCutAndChecksItsCrc)
{
    const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    const std::vector<uint8_t> b = body(payload);
    // Fragment sizes; the last fragment holds whatever is left.
    const std::vector<std::vector<size_t>> cuts = {
        {}, {1}, {0, 14}, {7}, {11}, {14}, {3, 3, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    for (const auto &cut : cuts)
    {
        Rx rx(32, b.size());
        size_t at = 0;
        for (size_t n : cut)
        {
            EXPECT_EQ(ProfPacketRx::More, rx.add(b, at, n)) << "cut at " << at + n;
            at += n;
        }
        EXPECT_EQ(ProfPacketRx::Done, rx.add(b, at, b.size() - at));
        EXPECT_EQ(b.size(), rx.offset);
        EXPECT_EQ(b, std::vector<uint8_t>(rx.buf.begin(), rx.buf.begin() + b.size()));
    }
}

TEST(ProfPacket, AnEmptyPayloadIsTheCrcOfNothing)
{
    const std::vector<uint8_t> b = body({});
    Rx rx(4, 4);
    EXPECT_EQ(ProfPacketRx::Done, rx.add(b, 0, 4));
}

TEST(ProfPacket, EveryWrongByteIsACrcError)
{
    const std::vector<uint8_t> good = body({0x10, 0x20, 0x30});
    for (size_t i = 0; i < good.size(); i++)
    {
        std::vector<uint8_t> b = good;
        b[i] ^= 0x01;
        Rx rx(16, b.size());
        EXPECT_EQ(ProfPacketRx::CrcError, rx.add(b, 0, b.size())) << "byte " << i;
    }
}

TEST(ProfPacket, AFragmentPastTheBufferIsRefusedAndNothingOfItStored)
{
    const std::vector<uint8_t> b = body({1, 2, 3, 4, 5, 6});
    Rx rx(8, b.size()); // the packet needs 10
    EXPECT_EQ(ProfPacketRx::More, rx.add(b, 0, 6));
    EXPECT_EQ(ProfPacketRx::Overflow, rx.add(b, 6, 4));
    EXPECT_EQ(6u, rx.offset);
    EXPECT_EQ(0xEE, rx.buf[6]);
    EXPECT_EQ(0xEE, rx.buf[7]);
    // Up to the buffer's end exactly is no overflow.
    EXPECT_EQ(ProfPacketRx::More, rx.add(b, 6, 2));
    EXPECT_EQ(8u, rx.offset);
}

TEST(ProfPacket, BytesBeyondTheLengthAreStoredAndIgnored)
{
    std::vector<uint8_t> b = body({9, 8, 7});
    const size_t len = b.size();
    b.push_back(0xAA);
    b.push_back(0xBB);
    Rx rx(16, len);
    EXPECT_EQ(ProfPacketRx::Done, rx.add(b, 0, b.size()));
    EXPECT_EQ(b.size(), rx.offset);
    EXPECT_EQ(0xBB, rx.buf[len + 1]);
}

// The checked byte reader and writer: field values and byte order, and the
// one rule that matters, that nothing is read or written outside the
// buffer and a failure sticks.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "byte_stream.h"

TEST(ByteReader, ReadsFieldsInOrderLittleEndianAndBigWhereAsked)
{
    // The fields follow one another: u8 01, u16 34 12, u24 56 34 12, u32 78 56 34 12, then
    // big-endian AB CD and 01 02 03 04, and finally FE read as signed, -2. All 17 bytes are
    // consumed.
    const uint8_t pdu[] = {0x01, 0x34, 0x12, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34,
                           0x12, 0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04, 0xFE};
    ByteReader r(pdu, sizeof(pdu));
    EXPECT_EQ(r.u8(), 0x01);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u24(), 0x123456u);
    EXPECT_EQ(r.u32(), 0x12345678u);
    EXPECT_EQ(r.be16(), 0xABCD);
    EXPECT_EQ(r.be32(), 0x01020304u);
    EXPECT_EQ(r.s8(), -2);
    EXPECT_TRUE(r.done());
}

TEST(ByteReader, ShortBufferYieldsZerosAndFailsForGood)
{
    // Each read needs one byte more than is left.
    struct Case
    {
        size_t len;
        int read; // 0 u16, 1 u24, 2 u32, 3 bytes(5), 4 copy(5), 5 skip(5)
    };
    // Each buffer is exactly one byte short: 1 for u16, 2 for u24, 3 for u32, 4 for the 5-byte
    // reads.
    const Case cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3}, {4, 4}, {4, 5}};
    const uint8_t buf[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.read);
        ByteReader r(buf, c.len);
        // Filled with ones so the test can see that a failed copy clears the destination.
        uint8_t dst[5] = {1, 1, 1, 1, 1};
        switch (c.read)
        {
            case 0:
                EXPECT_EQ(r.u16(), 0);
                break;
            case 1:
                EXPECT_EQ(r.u24(), 0u);
                break;
            case 2:
                EXPECT_EQ(r.u32(), 0u);
                break;
            case 3:
                EXPECT_EQ(r.bytes(5), nullptr);
                break;
            case 4:
                EXPECT_FALSE(r.copy(dst, 5));
                EXPECT_EQ(dst[0] | dst[1] | dst[2] | dst[3] | dst[4], 0);
                break;
            default:
                EXPECT_FALSE(r.skip(5));
                break;
        }
        EXPECT_FALSE(r.ok());
        // After a failure nothing is left to read, even though bytes remained before it.
        EXPECT_EQ(r.left(), 0u);
        // What was left before the failed read is not handed out after it.
        EXPECT_EQ(r.u8(), 0);
        EXPECT_FALSE(r.ok());
    }
}

TEST(ByteReader, DoneWantsEveryByteRead)
{
    const uint8_t pdu[] = {1, 2, 3};
    ByteReader r(pdu, sizeof(pdu));
    r.u16();
    EXPECT_TRUE(r.ok());
    EXPECT_FALSE(r.done());
    EXPECT_EQ(r.left(), 1u);
    // rest() points at the next unread byte without consuming it; bytes(1) then consumes that
    // byte.
    EXPECT_EQ(r.rest(), pdu + 2);
    EXPECT_EQ(r.bytes(1), pdu + 2);
    EXPECT_TRUE(r.done());
}

TEST(ByteReader, NullOrEmptyBufferHasNothingToRead)
{
    // A null pointer counts as an empty buffer whatever length is given.
    ByteReader empty(nullptr, 10);
    EXPECT_EQ(empty.left(), 0u);
    EXPECT_TRUE(empty.done());
    // Skipping zero bytes succeeds even on an empty buffer; the first real read then fails.
    EXPECT_TRUE(empty.skip(0));
    EXPECT_EQ(empty.u8(), 0);
    EXPECT_FALSE(empty.ok());
}

TEST(ByteWriter, WritesFieldsAndKeepsTheLength)
{
    std::array<uint8_t, 20> buf{};
    ByteWriter w(buf.data(), buf.size());
    w.u8(0x01);
    w.u16(0x1234);
    w.u24(0x123456);
    w.u32(0x12345678);
    w.be16(0xABCD);
    w.be32(0x01020304);
    const uint8_t src[] = {9, 8};
    w.bytes(src, sizeof(src));
    // A zero-length write from a null source is a no-op and leaves the writer ok.
    w.bytes(nullptr, 0);
    w.zeros(1);
    EXPECT_TRUE(w.ok());
    // 1+2+3+4+2+4+2+1 = 19 bytes written out of 20.
    EXPECT_EQ(w.len(), 19u);
    EXPECT_EQ(w.left(), 1u);
    EXPECT_EQ(w.end(), buf.data() + 19);
    const std::vector<uint8_t> want = {0x01, 0x34, 0x12, 0x56, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12,
                                       0xAB, 0xCD, 0x01, 0x02, 0x03, 0x04, 9,    8,    0};
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 19), want);
}

TEST(ByteWriter, WriteThatDoesNotFitWritesNothingAndFailsForGood)
{
    // A guard byte right behind the buffer must survive every write.
    std::array<uint8_t, 4> buf{0xEE, 0xEE, 0xEE, 0xEE};
    // The writer gets only the first 3 bytes; buf[3] sits right behind them as a guard.
    ByteWriter w(buf.data(), 3);
    w.u16(0x0201);
    // Needs bytes 2 and 3 but only byte 2 is left, so not even byte 2 is written.
    w.u16(0x0403); // one byte short
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(buf[2], 0xEE);
    EXPECT_EQ(buf[3], 0xEE);
    w.u8(0x05); // would fit, but the writer has failed
    EXPECT_EQ(buf[2], 0xEE);
    // The length stays at what succeeded before the failure.
    EXPECT_EQ(w.len(), 2u);
    EXPECT_EQ(w.reserve(1), nullptr);

    // Two more writers over the first 2 bytes, each asked for 3. If either wrote partially, buf[0]
    // would lose the 0x01 written earlier.
    ByteWriter z(buf.data(), 2);
    z.zeros(3);
    const uint8_t src[3] = {};
    ByteWriter b(buf.data(), 2);
    b.bytes(src, 3);
    EXPECT_FALSE(z.ok());
    EXPECT_FALSE(b.ok());
    EXPECT_EQ(buf[0], 0x01);
}

TEST(ByteWriter, ReserveHandsOutRoomInPlace)
{
    uint8_t buf[4] = {};
    ByteWriter w(buf, sizeof(buf));
    // Reserves two bytes for a length field that is filled in once the rest has been written.
    uint8_t *pLen = w.reserve(2);
    ASSERT_EQ(pLen, buf);
    w.u16(0xBEEF);
    // A second writer over the reserved room stores the final length, 4, as a little-endian u16:
    // buf[0] becomes 4 and the 0xBEEF value starts at buf[2] with its low byte, 0xEF.
    ByteWriter(pLen, 2).u16(static_cast<uint16_t>(w.len()));
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(buf[2], 0xEF);
}

// The tests' own readers: little-endian fields checked against their
// bytes, and the L2CAP frames of an HCI log reassembled from fragments
// that interleave across links and directions.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "l2cap_log.hpp"
#include "test_bytes.hpp"

namespace
{

using namespace testsupport;

TEST(TestBytes, FieldsReadBackAsWrittenAndNotPastTheEnd)
{
    const Bytes b = cat({{0xAA}, le16(0x1234), le32(0x89ABCDEF)});
    EXPECT_EQ(0x1234, get16(b, 1));
    EXPECT_EQ(0x89ABCDEFu, get32(b, 3));
    EXPECT_EQ(0xEFCDAB89u, getBe32(b, 3));
    EXPECT_THROW(get16(b, 6), std::out_of_range);
    EXPECT_THROW(get32(b, 4), std::out_of_range);
    EXPECT_THROW(get16(b, ~size_t{0}), std::out_of_range);
    Bytes w = b;
    set32(w, 3, 0x01020304);
    EXPECT_EQ(0x01020304u, get32(w, 3));
    EXPECT_THROW(set32(w, 4, 0), std::out_of_range);
}

// An ACL record: handle with packet boundary flags, then the data.
SnoopRecord acl(bool toHost, uint16_t handle, bool continuing, const Bytes &data, uint64_t t)
{
    const uint16_t hf = static_cast<uint16_t>(handle | (continuing ? 0x1000 : 0x2000));
    return {toHost ? 1u : 0u, 0x02, cat({le16(hf), le16(uint16_t(data.size())), data}), t};
}

TEST(L2capLog, FramesAreReassembledPerLinkAndDirection)
{
    const Bytes att = {0x1B, 0x10, 0x00, 1, 2, 3, 4, 5, 6};
    const Bytes l2cap = cat({le16(uint16_t(att.size())), le16(kAttCid), att});
    const Bytes smp = {0x01, 0x03, 0x00, 0x01, 0x10, 0x07, 0x07};
    const std::vector<SnoopRecord> log = {
        acl(true, 0x0040, false, Bytes(l2cap.begin(), l2cap.begin() + 6), 10),
        // Another link and the other direction between the fragments.
        acl(false, 0x0041, false, cat({le16(uint16_t(smp.size())), le16(kSmpCid), smp}), 11),
        acl(false, 0x0040, false, cat({le16(1), le16(kAttCid), {0x0A}}), 12),
        acl(true, 0x0040, true, Bytes(l2cap.begin() + 6, l2cap.end()), 13),
        // A frame whose fragments stop short.
        acl(true, 0x0040, false, cat({le16(8), le16(kAttCid), {0x1B, 0x10}}), 14),
        {1u, 0x04, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}, 15},
    };
    const std::vector<L2capFrame> frames = l2capFrames(log);
    ASSERT_EQ(3u, frames.size());
    EXPECT_EQ(kSmpCid, frames[0].cid);
    EXPECT_EQ(0x0041, frames[0].handle);
    EXPECT_TRUE(frames[0].fromHost);
    EXPECT_EQ(smp, frames[0].pdu);
    EXPECT_EQ((Bytes{0x0A}), frames[1].pdu);
    EXPECT_EQ(att, frames[2].pdu);
    EXPECT_FALSE(frames[2].fromHost);
    EXPECT_EQ(13u, frames[2].timeUs);

    const std::vector<AttPdu> received = channelFrames(log, kAttCid, Direction::ToHost);
    ASSERT_EQ(1u, received.size());
    EXPECT_TRUE(isAtt(received[0], 0x1B, 0x0010, {1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(isAtt(received[0], 0x1B, 0x0011, {1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(2u, attPdus(log).size());
    EXPECT_EQ(1u, channelFrames(log, kSmpCid, Direction::FromHost).size());
    EXPECT_TRUE(channelFrames(log, kSmpCid, Direction::ToHost).empty());
}

} // namespace

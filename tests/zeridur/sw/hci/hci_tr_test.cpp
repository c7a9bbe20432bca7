// H4 transport: framing of the controller's byte stream into packets (any
// split, several per read, an empty pool, garbage, oversize lengths) and
// the hand-over of outgoing packets to the driver.
#include "hci_test_support.hpp"

#include "hci_cmd.h"
#include "test_bytes.hpp"

using namespace hcitest;

namespace
{

struct Received
{
    uint8_t type;
    Bytes bytes;
    bool operator==(const Received &o) const { return type == o.type && bytes == o.bytes; }
};

// Takes what the receiver handed to the core, in order, without running the
// HCI handler.
std::vector<Received> takeReceived()
{
    std::vector<Received> out;
    wsfHandlerId_t type;
    uint8_t *p;
    while ((p = static_cast<uint8_t *>(WsfMsgDeq(&hciCb.rxQueue, &type))) != nullptr)
    {
        const size_t len =
            type == HCI_EVT_TYPE ? HCI_EVT_HDR_LEN + p[1]
                                 : HCI_ACL_HDR_LEN + testsupport::get16(p + 2);
        out.push_back({type, Bytes(p, p + len)});
        WsfMsgFree(p);
    }
    return out;
}

Received asReceived(const Bytes &wire)
{
    return {wire[0], Bytes(wire.begin() + 1, wire.end())};
}

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
    {
        b[i] = static_cast<uint8_t>(seed + 3 * i);
    }
    return b;
}

// Every buffer of every pool, taken; given back by release().
struct PoolHog
{
    std::vector<void *> taken;
    PoolHog()
    {
        void *p;
        while ((p = WsfBufAlloc(1)) != nullptr)
        {
            taken.push_back(p);
        }
    }
    void release()
    {
        for (void *p : taken)
        {
            WsfBufFree(p);
        }
        taken.clear();
    }
    ~PoolHog() { release(); }
};

class H4Rx : public HciTest
{
  protected:
    // A command complete, an ACL packet, an event without parameters and a
    // vendor event, back to back.
    const Bytes pkt1 = cmdCmpl(0x0C03, {0x00});
    const Bytes pkt2 = acl(0x2001, pattern(10, 0x40));
    const Bytes pkt3 = evt(0x1A, {});
    const Bytes pkt4 = evt(0xFF, pattern(7, 0x90));
    const Bytes stream = cat({pkt1, pkt2, pkt3, pkt4});
    std::vector<Received> expected() const
    {
        return {asReceived(pkt1), asReceived(pkt2), asReceived(pkt3), asReceived(pkt4)};
    }
};

} // namespace

TEST_F(H4Rx, EventWithoutParametersIsDeliveredAtOnce)
{
    const Bytes e = evt(0x1A, {});
    EXPECT_EQ(3u, feedRaw(e));
    const std::vector<Received> got = takeReceived();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(HCI_EVT_TYPE, got[0].type);
    EXPECT_EQ((Bytes{0x1A, 0x00}), got[0].bytes);
    EXPECT_EQ(HCI_RX_STATE_IDLE, hciTrRxCb.stateRx);
}

TEST_F(H4Rx, SeveralPacketsInOneReadArriveInOrder)
{
    EXPECT_EQ(stream.size(), feedRaw(stream));
    EXPECT_EQ(expected(), takeReceived());
}

TEST_F(H4Rx, PacketsSplitAtEveryPositionArriveWholeAndUnchanged)
{
    for (size_t split = 1; split < stream.size(); split++)
    {
        const Bytes first(stream.begin(), stream.begin() + split);
        const Bytes second(stream.begin() + split, stream.end());
        EXPECT_EQ(first.size(), feedRaw(first)) << "split at " << split;
        EXPECT_EQ(second.size(), feedRaw(second)) << "split at " << split;
        EXPECT_EQ(expected(), takeReceived()) << "split at " << split;
        EXPECT_EQ(HCI_RX_STATE_IDLE, hciTrRxCb.stateRx) << "split at " << split;
    }
}

TEST_F(H4Rx, OneByteAtATime)
{
    for (uint8_t b : stream)
    {
        EXPECT_EQ(1u, feedRaw(Bytes{b}));
    }
    EXPECT_EQ(expected(), takeReceived());
}

TEST_F(H4Rx, EmptyPoolKeepsTheHeaderAndRetriesBeforeConsumingMore)
{
    const Bytes packet = acl(0x2001, pattern(20, 0x11));
    {
        PoolHog hog;
        // Indicator and the four header bytes are consumed; the buffer for
        // the packet cannot be taken.
        EXPECT_EQ(5u, feedRaw(packet));
        const Bytes rest(packet.begin() + 5, packet.end());
        // Still empty: nothing more is consumed, nothing is lost.
        EXPECT_EQ(0u, feedRaw(rest));
        EXPECT_EQ(0u, feedRaw(rest));
        EXPECT_EQ(HCI_RX_STATE_HEADER, hciTrRxCb.stateRx);
        hog.release();
        // The retry allocates, and the first offered byte is payload.
        EXPECT_EQ(rest.size(), feedRaw(rest));
    }
    EXPECT_EQ((std::vector<Received>{asReceived(packet)}), takeReceived());
}

TEST_F(H4Rx, EmptyPoolForAnEventWithoutPayloadDeliversOnRetry)
{
    const Bytes e = evt(0x1A, {});
    PoolHog hog;
    EXPECT_EQ(3u, feedRaw(e));
    EXPECT_TRUE(takeReceived().empty());
    hog.release();
    // The retry needs no byte at all.
    EXPECT_EQ(0u, feedRaw(Bytes{}));
    EXPECT_EQ((std::vector<Received>{asReceived(e)}), takeReceived());
}

TEST_F(H4Rx, BytesThatAreNotAnIndicatorAreDroppedUntilOneArrives)
{
    // 0x01 is a command indicator, which a controller never sends.
    const Bytes garbage{0x00, 0x01, 0x03, 0xFF, 0x05, 0x80};
    const Bytes input = cat({garbage, pkt1, garbage, pkt2});
    EXPECT_EQ(input.size(), feedRaw(input));
    EXPECT_EQ((std::vector<Received>{asReceived(pkt1), asReceived(pkt2)}), takeReceived());
    EXPECT_EQ(HCI_RX_STATE_IDLE, hciTrRxCb.stateRx);
}

TEST_F(H4Rx, AclUpToTheReassemblyLimitIsFramed)
{
    HciSetMaxRxAclLen(251);
    const Bytes packet = acl(0x2001, pattern(251, 0x01));
    EXPECT_EQ(packet.size(), feedRaw(packet));
    EXPECT_EQ((std::vector<Received>{asReceived(packet)}), takeReceived());
}

TEST_F(H4Rx, OversizeAclIsSkippedWithoutABufferAndFramingResumes)
{
    struct Case
    {
        uint16_t maxRxAclLen;
        size_t dataLen;
    };
    // One byte over the limit; and the largest length the header can carry,
    // which summed with the header in 16 bits would wrap to a 3-byte buffer.
    const Case cases[] = {{27, 28}, {251, 252}, {251, 0xFFFF}, {0xFFFF, 0xFFFF}};
    for (const Case &c : cases)
    {
        HciSetMaxRxAclLen(c.maxRxAclLen);
        const Bytes big = acl(0x2001, pattern(c.dataLen, 0x22));
        const unsigned freeBefore = freeBuffers();
        // Header and part of the payload: no buffer is taken for it.
        const Bytes head(big.begin(), big.begin() + 20);
        EXPECT_EQ(head.size(), feedRaw(head));
        EXPECT_EQ(freeBefore, freeBuffers()) << c.dataLen;
        const Bytes input = cat({Bytes(big.begin() + 20, big.end()), pkt1});
        EXPECT_EQ(input.size(), feedRaw(input));
        EXPECT_EQ((std::vector<Received>{asReceived(pkt1)}), takeReceived()) << c.dataLen;
    }
}

TEST_F(H4Rx, LargestEventIsFramed)
{
    const Bytes e = evt(0xFF, pattern(255, 0x05));
    EXPECT_EQ(e.size(), feedRaw(e));
    EXPECT_EQ((std::vector<Received>{asReceived(e)}), takeReceived());
}

TEST_F(HciTest, CommandOfTwoHundredFiftyTwoParameterBytesIsWrittenAsTwoHundredFiftyFive)
{
    const Bytes params = Bytes(252, 0xA5);
    HciVendorSpecificCmd(0xFC20, 252, params.data());
    ASSERT_EQ(1u, drv.writes.size());
    EXPECT_EQ(HCI_CMD_TYPE, drv.writes[0].type);
    ASSERT_EQ(255u, drv.writes[0].bytes.size());
    EXPECT_EQ(0x20, drv.writes[0].bytes[0]);
    EXPECT_EQ(0xFC, drv.writes[0].bytes[1]);
    EXPECT_EQ(252, drv.writes[0].bytes[2]);
}

TEST_F(HciTest, CommandTooLongForItsLengthByteIsNotBuilt)
{
    // 253 parameter bytes plus the header do not fit the 8-bit length the
    // transport writes; such a command would go out truncated.
    const Bytes params = Bytes(255, 0x5A);
    for (uint8_t len : {uint8_t(253), uint8_t(254), uint8_t(255)})
    {
        EXPECT_EQ(nullptr, hciCmdAlloc(0xFC20, len));
        HciVendorSpecificCmd(0xFC20, len, params.data());
    }
    EXPECT_TRUE(drv.writes.empty());
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
}

TEST_F(HciTest, ARefusedCommandIsReleasedButRefusedAclDataIsKeptAndSentInOrder)
{
    resetAndConnect(0x0040);
    drv.refuseWrites = true;
    const size_t before = drv.writes.size();
    // A command the driver refuses is released: the command guard catches it.
    HciLeRandCmd();

    // ACL data is never dropped: the refused packet is held, and the packet
    // behind it waits until the held one has gone.
    auto send = [](uint8_t tag)
    {
        uint8_t *pAcl = static_cast<uint8_t *>(WsfMsgAlloc(4 + 10));
        const Bytes pkt = cat({le16(0x0040), le16(10), le16(6), le16(4), Bytes(6, tag)});
        std::copy(pkt.begin(), pkt.end(), pAcl);
        HciSendAclData(pAcl);
    };
    send(0xA1);
    send(0xA2);
    EXPECT_EQ(before + 2, drv.writes.size()) << "one command and one ACL attempt";
    EXPECT_EQ(TRUE, hciTrAclHeld());

    advanceMs(HCI_TR_RETRY_MS);
    EXPECT_EQ(before + 3, drv.writes.size()) << "the held packet is tried again, alone";

    drv.refuseWrites = false;
    advanceMs(HCI_TR_RETRY_MS);
    const std::vector<Written> acl = writtenAcl();
    ASSERT_EQ(4u, acl.size());
    EXPECT_EQ(0xA1, acl[2].bytes.back());
    EXPECT_EQ(0xA2, acl[3].bytes.back()) << "the packet behind it follows, in order";
    EXPECT_EQ(FALSE, hciTrAclHeld());
    // The fixture checks that every buffer came back to the pools.
}

TEST_F(HciTest, AHeldFragmentHoldsBackTheRestOfItsPacketAndGoesWithItsConnection)
{
    resetAndConnect(0x0040);
    uint8_t *pAcl = static_cast<uint8_t *>(WsfMsgAlloc(4 + 60));
    const Bytes pkt = cat({le16(0x0040), le16(60), le16(56), le16(4), Bytes(56, 0x5C)});
    std::copy(pkt.begin(), pkt.end(), pAcl);
    drv.refuseWrites = true;
    HciSendAclData(pAcl);
    ASSERT_EQ(1u, writtenAcl().size());
    advanceMs(HCI_TR_RETRY_MS);
    // Only the first fragment is tried: the next header would overwrite it.
    ASSERT_EQ(2u, writtenAcl().size());
    EXPECT_EQ(writtenAcl()[0].bytes, writtenAcl()[1].bytes);

    // The link closes with its fragment held: the packet goes with it once.
    feed(disconnectCmpl(0x0040));
    EXPECT_EQ(FALSE, hciTrAclHeld());
    advanceMs(HCI_TR_RETRY_MS * 3);
    EXPECT_EQ(2u, writtenAcl().size());
}

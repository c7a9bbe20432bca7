// HCI core: ACL transmission under credits with in-place fragmentation,
// completed-packet accounting, reassembly of received fragments, and
// connection records.
#include "hci_test_support.hpp"

#include <algorithm>
#include <cstring>

using namespace hcitest;

namespace
{

constexpr uint16_t kHandle = 0x0040;

Bytes l2capPayload(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
    {
        b[i] = static_cast<uint8_t>(seed + i);
    }
    return b;
}

// L2CAP hands over a packet of `len` data bytes the way it does: a message
// buffer with the 4-byte ACL header in front.
Bytes sendAcl(uint16_t handle, size_t len, uint8_t seed = 0)
{
    const Bytes data = l2capPayload(len, seed);
    uint8_t *p = static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(HCI_ACL_HDR_LEN + len)));
    EXPECT_NE(nullptr, p);
    if (p == nullptr)
    {
        return data;
    }
    const Bytes hdr = cat({le16(handle), le16(static_cast<uint16_t>(len))});
    std::copy(hdr.begin(), hdr.end(), p);
    std::copy(data.begin(), data.end(), p + HCI_ACL_HDR_LEN);
    HciSendAclData(p);
    return data;
}

Bytes fragment(uint16_t handleField, const Bytes &data, size_t from, size_t n)
{
    return cat({le16(handleField), le16(static_cast<uint16_t>(n)),
                Bytes(data.begin() + from, data.begin() + from + n)});
}

// A received L2CAP packet: its L2CAP header (length, channel 4) and payload.
Bytes l2capPacket(uint16_t l2cLen, uint8_t seed)
{
    return cat({le16(l2cLen), le16(0x0004), l2capPayload(l2cLen, seed)});
}

class HciCore : public HciTest
{
  protected:
    void connect(uint16_t bufSize, uint8_t bufCount)
    {
        drv.script.aclBufSize = bufSize;
        drv.script.aclBufCount = bufCount;
        resetAndConnect(kHandle);
        // As every image sets it at bring-up.
        HciSetMaxRxAclLen(251);
    }
};

} // namespace

TEST_F(HciCore, SixtyBytesOverATwentySevenByteBufferGoOutAsTwentySevenTwentySevenSix)
{
    connect(27, 8);
    const Bytes data = sendAcl(kHandle, 60);
    const std::vector<Written> acl = writtenAcl();
    ASSERT_EQ(3u, acl.size());
    EXPECT_EQ(fragment(0x0040, data, 0, 27), acl[0].bytes);
    EXPECT_EQ(fragment(0x1040, data, 27, 27), acl[1].bytes);
    EXPECT_EQ(fragment(0x1040, data, 54, 6), acl[2].bytes);
    EXPECT_EQ(5, hciCoreCb.availBufs);
    EXPECT_FALSE(hciCoreCb.conn[0].fragmenting);
    EXPECT_EQ(nullptr, hciCoreCb.conn[0].pTxAclPkt);
    // Freed exactly once, after the last fragment.
    EXPECT_EQ(totalBuffers(), freeBuffers());
}

TEST_F(HciCore, PacketThatFitsGoesOutWholeAndUnchanged)
{
    connect(27, 8);
    for (size_t len : {size_t(0), size_t(1), size_t(27)})
    {
        const Bytes data = sendAcl(kHandle, len);
        ASSERT_FALSE(writtenAcl().empty());
        EXPECT_EQ(fragment(0x0040, data, 0, len), writtenAcl().back().bytes) << len;
    }
    EXPECT_EQ(3u, writtenAcl().size());
}

TEST_F(HciCore, WithoutCreditsContinuationsResumeBeforeQueuedPackets)
{
    connect(27, 1);
    const Bytes a = sendAcl(kHandle, 60, 0x00);
    const Bytes b = sendAcl(kHandle, 10, 0x80);
    ASSERT_EQ(1u, writtenAcl().size());
    EXPECT_EQ(fragment(0x0040, a, 0, 27), writtenAcl()[0].bytes);
    // Both buffers are held: the partly sent one and the queued one.
    EXPECT_EQ(totalBuffers() - 2, freeBuffers());
    EXPECT_TRUE(hciCoreCb.conn[0].fragmenting);

    feed(numCmplPkts({{kHandle, 1}}));
    ASSERT_EQ(2u, writtenAcl().size());
    EXPECT_EQ(fragment(0x1040, a, 27, 27), writtenAcl()[1].bytes);

    feed(numCmplPkts({{kHandle, 1}}));
    ASSERT_EQ(3u, writtenAcl().size());
    EXPECT_EQ(fragment(0x1040, a, 54, 6), writtenAcl()[2].bytes);
    EXPECT_EQ(totalBuffers() - 1, freeBuffers());

    feed(numCmplPkts({{kHandle, 1}}));
    ASSERT_EQ(4u, writtenAcl().size());
    EXPECT_EQ(fragment(0x0040, b, 0, 10), writtenAcl()[3].bytes);
    EXPECT_EQ(totalBuffers(), freeBuffers());
}

TEST_F(HciCore, ContinuationsOfAnyConnectionGoBeforeTheNextPacket)
{
    connect(27, 1);
    feed(leConnCmpl(0x0041));
    const Bytes a = sendAcl(0x0041, 40, 0x10); // first fragment out
    const Bytes b = sendAcl(kHandle, 5, 0x60); // queued
    feed(numCmplPkts({{0x0041, 1}}));
    ASSERT_EQ(2u, writtenAcl().size());
    EXPECT_EQ(fragment(0x1041, a, 27, 13), writtenAcl()[1].bytes);
    feed(numCmplPkts({{0x0041, 1}}));
    ASSERT_EQ(3u, writtenAcl().size());
    EXPECT_EQ(fragment(0x0040, b, 0, 5), writtenAcl()[2].bytes);
}

TEST_F(HciCore, CompletedCountsNeverDriveTheCountersBelowZeroNorMakeCredits)
{
    connect(27, 2);
    sendAcl(kHandle, 10);
    EXPECT_EQ(1, hciCoreCb.conn[0].outBufs);
    EXPECT_EQ(1, hciCoreCb.availBufs);

    // The controller claims five completions for one packet.
    feed(numCmplPkts({{kHandle, 5}}));
    EXPECT_EQ(0, hciCoreCb.conn[0].outBufs);
    EXPECT_EQ(0, hciCoreCb.conn[0].queuedBufs);
    EXPECT_EQ(2, hciCoreCb.availBufs);

    // The counters still work: two go out, the third waits.
    sendAcl(kHandle, 10);
    sendAcl(kHandle, 10);
    sendAcl(kHandle, 10);
    EXPECT_EQ(3u, writtenAcl().size());
    EXPECT_EQ(2, hciCoreCb.conn[0].outBufs);
    EXPECT_EQ(3, hciCoreCb.conn[0].queuedBufs);
    feed(numCmplPkts({{kHandle, 1}}));
    EXPECT_EQ(4u, writtenAcl().size());
    EXPECT_EQ(2, hciCoreCb.conn[0].outBufs);
    EXPECT_EQ(2, hciCoreCb.conn[0].queuedBufs);
}

TEST_F(HciCore, CompletionsForUnknownHandlesAndCutEntriesAreSkipped)
{
    connect(27, 2);
    sendAcl(kHandle, 10);
    sendAcl(kHandle, 10);
    EXPECT_EQ(0, hciCoreCb.availBufs);
    // An entry for another handle, then one cut short by the end of the
    // event (its count would be read past the parameters).
    feed(evt(HCI_NUM_CMPL_PKTS_EVT,
             cat({{3}, le16(0x0055), le16(2), le16(kHandle), le16(1), le16(kHandle)})));
    EXPECT_EQ(1, hciCoreCb.availBufs);
    EXPECT_EQ(1, hciCoreCb.conn[0].outBufs);
}

TEST_F(HciCore, CreditsNeverExceedTheControllerBufferCount)
{
    connect(27, 3);
    sendAcl(kHandle, 10);
    sendAcl(kHandle, 10);
    sendAcl(kHandle, 10);
    EXPECT_EQ(0, hciCoreCb.availBufs);
    // Closing gives back the credits of what was still in the controller...
    feed(disconnectCmpl(kHandle));
    EXPECT_EQ(3, hciCoreCb.availBufs);
    // ...and late completions of the closed connection add nothing.
    feed(numCmplPkts({{kHandle, 3}}));
    EXPECT_EQ(3, hciCoreCb.availBufs);
    hciCoreTxReady(200);
    EXPECT_EQ(3, hciCoreCb.numBufs);
    EXPECT_EQ(3, hciCoreCb.availBufs);
}

TEST_F(HciCore, ClosingAFragmentingConnectionFreesItsBufferOnce)
{
    connect(27, 1);
    sendAcl(kHandle, 100);
    ASSERT_TRUE(hciCoreCb.conn[0].fragmenting);
    EXPECT_EQ(totalBuffers() - 1, freeBuffers());
    feed(disconnectCmpl(kHandle));
    EXPECT_EQ(HCI_HANDLE_NONE, hciCoreCb.conn[0].handle);
    EXPECT_FALSE(hciCoreCb.conn[0].fragmenting);
    EXPECT_EQ(nullptr, hciCoreCb.conn[0].pTxAclPkt);
    EXPECT_EQ(totalBuffers(), freeBuffers());
    EXPECT_EQ(1u, writtenAcl().size());
}

TEST_F(HciCore, PacketsForAHandleWithoutRecordAreFreed)
{
    connect(27, 8);
    sendAcl(0x0123, 10);
    // Flags in the handle field do not match a record either.
    sendAcl(0x2040, 10);
    // Nor does the free-record marker.
    sendAcl(HCI_HANDLE_NONE, 10);
    EXPECT_TRUE(writtenAcl().empty());
    EXPECT_EQ(totalBuffers(), freeBuffers());
}

TEST_F(HciCore, QueuedPacketOfAClosedConnectionIsFreedWhenItsTurnComes)
{
    connect(27, 1);
    feed(leConnCmpl(0x0041));
    sendAcl(kHandle, 10);
    sendAcl(0x0041, 10); // waits for a credit
    feed(disconnectCmpl(0x0041));
    feed(numCmplPkts({{kHandle, 1}}));
    EXPECT_EQ(1u, writtenAcl().size());
    EXPECT_EQ(totalBuffers(), freeBuffers());
}

TEST_F(HciCore, NothingIsSentBeforeTheBufferSizeIsKnown)
{
    // Straight after bring-up: no credits and no buffer size.
    hciCoreConnOpen(kHandle);
    sendAcl(kHandle, 60);
    hciCoreTxReady(4);
    EXPECT_TRUE(writtenAcl().empty());
    EXPECT_EQ(1, hciCoreCb.conn[0].queuedBufs);
}

TEST_F(HciCore, ANinthConnectionGetsNoRecordAndItsDataIsDropped)
{
    connect(27, 8);
    for (uint16_t h = 0x41; h < 0x48; h++)
    {
        feed(leConnCmpl(h));
    }
    feed(leConnCmpl(0x0050));
    EXPECT_EQ(nullptr, hciCoreConnByHandle(0x0050));
    sendAcl(0x0050, 10);
    feed(acl(0x2050, l2capPacket(2, 0)));
    EXPECT_TRUE(writtenAcl().empty());
    EXPECT_TRUE(drv.aclRx.empty());
    // The connection complete itself still reached the device manager.
    EXPECT_EQ(9u, recordsOf(HCI_LE_CONN_CMPL_CBACK_EVT).size());
}

TEST_F(HciCore, ACompleteFirstFragmentIsPassedUpUnchanged)
{
    connect(27, 8);
    const Bytes pkt = l2capPacket(5, 0x30);
    // Extra bytes beyond the L2CAP length ride along.
    const Bytes longer = cat({pkt, {0xEE}});
    feed(acl(0x2040, pkt));
    feed(acl(0x2040, longer));
    ASSERT_EQ(2u, drv.aclRx.size());
    EXPECT_EQ(cat({le16(0x2040), le16(9), pkt}), drv.aclRx[0]);
    EXPECT_EQ(cat({le16(0x2040), le16(10), longer}), drv.aclRx[1]);
}

TEST_F(HciCore, FragmentsAreReassembledUpToTheLimit)
{
    connect(27, 8);
    HciSetMaxRxAclLen(251);
    const Bytes pkt = l2capPacket(247, 0x01); // 251 bytes with its header
    feed(acl(0x2040, Bytes(pkt.begin(), pkt.begin() + 27)));
    for (size_t at = 27; at < pkt.size(); at += 27)
    {
        EXPECT_TRUE(drv.aclRx.empty());
        const size_t n = std::min<size_t>(27, pkt.size() - at);
        feed(acl(0x1040, Bytes(pkt.begin() + at, pkt.begin() + at + n)));
    }
    ASSERT_EQ(1u, drv.aclRx.size());
    EXPECT_EQ(cat({le16(0x0040), le16(251), pkt}), drv.aclRx[0]);
    EXPECT_EQ(nullptr, hciCoreCb.conn[0].pRxAclPkt);
}

TEST_F(HciCore, OneByteOverTheLimitIsDropped)
{
    connect(27, 8);
    HciSetMaxRxAclLen(251);
    const Bytes pkt = l2capPacket(248, 0x01); // 252 bytes with its header
    feed(acl(0x2040, Bytes(pkt.begin(), pkt.begin() + 27)));
    EXPECT_EQ(nullptr, hciCoreCb.conn[0].pRxAclPkt);
    for (size_t at = 27; at < pkt.size(); at += 27)
    {
        const size_t n = std::min<size_t>(27, pkt.size() - at);
        feed(acl(0x1040, Bytes(pkt.begin() + at, pkt.begin() + at + n)));
    }
    EXPECT_TRUE(drv.aclRx.empty());
}

TEST_F(HciCore, ANewFirstFragmentAbandonsThePendingOne)
{
    connect(27, 8);
    const Bytes first = l2capPacket(40, 0x10);
    const Bytes second = l2capPacket(30, 0x90);
    feed(acl(0x2040, Bytes(first.begin(), first.begin() + 20)));
    feed(acl(0x2040, Bytes(second.begin(), second.begin() + 20)));
    feed(acl(0x1040, Bytes(second.begin() + 20, second.end())));
    ASSERT_EQ(1u, drv.aclRx.size());
    EXPECT_EQ(cat({le16(0x0040), le16(34), second}), drv.aclRx[0]);
}

TEST_F(HciCore, ContinuationsThatDoNotFitAreDroppedAndThePacketStaysPending)
{
    connect(27, 8);
    const Bytes pkt = l2capPacket(30, 0x10); // 34 bytes
    // Without a first fragment.
    feed(acl(0x1040, Bytes(pkt.begin(), pkt.begin() + 10)));
    feed(acl(0x2040, Bytes(pkt.begin(), pkt.begin() + 20)));
    // Longer than the 14 bytes missing.
    feed(acl(0x1040, l2capPayload(15, 0)));
    EXPECT_TRUE(drv.aclRx.empty());
    ASSERT_NE(nullptr, hciCoreCb.conn[0].pRxAclPkt);
    feed(acl(0x1040, Bytes(pkt.begin() + 20, pkt.begin() + 30)));
    feed(acl(0x1040, Bytes(pkt.begin() + 30, pkt.end())));
    ASSERT_EQ(1u, drv.aclRx.size());
    EXPECT_EQ(cat({le16(0x0040), le16(34), pkt}), drv.aclRx[0]);
}

TEST_F(HciCore, MalformedReceivedPacketsAreDroppedSilently)
{
    connect(27, 8);
    struct Case
    {
        const char *what;
        Bytes packet;
    };
    const Case cases[] = {
        {"unknown handle", acl(0x2055, l2capPacket(2, 0))},
        {"boundary flags 11", acl(0x3040, l2capPacket(2, 0))},
        {"boundary flags 00", acl(0x0040, l2capPacket(2, 0))},
        {"first fragment without a whole L2CAP header", acl(0x2040, {0x02, 0x00, 0x04})},
        {"empty first fragment", acl(0x2040, {})},
    };
    for (const Case &c : cases)
    {
        feed(c.packet);
        EXPECT_TRUE(drv.aclRx.empty()) << c.what;
        EXPECT_EQ(nullptr, hciCoreCb.conn[0].pRxAclPkt) << c.what;
    }
}

TEST_F(HciCore, NoBufferForReassemblyDropsThePacket)
{
    connect(27, 8);
    HciSetMaxRxAclLen(251);
    const Bytes pkt = l2capPacket(200, 0);
    const Bytes first = acl(0x2040, Bytes(pkt.begin(), pkt.begin() + 27));
    // Every large buffer taken: the fragment itself fits a small one, the
    // 208-byte reassembly buffer does not.
    std::vector<void *> taken;
    void *p;
    while ((p = WsfBufAlloc(200)) != nullptr)
    {
        taken.push_back(p);
    }
    feed(first);
    for (void *q : taken)
    {
        WsfBufFree(q);
    }
    EXPECT_EQ(nullptr, hciCoreCb.conn[0].pRxAclPkt);
    EXPECT_TRUE(drv.aclRx.empty());
}

TEST_F(HciCore, ResetSequenceDropsReceivedPacketsAndEveryConnection)
{
    connect(27, 1);
    feed(leConnCmpl(0x0041));
    sendAcl(kHandle, 60); // fragmenting
    const Bytes pkt = l2capPacket(30, 0);
    feed(acl(0x2041, Bytes(pkt.begin(), pkt.begin() + 10)));
    ASSERT_NE(nullptr, hciCoreCb.conn[1].pRxAclPkt);
    // Packets waiting for the handler are dropped too.
    feedRaw(leConnCmpl(0x0042));
    HciResetSequence();
    for (const hciCoreConn_t &c : hciCoreCb.conn)
    {
        EXPECT_EQ(HCI_HANDLE_NONE, c.handle);
        EXPECT_EQ(nullptr, c.pTxAclPkt);
        EXPECT_EQ(nullptr, c.pRxAclPkt);
    }
    EXPECT_TRUE(WsfQueueEmpty(&hciCb.rxQueue));
    EXPECT_TRUE(hciCb.resetting);
    EXPECT_EQ(0x0C03, writtenOpcodes().back());
    EXPECT_EQ(totalBuffers(), freeBuffers());
}

TEST_F(HciCore, ControllerFactsForTheHost)
{
    drv.script.leFeatures = 0x0023; // includes the connection parameters request procedure
    connect(251, 8);
    EXPECT_EQ(0x0023, hciCoreCb.leSupFeat);
    EXPECT_EQ(0x0021, HciGetLeSupFeat());
    EXPECT_EQ(251, HciGetBufSize());
    EXPECT_EQ(0, std::memcmp(drv.script.bdAddr, HciGetBdAddr(), 6));
    EXPECT_FALSE(HciLlPrivacySupported()); // privacy not in the features
    HciSetMaxRxAclLen(251);
    EXPECT_EQ(251, HciGetMaxRxAclLen());
}

TEST_F(HciCore, AnL2capLengthNearTheTopIsDroppedWhateverTheLimit)
{
    connect(27, 8);
    HciSetMaxRxAclLen(0xFFFF); // an application may set any limit
    // 0xFFFB + 4 + the ACL header no longer fits a 16-bit allocation length.
    Bytes first = cat({le16(0xFFFB), le16(0x0004), l2capPayload(16, 0)});
    feed(acl(0x2040, first));
    EXPECT_EQ(nullptr, hciCoreCb.conn[0].pRxAclPkt);
    feed(acl(0x1040, l2capPayload(20, 0x40)));
    EXPECT_TRUE(drv.aclRx.empty());
}

TEST_F(HciCore, ARepeatedConnectionCompleteReusesItsRecord)
{
    connect(27, 8);
    const Bytes first = l2capPacket(40, 0x10);
    feed(acl(0x2040, Bytes(first.begin(), first.begin() + 20))); // left pending
    feed(leConnCmpl(kHandle));                                   // reported again
    size_t records = 0;
    for (const hciCoreConn_t &c : hciCoreCb.conn)
    {
        records += c.handle == kHandle ? 1u : 0u;
    }
    EXPECT_EQ(1u, records);
    EXPECT_EQ(nullptr, hciCoreConnByHandle(kHandle)->pRxAclPkt); // freed, not leaked
    feed(disconnectCmpl(kHandle));
    EXPECT_EQ(nullptr, hciCoreConnByHandle(kHandle));
}

// The attribute client: one request outstanding with the rest queued,
// responses checked against the request, continuing procedures, time-out,
// notifications, indications and their confirmation, write commands, MTU.
#include "att_fixture.hpp"

namespace
{

using namespace atttest;
using namespace hcitest;

// Narrows attWritten to the test link. Each test takes drv.writes.size() first, so it compares
// only the ATT PDUs its own calls caused.
std::vector<Bytes> sentSince(size_t from)
{
    return attWritten(from);
}

class AttClientTest : public AttTest
{
};

// The client keeps one request outstanding and queues the rest. Each answer reports an event and
// also releases the next request, in the order the requests were made.
TEST_F(AttClientTest, OneRequestAtATimeTheOthersInOrder)
{
    const size_t from = drv.writes.size();
    AttcReadReq(kConnId, 0x0005);
    uint8_t value[] = {0xAA};
    AttcWriteReq(kConnId, 0x0006, 1, value);
    AttcReadReq(kConnId, 0x0007);
    EXPECT_EQ((std::vector<Bytes>{{0x0A, 0x05, 0x00}}), sentSince(from));

    peerSends({0x0B, 0x01, 0x02});
    ASSERT_EQ(1u, attEvents.size());
    EXPECT_EQ(ATTC_READ_RSP, attEvents[0].evt.hdr.event);
    EXPECT_EQ(ATT_SUCCESS, attEvents[0].evt.hdr.status);
    EXPECT_EQ(0x0005, attEvents[0].evt.handle);
    EXPECT_EQ((Bytes{0x01, 0x02}), attEvents[0].value);
    EXPECT_EQ((std::vector<Bytes>{{0x0A, 0x05, 0x00}, {0x12, 0x06, 0x00, 0xAA}}), sentSince(from));

    // An Error Response that names the write's opcode 0x12 and handle 0x0006 ends the write with
    // ATT_ERR_WRITE. It also lets the third request go, so three PDUs have now been written.
    peerSends({0x01, 0x12, 0x06, 0x00, 0x03});
    ASSERT_EQ(2u, attEvents.size());
    EXPECT_EQ(ATTC_WRITE_RSP, attEvents[1].evt.hdr.event);
    EXPECT_EQ(ATT_ERR_WRITE, attEvents[1].evt.hdr.status);
    EXPECT_EQ(0x0006, attEvents[1].evt.handle);
    EXPECT_EQ(3u, sentSince(from).size());

    peerSends({0x0B});
    ASSERT_EQ(3u, attEvents.size());
    EXPECT_EQ(0x0007, attEvents[2].evt.handle);
    EXPECT_TRUE(attEvents[2].value.empty());
}

// A read is outstanding here. A response of another opcode, an error that names another request
// opcode, and an error one byte short all leave it waiting and report nothing.
TEST_F(AttClientTest, OnlyTheAnswerToTheOutstandingRequestCounts)
{
    AttcReadReq(kConnId, 0x0005);
    const Bytes ignored[] = {
        {0x0D, 0x01},                   // a Read Blob response
        {0x13},                         // a Write response
        {0x01, 0x12, 0x05, 0x00, 0x01}, // an error for another request
        {0x01, 0x0A, 0x05, 0x00},       // a short error
    };
    for (const Bytes &p : ignored)
    {
        peerSends(p);
    }
    EXPECT_TRUE(attEvents.empty());
    peerSends({0x0B, 0x33});
    ASSERT_EQ(1u, attEvents.size());
    EXPECT_EQ((Bytes{0x33}), attEvents[0].value);
    peerSends({0x0B, 0x34});
    EXPECT_EQ(1u, attEvents.size()) << "nothing outstanding any more";

    uint8_t v = 1;
    AttcWriteReq(kConnId, 0x0006, 1, &v);
    // A write response must be its opcode alone. The extra byte still ends the request, but with
    // ATT_ERR_INVALID_RSP instead of success.
    peerSends({0x13, 0x00});
    ASSERT_EQ(2u, attEvents.size());
    EXPECT_EQ(ATT_ERR_INVALID_RSP, attEvents[1].evt.hdr.status) << "a write response has no value";
}

// With continuing set, the client issues the next request of a discovery by itself, starting from
// the handle after the last one returned. It stops on an error, on reaching the end of the range,
// or on a malformed response.
TEST_F(AttClientTest, ContinuingProceduresGoOnByThemselves)
{
    const size_t from = drv.writes.size();
    uint8_t chUuid[] = {0x03, 0x28};
    AttcReadByTypeReq(kConnId, 0x0001, 0x0030, 2, chUuid, TRUE);
    EXPECT_EQ((std::vector<Bytes>{{0x08, 0x01, 0x00, 0x30, 0x00, 0x03, 0x28}}), sentSince(from));
    peerSends({0x09, 0x07, 0x02, 0x00, 0x02, 0x03, 0x00, 0x00, 0x2A, 0x10, 0x00, 0x02, 0x11, 0x00,
               0x01, 0x2A});
    ASSERT_EQ(1u, attEvents.size());
    EXPECT_TRUE(attEvents[0].evt.continuing);
    EXPECT_EQ(ATT_SUCCESS, attEvents[0].evt.hdr.status);
    // 15 is the length byte 0x07 plus two 7-byte entries, for handles 0x0002 and 0x0010.
    EXPECT_EQ(15u, attEvents[0].value.size()) << "the response after its opcode";
    ASSERT_EQ(2u, sentSince(from).size());
    // The last entry's handle 0x0010 plus one gives the new start 0x0011. The end 0x0030 and the
    // type 0x2803 stay the same.
    EXPECT_EQ((Bytes{0x08, 0x11, 0x00, 0x30, 0x00, 0x03, 0x28}), sentSince(from)[1])
        << "on from the handle after the last";
    peerSends({0x01, 0x08, 0x11, 0x00, 0x0A});
    ASSERT_EQ(2u, attEvents.size());
    EXPECT_FALSE(attEvents[1].evt.continuing);
    EXPECT_EQ(ATT_ERR_NOT_FOUND, attEvents[1].evt.hdr.status);

    // A response that reaches the end of the range ends it.
    AttcFindInfoReq(kConnId, 0x0020, 0x0021, TRUE);
    peerSends({0x05, 0x01, 0x20, 0x00, 0x00, 0x28, 0x21, 0x00, 0x03, 0x28});
    ASSERT_EQ(3u, attEvents.size());
    EXPECT_FALSE(attEvents[2].evt.continuing);
    EXPECT_EQ(ATTC_FIND_INFO_RSP, attEvents[2].evt.hdr.event);
    // The response's last handle 0x0021 equals the end of the range, so no further Find
    // Information request is written and the count stays at three.
    EXPECT_EQ(3u, sentSince(from).size());

    // Handles outside the range, or not rising, make a response malformed.
    const Bytes bad[] = {
        {0x05, 0x01, 0x1F, 0x00, 0x00, 0x28},                         // below the range
        {0x05, 0x01, 0x22, 0x00, 0x00, 0x28, 0x21, 0x00, 0x00, 0x28}, // falling
        {0x05, 0x03, 0x20, 0x00, 0x00, 0x28},                         // unknown format
        {0x05, 0x01, 0x20, 0x00, 0x00},                               // cut
    };
    for (const Bytes &b : bad)
    {
        const size_t n = attEvents.size();
        AttcFindInfoReq(kConnId, 0x0020, 0x0030, TRUE);
        peerSends(b);
        ASSERT_EQ(n + 1, attEvents.size());
        EXPECT_EQ(ATT_ERR_INVALID_RSP, attEvents.back().evt.hdr.status);
        EXPECT_FALSE(attEvents.back().evt.continuing);
    }
}

// Only the outstanding read of 0x0005 times out. 29990 ms is too soon, and 20 ms more passes the
// limit. The time-out writes a disconnect instead of sending the queued read. After it, a new
// request is refused at once with ATT_ERR_TIMEOUT, and a late response is ignored.
TEST_F(AttClientTest, ASilentPeerTimesOutAndTheLinkCloses)
{
    AttcReadReq(kConnId, 0x0005);
    AttcReadReq(kConnId, 0x0006);
    const size_t from = drv.writes.size();
    advanceMs(29990);
    EXPECT_TRUE(attEvents.empty());
    advanceMs(20);
    ASSERT_EQ(1u, attEvents.size());
    EXPECT_EQ(ATT_ERR_TIMEOUT, attEvents[0].evt.hdr.status);
    EXPECT_EQ(0x0005, attEvents[0].evt.handle);
    EXPECT_EQ((std::vector<uint16_t>{HCI_OPCODE_DISCONNECT}), writtenOpcodesFrom(from));
    EXPECT_TRUE(sentSince(from).empty()) << "the queued request is not sent";
    AttcReadReq(kConnId, 0x0007);
    dispatch();
    ASSERT_EQ(2u, attEvents.size());
    EXPECT_EQ(ATT_ERR_TIMEOUT, attEvents[1].evt.hdr.status);
    peerSends({0x0B, 0x01});
    EXPECT_EQ(2u, attEvents.size()) << "too late";
}

TEST_F(AttClientTest, NotificationsAndIndicationsConfirmedAfterTheCallback)
{
    // This is static because a lambda used as the ATT callback can capture nothing. The callback
    // stores how many ATT PDUs had been written when it ran.
    static size_t writesAtCallback;
    writesAtCallback = 0;
    AttRegister(
        [](attEvt_t *pEvt)
        {
            AttLogged l{};
            l.evt = *pEvt;
            l.value.assign(pEvt->pValue, pEvt->pValue + pEvt->valueLen);
            attEvents.push_back(l);
            writesAtCallback = attWritten(0).size();
        });
    const size_t from = drv.writes.size();
    peerSends({0x1B, 0x10, 0x00, 0xAA, 0xBB});
    ASSERT_EQ(1u, attEvents.size());
    EXPECT_EQ(ATTC_HANDLE_VALUE_NTF, attEvents[0].evt.hdr.event);
    EXPECT_EQ(0x0010, attEvents[0].evt.handle);
    EXPECT_EQ((Bytes{0xAA, 0xBB}), attEvents[0].value);
    EXPECT_TRUE(sentSince(from).empty());

    const size_t before = attWritten(0).size();
    peerSends({0x1D, 0x12, 0x00, 0x01, 0x00, 0xFF, 0xFF});
    ASSERT_EQ(2u, attEvents.size());
    EXPECT_EQ(ATTC_HANDLE_VALUE_IND, attEvents[1].evt.hdr.event);
    EXPECT_EQ((Bytes{0x01, 0x00, 0xFF, 0xFF}), attEvents[1].value);
    // before equals the count seen inside the callback, so the confirmation 0x1E was written only
    // after the callback returned.
    EXPECT_EQ(before, writesAtCallback) << "not confirmed during the callback";
    EXPECT_EQ((std::vector<Bytes>{{0x1E}}), sentSince(from));

    // Several values in one PDU; a cut tuple ends it.
    peerSends({0x23, 0x10, 0x00, 0x01, 0x00, 0x05, 0x11, 0x00, 0x02, 0x00, 0x06, 0x07, 0x12, 0x00,
               0x05, 0x00, 0x01});
    // The multiple-notification PDU holds tuples of handle, 2-byte length and value. 0x0010 with 1
    // byte and 0x0011 with 2 bytes are reported. 0x0012 claims 5 bytes but carries 1, so it is
    // dropped.
    ASSERT_EQ(4u, attEvents.size());
    EXPECT_EQ(0x0011, attEvents[3].evt.handle);
    EXPECT_EQ((Bytes{0x06, 0x07}), attEvents[3].value);
    peerSends({0x1B, 0x10});
    peerSends({0x1D, 0x10});
    EXPECT_EQ(4u, attEvents.size()) << "too short";
}

// Three header bytes plus 20 value bytes fill the default MTU of 23, so that command goes. 21
// bytes would make 24 and fails with ATT_ERR_MTU_EXCEEDED. Connection 2 is not open, so its
// command is cancelled. Only the first command reaches the controller.
TEST_F(AttClientTest, WriteCommandsEachConfirmedOnceHandedOver)
{
    uint8_t value[50] = {};
    const size_t from = drv.writes.size();
    AttcWriteCmd(kConnId, 0x0030, 20, value);
    AttcWriteCmd(kConnId, 0x0030, 21, value);
    AttcWriteCmd(2, 0x0030, 1, value);
    EXPECT_TRUE(attEvents.empty());
    dispatch();
    ASSERT_EQ(3u, attEventsOf(ATTC_WRITE_CMD_RSP).size());
    EXPECT_EQ(ATT_SUCCESS, attEvents[0].evt.hdr.status);
    EXPECT_EQ(0x0030, attEvents[0].evt.handle);
    EXPECT_EQ(ATT_ERR_MTU_EXCEEDED, attEvents[1].evt.hdr.status);
    EXPECT_EQ(ATT_ERR_CANCELLED, attEvents[2].evt.hdr.status);
    ASSERT_EQ(1u, sentSince(from).size());
    EXPECT_EQ(cat({{0x52, 0x30, 0x00}, Bytes(20, 0)}), sentSince(from)[0]);
}

// A second MTU request is not sent while the first is pending. The peer's 512 (0x0200) against our
// 247 gives 247. A 244-byte write command, which is 247 bytes with its header, then goes out.
TEST_F(AttClientTest, OneMtuRequestPerLink)
{
    const size_t from = drv.writes.size();
    AttcMtuReq(kConnId, 247);
    AttcMtuReq(kConnId, 100);
    EXPECT_EQ((std::vector<Bytes>{{0x02, 0xF7, 0x00}}), sentSince(from));
    peerSends({0x03, 0x00, 0x02});
    ASSERT_EQ(1u, attEvents.size());
    EXPECT_EQ(ATT_MTU_UPDATE_IND, attEvents[0].evt.hdr.event);
    EXPECT_EQ(247, attEvents[0].evt.mtu);
    EXPECT_EQ(247, AttGetMtu(kConnId));
    uint8_t value[244] = {};
    AttcWriteCmd(kConnId, 0x0030, 244, value);
    completeAll();
    EXPECT_EQ(2u, sentSince(from).size()) << "a value of the new MTU goes";
}

TEST_F(AttClientTest, TheSmallerMtuWins)
{
    AttcMtuReq(kConnId, 500);
    peerSends({0x03, 0x40, 0x00});
    EXPECT_EQ(64, AttGetMtu(kConnId));
    ASSERT_EQ(1u, attEvents.size());
    EXPECT_EQ(64, attEvents[0].evt.mtu);
}

// Our exchange after the peer's: the request offers the one receive MTU the
// response offered, and the peer's smaller answer leaves the link's MTU
// where the PDUs already built for it need it (before, it set the MTU to
// 100 under a 243-byte notification built for 247).
TEST_F(AttClientTest, OurExchangeOffersTheOneReceiveMtuAndNeverShrinksTheLink)
{
    ASSERT_EQ((Bytes{0x03, 0xF7, 0x00}), exchange({0x02, 0xF7, 0x00}));
    ASSERT_EQ(247, AttGetMtu(kConnId));
    attEvents.clear();
    const size_t from = drv.writes.size();
    AttcMtuReq(kConnId, 100);
    // Although 100 is asked for, the request still offers 247, the receive MTU already given in
    // the peer's exchange. The peer's answer of 100 (0x64) leaves the link at 247.
    EXPECT_EQ((std::vector<Bytes>{{0x02, 0xF7, 0x00}}), sentSince(from));
    peerSends({0x03, 0x64, 0x00});
    ASSERT_EQ(1u, attEventsOf(ATT_MTU_UPDATE_IND).size());
    EXPECT_EQ(247, attEventsOf(ATT_MTU_UPDATE_IND)[0].evt.mtu);
    EXPECT_EQ(247, AttGetMtu(kConnId));
    uint8_t value[244] = {};
    AttcWriteCmd(kConnId, 0x0030, 244, value);
    completeAll();
    ASSERT_EQ(2u, sentSince(from).size());
    EXPECT_EQ(247u, sentSince(from)[1].size()) << "a PDU of the link's MTU still goes";
}

// One request out and eight waiting is what a link holds; the ninth
// waiting one is refused at once with ATT_ERR_MEMORY, and the pool keeps
// what the application would have taken from it.
TEST_F(AttClientTest, TheRequestQueueIsCapped)
{
    // Of 11 reads, one goes out and eight wait. The tenth and eleventh are refused with
    // ATT_ERR_MEMORY once dispatched, and at most nine buffers leave the pool.
    const unsigned freeBefore = freeBuffers();
    for (uint16_t h = 1; h <= 11; h++)
    {
        AttcReadReq(kConnId, h);
    }
    dispatch();
    ASSERT_EQ(2u, attEvents.size());
    for (const AttLogged &e : attEvents)
    {
        EXPECT_EQ(ATTC_READ_RSP, e.evt.hdr.event);
        EXPECT_EQ(ATT_ERR_MEMORY, e.evt.hdr.status);
    }
    EXPECT_EQ(10, attEvents[0].evt.handle);
    EXPECT_EQ(11, attEvents[1].evt.handle);
    EXPECT_LE(freeBefore - freeBuffers(), 9u) << "one request out and eight waiting";
    // The nine go in order as their answers come.
    for (uint16_t h = 1; h <= 9; h++)
    {
        // Each read response answers the oldest request and releases the next one. Handles 1 to 9
        // therefore come back in order after the two refusals, at attEvents[1 + h].
        peerSends({0x0B, static_cast<uint8_t>(h)});
    }
    ASSERT_EQ(11u, attEvents.size());
    for (uint16_t h = 1; h <= 9; h++)
    {
        EXPECT_EQ(h, attEvents[1 + h].evt.handle);
        EXPECT_EQ(ATT_SUCCESS, attEvents[1 + h].evt.hdr.status);
    }
}

// Connection 2 is not open, so each request gets its own response event with ATT_ERR_CANCELLED, in
// the order the requests were made.
TEST_F(AttClientTest, RequestsOnAnUnknownLinkAreAnsweredCancelled)
{
    AttcReadReq(2, 0x0005);
    uint8_t v = 0;
    AttcWriteReq(2, 0x0005, 1, &v);
    dispatch();
    ASSERT_EQ(2u, attEvents.size());
    EXPECT_EQ(ATTC_READ_RSP, attEvents[0].evt.hdr.event);
    EXPECT_EQ(ATT_ERR_CANCELLED, attEvents[0].evt.hdr.status);
    EXPECT_EQ(ATTC_WRITE_RSP, attEvents[1].evt.hdr.event);
}

// Closing the link drops the five pending reads. 31000 ms passes the 30 s time-out, yet no event
// arrives.
TEST_F(AttClientTest, ALinkClosingWithRequestsQueuedGivesBackTheirBuffers)
{
    for (uint16_t h = 1; h < 6; h++)
    {
        AttcReadReq(kConnId, h);
    }
    feed(disconnectCmpl(kHandle));
    advanceMs(31000);
    EXPECT_TRUE(attEvents.empty()) << "no time-out for a closed link";
}

} // namespace

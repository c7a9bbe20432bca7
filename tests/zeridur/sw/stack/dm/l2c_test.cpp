// L2CAP: checks on received packets, the fixed channels, the signalling
// table, and the connection parameter update of both roles.
#include "dm_fixture.hpp"

namespace
{

using namespace dmtest;
using namespace hcitest;

// One ATT payload as the registered data callback received it, with the connection id it came on;
// the bytes are copied so they outlive the stack's buffer.
struct Rx
{
    dmConnId_t connId;
    Bytes payload;
};
// Filled by the two callbacks registered in SetUp and cleared there, so each test sees only its
// own deliveries.
std::vector<Rx> attRx;
std::vector<wsfMsgHdr_t> attCtrl;

void attData(dmConnId_t connId, uint16_t len, const uint8_t *pPayload)
{
    attRx.push_back({connId, Bytes(pPayload, pPayload + len)});
}

// Keeps only the message header: its event and its param, which
// FlowControlReachesTheChannelsWithTheConnectionId expects to be the connection id.
void attCtrlCback(wsfMsgHdr_t *pMsg)
{
    attCtrl.push_back(*pMsg);
}

class L2cTest : public DmTest
{
  protected:
    // The records are cleared and ATT registered after the base set-up, so every test starts with
    // empty records and a listener on the ATT channel.
    void SetUp() override
    {
        DmTest::SetUp();
        attRx.clear();
        attCtrl.clear();
        L2cRegister(L2C_CID_ATT, attData, attCtrlCback);
    }
};

// Builds a signalling command as code, identifier, the parameter length as le16, then the
// parameters; for example sig(0x13, 8, {0x01, 0x00}) is {0x13, 0x08}, le16(2), {0x01, 0x00}.
Bytes sig(uint8_t code, uint8_t id, const Bytes &params)
{
    return cat({{code, id}, le16(static_cast<uint16_t>(params.size())), params});
}

const Bytes kReject = {0x00, 0x00}; // command not understood

TEST_F(L2cTest, PacketsReachTheirChannelOnlyWhenWholeAndKnown)
{
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    feed(l2cPdu(0x0040, L2C_CID_ATT, {0x0A, 0x03, 0x00}));
    ASSERT_EQ(1u, attRx.size());
    // The channel gets the link's id and the payload alone.
    EXPECT_EQ(DmConnIdByHandle(0x0040), attRx[0].connId);
    EXPECT_NE(DM_CONN_ID_NONE, attRx[0].connId);
    EXPECT_EQ((Bytes{0x0A, 0x03, 0x00}), attRx[0].payload);

    // The first three go through acl() with 0x2040, handle 0x0040 with the packet-boundary bits of
    // a first packet, so the L2CAP length can disagree with the three payload bytes: 4 claims
    // more, 2 claims less, and 0xFFFF overflows 16 bits once the 4-byte header is added.
    const Bytes dropped[] = {
        acl(0x2040, cat({le16(4), le16(L2C_CID_ATT), {0x0A, 0x03, 0x00}})), // too long
        acl(0x2040, cat({le16(2), le16(L2C_CID_ATT), {0x0A, 0x03, 0x00}})), // too short
        acl(0x2040, cat({le16(0xFFFF), le16(L2C_CID_ATT), {0x0A}})),        // wraps
        l2cPdu(0x0040, 0x0040, {0x01, 0x02}),                               // unknown channel
        l2cPdu(0x0040, L2C_CID_SMP, {0x01, 0x02}),                          // nobody on SMP
    };
    // Counting the driver's writes from here shows that no dropped packet drew any reply, such as
    // a reject.
    const size_t from = drv.writes.size();
    for (const Bytes &p : dropped)
    {
        feed(p);
    }
    EXPECT_EQ(1u, attRx.size());
    EXPECT_EQ(from, drv.writes.size()) << "nothing answered";
}

TEST_F(L2cTest, DataGoesOutWithItsHeadersWrittenInPlace)
{
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    // The payload starts at offset 8, leaving room for the 4-byte HCI ACL header and the 4-byte
    // L2CAP header, which L2cDataReq writes into the same buffer.
    auto *p = static_cast<uint8_t *>(WsfMsgAlloc(L2C_PAYLOAD_START + 3));
    p[8] = 0x1B;
    p[9] = 0x03;
    p[10] = 0x00;
    const size_t from = drv.writes.size();
    L2cDataReq(L2C_CID_ATT, 0x0040, 3, p);
    ASSERT_EQ(from + 1, drv.writes.size());
    // Traced: handle 0x0040 with flags 0, ACL length 7 = 4 + 3, L2CAP length 3, channel 4, then
    // the three payload bytes unchanged.
    EXPECT_EQ((Bytes{0x40, 0x00, 7, 0, 3, 0, 4, 0, 0x1B, 0x03, 0x00}), drv.writes.back().bytes);
}

TEST_F(L2cTest, FlowControlReachesTheChannelsWithTheConnectionId)
{
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    dmtest::connect(0x0041, DM_ROLE_SLAVE);
    const dmConnId_t id = DmConnIdByHandle(0x0041);
    // Six outstanding packets on the second link are expected to disable the channel's flow;
    // completing all six at once must enable it again, in that order.
    for (int i = 0; i < 6; i++)
    {
        auto *p = static_cast<uint8_t *>(WsfMsgAlloc(L2C_PAYLOAD_START + 20));
        L2cDataReq(L2C_CID_ATT, 0x0041, 20, p);
    }
    feed(numCmplPkts({{0x0041, 6}}));
    ASSERT_EQ(2u, attCtrl.size());
    EXPECT_EQ(L2C_CTRL_FLOW_DISABLE_IND, attCtrl[0].event);
    EXPECT_EQ(L2C_CTRL_FLOW_ENABLE_IND, attCtrl[1].event);
    // On the second link the connection id cannot pass for the first link's, so a mix-up with the
    // handle or with the other link would show.
    EXPECT_EQ(id, attCtrl[0].param);
}

// What a device answers on the signalling channel, by role.
TEST_F(L2cTest, SignallingTable)
{
    // Interval min 24 and max 40, latency 0, time-out 400: the four le16 fields of a Connection
    // Parameter Update Request, in order.
    const Bytes validReq = cat({le16(24), le16(40), le16(0), le16(400)});
    // In the cases, 0x12 is a request, 0x13 a response with result 1 for refused, and 0x01 a
    // Command Reject; a request with interval 400 (500 ms), latency 4 and time-out 100 (1 s) is
    // refused because the time-out must exceed 2 × 5 × 500 ms = 5 s.
    struct Case
    {
        const char *name;
        uint8_t role;
        Bytes pdu;
        std::vector<Bytes> answer;
        bool dmRequest; // DM_REM_CONN_PARAM_REQ_IND
    } cases[] = {
        {"central: valid request goes to the DM", DM_ROLE_MASTER, sig(0x12, 7, validReq), {}, true},
        {"central: request with invalid values is refused",
         DM_ROLE_MASTER,
         sig(0x12, 8, cat({le16(40), le16(24), le16(0), le16(400)})),
         {sig(0x13, 8, {0x01, 0x00})},
         false},
        {"central: time-out too short for the interval",
         DM_ROLE_MASTER,
         sig(0x12, 9, cat({le16(400), le16(400), le16(4), le16(100)})),
         {sig(0x13, 9, {0x01, 0x00})},
         false},
        {"central: request of wrong length",
         DM_ROLE_MASTER,
         sig(0x12, 10, Bytes(6, 0x10)),
         {sig(0x01, 10, kReject)},
         false},
        {"peripheral: a request is misdirected",
         DM_ROLE_SLAVE,
         sig(0x12, 11, validReq),
         {sig(0x01, 11, kReject)},
         false},
        {"peripheral: unsolicited response",
         DM_ROLE_SLAVE,
         sig(0x13, 12, {0x00, 0x00}),
         {sig(0x01, 12, kReject)},
         false},
        {"central: a response is misdirected",
         DM_ROLE_MASTER,
         sig(0x13, 13, {0x00, 0x00}),
         {sig(0x01, 13, kReject)},
         false},
        {"unknown code",
         DM_ROLE_SLAVE,
         sig(0x14, 14, Bytes(10, 0)),
         {sig(0x01, 14, kReject)},
         false},
        {"length disagrees with the PDU",
         DM_ROLE_MASTER,
         cat({{0x12, 15}, le16(9), validReq}),
         {sig(0x01, 15, kReject)},
         false},
        {"header cut short", DM_ROLE_MASTER, {0x12, 16, 0x08}, {sig(0x01, 16, kReject)}, false},
        {"identifier 0 is ignored", DM_ROLE_MASTER, sig(0x12, 0, validReq), {}, false},
        {"a lone code byte is ignored", DM_ROLE_SLAVE, {0x12}, {}, false},
        {"unsolicited command reject is ignored", DM_ROLE_SLAVE, sig(0x01, 17, kReject), {}, false},
        {"empty", DM_ROLE_SLAVE, {}, {}, false},
    };
    // Each case resets the device and connects anew in its role, so no earlier case leaves a
    // pending request or identifier behind.
    for (const Case &t : cases)
    {
        resetDevice();
        dmtest::connect(0x0040, t.role);
        events.clear();
        const size_t from = drv.writes.size();
        feed(l2cPdu(0x0040, L2C_CID_LE_SIGNALING, t.pdu));
        EXPECT_EQ(t.answer, sigWritten(from)) << t.name;
        EXPECT_EQ(t.dmRequest ? 1u : 0u, eventsOf(DM_REM_CONN_PARAM_REQ_IND).size()) << t.name;
    }
}

TEST_F(L2cTest, TheCentralAnswersAPeripheralsRequestAsTheApplicationSays)
{
    dmtest::connect(0x0040, DM_ROLE_MASTER);
    feed(l2cPdu(0x0040, L2C_CID_LE_SIGNALING,
                sig(0x12, 0x21, cat({le16(24), le16(40), le16(1), le16(400)}))));
    const std::vector<Event> req = eventsOf(DM_REM_CONN_PARAM_REQ_IND);
    ASSERT_EQ(1u, req.size());
    // The param is connection id 1, the only link, and not the handle 0x0040.
    EXPECT_EQ(1, req[0].evt.hdr.param);
    EXPECT_EQ(24, req[0].evt.remConnParamReq.intervalMin);
    EXPECT_EQ(1, req[0].evt.remConnParamReq.latency);
    EXPECT_EQ(400, req[0].evt.remConnParamReq.timeout);

    size_t from = drv.writes.size();
    hciConnSpec_t spec = {24, 40, 1, 400, 0, 0};
    DmRemoteConnParamReqReply(1, &spec);
    EXPECT_EQ((std::vector<Bytes>{sig(0x13, 0x21, {0x00, 0x00})}), sigWritten(from));
    // Accepting answers with result 0 under the peer's identifier 0x21 and sends exactly one HCI
    // command, 0x2013, the LE Connection Update.
    EXPECT_EQ((std::vector<uint16_t>{0x2013}), writtenOpcodesFrom(from));

    // Acknowledges that command before the second request, so no command is still pending.
    feed(cmdStatus(0, 0x2013));
    feed(l2cPdu(0x0040, L2C_CID_LE_SIGNALING,
                sig(0x12, 0x22, cat({le16(24), le16(40), le16(1), le16(400)}))));
    from = drv.writes.size();
    // A negative reply answers with result 1 under identifier 0x22 and sends no HCI command.
    DmRemoteConnParamReqNegReply(1, HCI_ERR_UNSUP_FEAT);
    EXPECT_EQ((std::vector<Bytes>{sig(0x13, 0x22, {0x01, 0x00})}), sigWritten(from));
    EXPECT_TRUE(writtenOpcodesFrom(from).empty());
}

TEST_F(L2cTest, APeripheralsUpdateEndsInItsEventWhateverTheCentralDoes)
{
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    // Only the first four fields reach the request (see reqParams); the last two are not carried
    // in it.
    hciConnSpec_t spec = {6, 12, 0, 400, 0, 0xFFFF};
    const Bytes reqParams = cat({le16(6), le16(12), le16(0), le16(400)});

    struct Case
    {
        const char *name;
        std::function<void(uint8_t id)> answer;
        uint8_t status;
    } cases[] = {
        {"rejected",
         [](uint8_t id) {
             feed(l2cPdu(0x0040, L2C_CID_LE_SIGNALING, sig(0x13, id, {0x01, 0x00})));
         },
         HCI_ERR_UNACCEPT_CONN_INTERVAL},
        {"not understood",
         [](uint8_t id) { feed(l2cPdu(0x0040, L2C_CID_LE_SIGNALING, sig(0x01, id, kReject))); },
         HCI_ERR_UNSUP_REMOTE_FEAT},
        {"silence", [](uint8_t) { advanceMs(30000); }, HCI_ERR_LL_RESP_TIMEOUT},
        {"accepted, then the link updates",
         [](uint8_t id)
         {
             feed(l2cPdu(0x0040, L2C_CID_LE_SIGNALING, sig(0x13, id, {0x00, 0x00})));
             EXPECT_TRUE(eventsOf(DM_CONN_UPDATE_IND).empty()) << "not before the link updates";
             feed(leMeta(0x03, cat({{0}, le16(0x0040), le16(12), le16(0), le16(400)})));
         },
         HCI_SUCCESS},
    };
    // All cases share one link, so each case also shows that the previous request was fully
    // closed.
    for (const Case &t : cases)
    {
        events.clear();
        const size_t from = drv.writes.size();
        DmConnUpdate(1, &spec);
        const std::vector<Bytes> sent = sigWritten(from);
        ASSERT_EQ(1u, sent.size()) << t.name;
        EXPECT_EQ(sig(0x12, sent[0][1], reqParams), sent[0]) << t.name;
        // Identifier 0 would be ignored by a peer, as the signalling table shows for incoming
        // requests.
        EXPECT_NE(0, sent[0][1]) << t.name;
        // Just under 30 s passes without any event; the silence case then adds another 30 s, which
        // must end in the response time-out.
        advanceMs(29990);
        EXPECT_TRUE(events.empty()) << t.name;
        t.answer(sent[0][1]);
        // Exactly one event per case; in the accepted case it comes only from the LE Connection
        // Update Complete (subevent 0x03), whose interval 12 is checked below.
        ASSERT_EQ((std::vector<uint8_t>{DM_CONN_UPDATE_IND}), eventNumbers()) << t.name;
        EXPECT_EQ(t.status, events[0].evt.hdr.status) << t.name;
        EXPECT_EQ(1, events[0].evt.hdr.param) << t.name;
        if (t.status == HCI_SUCCESS)
        {
            EXPECT_EQ(12, events[0].evt.connUpdate.connInterval);
        }
    }
}

TEST_F(L2cTest, ASecondUpdateRequestWaitsForTheFirstAnswer)
{
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    hciConnSpec_t first = {6, 12, 0, 400, 0, 0};
    hciConnSpec_t second = {24, 40, 0, 600, 0, 0};
    const size_t from = drv.writes.size();
    DmConnUpdate(1, &first);
    DmConnUpdate(1, &second);
    std::vector<Bytes> sent = sigWritten(from);
    ASSERT_EQ(1u, sent.size());
    // Refusing the first request lets the queued second one go out.
    feed(l2cPdu(0x0040, L2C_CID_LE_SIGNALING, sig(0x13, sent[0][1], {0x01, 0x00})));
    sent = sigWritten(from);
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(sig(0x12, sent[1][1], cat({le16(24), le16(40), le16(0), le16(600)})), sent[1]);
    EXPECT_NE(sent[0][1], sent[1][1]) << "a fresh identifier";
    // A late answer to the first request is not taken for the second.
    feed(l2cPdu(0x0040, L2C_CID_LE_SIGNALING, sig(0x13, sent[0][1], {0x00, 0x00})));
    // The single event is the one from the refusal; the late acceptance adds none.
    EXPECT_EQ(1u, eventsOf(DM_CONN_UPDATE_IND).size());
}

TEST_F(L2cTest, AClosedLinkForgetsItsRequest)
{
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    hciConnSpec_t spec = {6, 12, 0, 400, 0, 0};
    DmConnUpdate(1, &spec);
    feed(disconnectCmpl(0x0040));
    // Cleared after the disconnection, so only a time-out could add an event.
    events.clear();
    advanceMs(31000);
    EXPECT_TRUE(events.empty()) << "no time-out for a link that is gone";
}

} // namespace

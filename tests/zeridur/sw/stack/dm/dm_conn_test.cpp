// Connections: ids, opens that fail, refused commands, link facts, updates
// and the peer's parameter requests.
#include "dm_fixture.hpp"

#include <functional>
#include <string>
#include <vector>

#include "hci_cmd.h"

namespace
{

using namespace dmtest;
using namespace hcitest;

// Address handed to DmConnOpen; the completions built by connCmpl report their own peer address
// 11..16, so no link fact read back comes from this array.
uint8_t peer[6] = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26};

TEST_F(DmTest, IdsAreLowestFreeFirstUpToTheImagesLinkCount)
{
    std::vector<dmConnId_t> ids;
    for (unsigned i = 0; i < DM_CONN_MAX; i++)
    {
        // No open is pending, so each completion is a peer connecting; the new id arrives in
        // hdr.param of the newest open indication.
        feed(dmtest::connCmpl(static_cast<uint16_t>(0x40 + i), DM_ROLE_SLAVE));
        ids.push_back(static_cast<dmConnId_t>(eventsOf(DM_CONN_OPEN_IND).back().evt.hdr.param));
    }
    for (unsigned i = 0; i < DM_CONN_MAX; i++)
    {
        // The i-th link gets id i + 1, so ids start at 1 and none is skipped.
        EXPECT_EQ(i + 1, ids[i]);
    }
    // One link more than the image holds is refused at once.
    const size_t from = drv.writes.size();
    dmtest::connect(0x60, DM_ROLE_SLAVE);
    EXPECT_EQ(DM_CONN_MAX, eventsOf(DM_CONN_OPEN_IND).size());
    // A completion with no free id gets no open indication; the DM disconnects it at once with
    // Disconnect (0x0406).
    ASSERT_EQ((std::vector<uint16_t>{0x0406}), writtenOpcodesFrom(from));
    // Parameters after the three header bytes: handle 0x0060 little-endian, then the low-resources
    // reason.
    EXPECT_EQ((Bytes{0x06, 0x04, 3, 0x60, 0x00, HCI_ERR_LOW_RESOURCES}), drv.writes[from].bytes);
    // The full table also refuses a local open.
    EXPECT_EQ(DM_CONN_ID_NONE, DmConnOpen(DM_CLIENT_ID_APP, 1, 0, peer));

    // Freeing the first id makes it the next one.
    feed(disconnectCmpl(0x40));
    // The closed link reports id 1, and from then on its handle lookup gives none.
    EXPECT_EQ(1, eventsOf(DM_CONN_CLOSE_IND).back().evt.hdr.param);
    EXPECT_EQ(HCI_HANDLE_NONE, DmConnHandle(1));
    dmtest::connect(0x61, DM_ROLE_SLAVE);
    // The freed id 1 is reused rather than an id past the table.
    EXPECT_EQ(1, eventsOf(DM_CONN_OPEN_IND).back().evt.hdr.param);
}

TEST_F(DmTest, OpenAndCloseEventsCarryTheLinkAndShareTheRoleAndReasonOffset)
{
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    feed(disconnectCmpl(0x0040, 0, 0x01));
    const dmEvt_t open = eventsOf(DM_CONN_OPEN_IND)[0].evt;
    const dmEvt_t close = eventsOf(DM_CONN_CLOSE_IND)[0].evt;
    // Reading byte 8 of the raw event checks that connOpen.role and connClose.reason sit at the
    // same offset in the dmEvt_t union.
    EXPECT_EQ(open.connOpen.role, reinterpret_cast<const uint8_t *>(&open)[8]);
    EXPECT_EQ(close.connClose.reason, reinterpret_cast<const uint8_t *>(&close)[8]);
    EXPECT_EQ(0x01, close.connClose.reason);
    EXPECT_EQ(0x0040, close.connClose.handle);
    EXPECT_EQ(1, close.hdr.param);
    // Every open and close went to the application's connection callback, none to the device
    // callback.
    for (const Event &e : events)
    {
        if (e.evt.hdr.event == DM_CONN_OPEN_IND || e.evt.hdr.event == DM_CONN_CLOSE_IND)
        {
            EXPECT_TRUE(e.viaConn) << "connection events come through client 3 only";
        }
    }
}

// The link lifecycle's one order: the lower modules first, the
// application last, at the open, at every event of the link and at its
// close; each client still finds the link in the device manager.
std::vector<std::string> gHeard;
template <int Client> void heard(dmEvt_t *pEvt)
{
    // Indexing kNames by the client id needs the ATT, SMP, L2C and APP ids to be 0 to 3 in that
    // order.
    static const char *const kNames[] = {"ATT", "SMP", "L2C", "APP"};
    // The suffix " gone" is added when the event's id no longer resolves to a handle at the moment
    // this client is called.
    gHeard.push_back(
        std::string(kNames[Client]) + " " + std::to_string(pEvt->hdr.event) +
        (DmConnHandle(static_cast<dmConnId_t>(pEvt->hdr.param)) != HCI_HANDLE_NONE ? "" : " gone"));
}

TEST_F(DmTest, ClientsHearALinkInTheLifecyclesOrder)
{
    gHeard.clear();
    // Registration order differs from the expected order, so the order heard cannot come from
    // registration.
    DmConnRegister(DM_CLIENT_ID_APP, heard<DM_CLIENT_ID_APP>);
    DmConnRegister(DM_CLIENT_ID_ATT, heard<DM_CLIENT_ID_ATT>);
    DmConnRegister(DM_CLIENT_ID_L2C, heard<DM_CLIENT_ID_L2C>);
    DmConnRegister(DM_CLIENT_ID_SMP, heard<DM_CLIENT_ID_SMP>);
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    feed(disconnectCmpl(0x0040, 0, 0x13));
    // No entry carries " gone": the link still resolves while each client hears the close, the
    // application included.
    const std::vector<std::string> want = {"L2C 39", "SMP 39", "ATT 39", "APP 39",
                                           "L2C 40", "SMP 40", "ATT 40", "APP 40"};
    EXPECT_EQ(want, gHeard);
    // Freed once every client has heard the close.
    EXPECT_EQ(HCI_HANDLE_NONE, DmConnHandle(1));
}

TEST_F(DmTest, FailedOpensEndInACloseWithTheirStatusAndFreeTheId)
{
    struct Case
    {
        const char *name;
        // Takes the pending id so the cancel case can close it.
        std::function<void(dmConnId_t)> fail;
        uint8_t status;
    } cases[] = {
        {"controller refuses the open", [](dmConnId_t) { feed(cmdStatus(0x0C, 0x200D)); }, 0x0C},
        {"open fails",
         [](dmConnId_t)
         {
             feed(cmdStatus(0, 0x200D));
             // Accepted first, then a completion with handle 0 and a failing status.
             feed(dmtest::connCmpl(0x0000, DM_ROLE_MASTER, 0x3E));
         },
         0x3E},
        {"open cancelled",
         [](dmConnId_t id)
         {
             feed(cmdStatus(0, 0x200D));
             // Closing a pending open makes the host send the cancel (0x200E); the close then
             // reports the completion's status 0x02, not the reason passed here.
             DmConnClose(DM_CLIENT_ID_APP, id, HCI_ERR_REMOTE_TERMINATED);
             feed(cmdCmpl(0x200E, {0x00}));
             feed(dmtest::connCmpl(0x0000, DM_ROLE_MASTER, 0x02));
         },
         0x02},
    };
    for (const Case &t : cases)
    {
        // Cleared per case so events[0] is this case's close.
        events.clear();
        const dmConnId_t id = DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, 0, peer);
        // Getting id 1 every time shows the previous case freed it.
        ASSERT_EQ(1, id) << t.name;
        EXPECT_EQ(DM_CONN_ID_NONE, DmConnOpen(DM_CLIENT_ID_APP, 1, 0, peer))
            << t.name << ": one open at a time";
        t.fail(id);
        // Exactly one event: a failed open never reports an open indication.
        ASSERT_EQ((std::vector<uint8_t>{DM_CONN_CLOSE_IND}), eventNumbers()) << t.name;
        EXPECT_EQ(t.status, events[0].evt.hdr.status) << t.name;
        EXPECT_EQ(id, events[0].evt.hdr.param) << t.name;
        EXPECT_EQ(0, DmConnRole(id)) << t.name << ": the id is free";
        EXPECT_EQ(HCI_HANDLE_NONE, DmConnHandle(id)) << t.name;
    }
}

TEST_F(DmTest, DirectedAdvertisingThatRunsOutEndsTheAcceptedLink)
{
    drv.autoAnswer = true;
    const dmConnId_t id =
        DmConnAccept(DM_CLIENT_ID_APP, 0, DM_ADV_CONN_DIRECT, 0, 0, DM_ADDR_PUBLIC, peer);
    ASSERT_EQ(1, id);
    // Runs the advertising commands and their automatic answers before answering is turned off, so
    // the completion fed next is the only input left.
    dispatch();
    drv.autoAnswer = false;
    events.clear();
    feed(dmtest::connCmpl(0x0000, DM_ROLE_SLAVE, HCI_ERR_ADV_TIMEOUT));
    ASSERT_EQ((std::vector<uint8_t>{DM_CONN_CLOSE_IND}), eventNumbers());
    EXPECT_EQ(HCI_ERR_ADV_TIMEOUT, events[0].evt.hdr.status);
    EXPECT_EQ(HCI_HANDLE_NONE, DmConnHandle(id));
}

TEST_F(DmTest, RefusedCommandsOfALinkEndTheirOperation)
{
    dmtest::connect(0x0040, DM_ROLE_MASTER);
    hciConnSpec_t spec = {6, 12, 0, 400, 0, 0xFFFF};

    events.clear();
    DmConnUpdate(1, &spec);
    // A refused update ends in the update indication with the controller's status and the link's
    // id.
    feed(cmdStatus(0x12, 0x2013));
    ASSERT_EQ((std::vector<uint8_t>{DM_CONN_UPDATE_IND}), eventNumbers());
    EXPECT_EQ(0x12, events[0].evt.hdr.status);
    EXPECT_EQ(1, events[0].evt.hdr.param);

    events.clear();
    DmReadRemoteFeatures(1);
    feed(cmdStatus(0x1A, 0x2016));
    ASSERT_EQ((std::vector<uint8_t>{DM_REMOTE_FEATURES_IND}), eventNumbers());
    EXPECT_EQ(0x1A, events[0].evt.hdr.status);

    events.clear();
    DmConnClose(DM_CLIENT_ID_APP, 1, HCI_ERR_REMOTE_TERMINATED);
    // A refused Disconnect still reports the close and frees the id.
    feed(cmdStatus(0x0C, 0x0406));
    ASSERT_EQ((std::vector<uint8_t>{DM_CONN_CLOSE_IND}), eventNumbers());
    EXPECT_EQ(0x0C, events[0].evt.hdr.status);
    EXPECT_EQ(HCI_HANDLE_NONE, DmConnHandle(1)) << "the id is not held for ever";

    // A refused command nobody waits on changes nothing.
    events.clear();
    // A refused status for an opcode with no operation pending produces no event.
    feed(cmdStatus(0x0C, 0x2026));
    EXPECT_TRUE(events.empty());
}

TEST_F(DmTest, LinkFactsAndRequestsOfAnOpenLink)
{
    dmtest::connect(0x0040, DM_ROLE_SLAVE);
    EXPECT_EQ(DM_ROLE_SLAVE, DmConnRole(1));
    EXPECT_EQ((Bytes{0x11, 0x12, 0x13, 0x14, 0x15, 0x16}),
              Bytes(DmConnPeerAddr(1), DmConnPeerAddr(1) + 6));
    EXPECT_EQ(DM_ADDR_PUBLIC, DmConnPeerAddrType(1));
    EXPECT_EQ(DM_SEC_LEVEL_NONE, DmConnSecLevel(1));
    // An unknown id still yields a readable pointer, here to six zero bytes.
    EXPECT_EQ(Bytes(6, 0), Bytes(DmConnPeerAddr(5), DmConnPeerAddr(5) + 6)) << "unknown id";
    EXPECT_EQ(DM_ADDR_PUBLIC, DmHostAddrType(DM_ADDR_PUBLIC_IDENTITY));
    EXPECT_EQ(DM_ADDR_RANDOM, DmHostAddrType(DM_ADDR_RANDOM_IDENTITY));

    DmConnSetIdle(1, DM_IDLE_APP_DISC, DM_CONN_BUSY);
    DmConnSetIdle(1, DM_IDLE_SMP_PAIR, DM_CONN_BUSY);
    DmConnSetIdle(1, DM_IDLE_APP_DISC, DM_CONN_IDLE);
    // The busy mask was APP_DISC | SMP_PAIR; marking APP_DISC idle leaves only SMP_PAIR, which
    // DmConnCheckIdle returns.
    EXPECT_EQ(DM_IDLE_SMP_PAIR, DmConnCheckIdle(1));

    events.clear();
    const size_t from = drv.writes.size();
    DmConnReadRssi(1);
    // Completion: status 0, handle 0x0040, RSSI byte 0xC8, which as a signed byte is 200 - 256 =
    // -56.
    feed(cmdCmpl(0x1405, cat({{0}, le16(0x0040), {0xC8}})));
    DmConnSetDataLen(1, 251, 2120);
    // The data-length command's completion raises no event; only the LE meta subevent that follows
    // produces the change indication.
    feed(cmdCmpl(0x2022, cat({{0}, le16(0x0040)})));
    feed(leMeta(0x07, cat({le16(0x0040), le16(251), le16(2120), le16(27), le16(328)})));
    DmReadRemoteFeatures(1);
    feed(cmdStatus(0, 0x2016));
    // Features subevent: status 0, handle, then eight feature bytes whose first is 0x01.
    feed(leMeta(0x04, cat({{0}, le16(0x0040), {0x01, 0, 0, 0, 0, 0, 0, 0}})));
    EXPECT_EQ((std::vector<uint16_t>{0x1405, 0x2022, 0x2016}), writtenOpcodesFrom(from));
    // Parameters: handle 0x0040, 251 octets, and 2120 time, written 0x48 0x08 since 2120 = 0x0848.
    EXPECT_EQ((Bytes{0x22, 0x20, 6, 0x40, 0x00, 251, 0, 0x48, 0x08}), drv.writes[from + 1].bytes);
    ASSERT_EQ((std::vector<uint8_t>{DM_CONN_READ_RSSI_IND, DM_CONN_DATA_LEN_CHANGE_IND,
                                    DM_REMOTE_FEATURES_IND}),
              eventNumbers());
    EXPECT_EQ(-56, events[0].evt.readRssi.rssi);
    EXPECT_EQ(251, events[1].evt.dataLenChange.maxTxOctets);
    EXPECT_EQ(0x01, events[2].evt.readRemoteFeat.features[0]);
    for (const Event &e : events)
    {
        EXPECT_TRUE(e.viaConn);
        EXPECT_EQ(1, e.evt.hdr.param);
    }
}

TEST_F(DmTest, ACentralUpdatesItselfAndAnswersTheLinkLayersRequest)
{
    dmtest::connect(0x0040, DM_ROLE_MASTER);
    hciConnSpec_t spec = {6, 12, 0, 400, 0, 0xFFFF};
    size_t from = drv.writes.size();
    DmConnUpdate(1, &spec);
    feed(cmdStatus(0, 0x2013));
    // As central the update goes straight to the controller, with nothing on the L2CAP signalling
    // channel.
    EXPECT_EQ((std::vector<uint16_t>{0x2013}), writtenOpcodesFrom(from));
    EXPECT_TRUE(sigWritten(from).empty());
    feed(leMeta(0x03, cat({{0}, le16(0x0040), le16(12), le16(0), le16(400)})));
    ASSERT_EQ(1u, eventsOf(DM_CONN_UPDATE_IND).size());
    EXPECT_EQ(12, eventsOf(DM_CONN_UPDATE_IND)[0].evt.connUpdate.connInterval);

    // The peer's link layer asks; the application accepts, then refuses.
    feed(leMeta(0x06, cat({le16(0x0040), le16(24), le16(40), le16(2), le16(500)})));
    ASSERT_EQ(1u, eventsOf(DM_REM_CONN_PARAM_REQ_IND).size());
    const dmEvt_t req = eventsOf(DM_REM_CONN_PARAM_REQ_IND)[0].evt;
    EXPECT_EQ(24, req.remConnParamReq.intervalMin);
    EXPECT_EQ(40, req.remConnParamReq.intervalMax);
    from = drv.writes.size();
    hciConnSpec_t answer = {24, 40, 2, 500, 0, 0};
    // The reply carries the answer's interval 24..40, latency 2 and timeout 500, encoded F4 01,
    // then two zero 16-bit lengths.
    DmRemoteConnParamReqReply(1, &answer);
    feed(cmdCmpl(0x2020, cat({{0}, le16(0x0040)})));
    feed(leMeta(0x06, cat({le16(0x0040), le16(24), le16(40), le16(2), le16(500)})));
    // Negative reply to the second request; its reason byte 0x11 is HCI_ERR_UNSUP_FEAT.
    DmRemoteConnParamReqNegReply(1, HCI_ERR_UNSUP_FEAT);
    ASSERT_EQ((std::vector<uint16_t>{0x2020, 0x2021}), writtenOpcodesFrom(from));
    EXPECT_EQ((Bytes{0x20, 0x20, 14, 0x40, 0, 24, 0, 40, 0, 2, 0, 0xF4, 0x01, 0, 0, 0, 0}),
              drv.writes[from].bytes);
    EXPECT_EQ((Bytes{0x21, 0x20, 3, 0x40, 0, 0x11}), drv.writes.back().bytes);
}

} // namespace

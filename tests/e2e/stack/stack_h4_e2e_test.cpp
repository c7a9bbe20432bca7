// The host stack's device manager and L2CAP against the virtual controller
// (stack_h4_rig.hpp), the peer's controller standing in for a phone as
// central or a sensor as peripheral.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hci_api.h"
#include "stack_h4_rig.hpp"

namespace
{

using namespace stacke2e;

// Our advertising data and scan response, built with the AD editors.
struct AdData
{
    // 31 bytes is the most each buffer holds; the editors get sizeof and grow the matching length.
    uint8_t adv[31];
    uint16_t advLen = 0;
    uint8_t scan[31];
    uint16_t scanLen = 0;
};

// Each editor call is expected to return TRUE, so data that no longer fits in 31 bytes fails the
// test at the call.
AdData ourAdData()
{
    AdData d;
    uint8_t flags = DM_FLAG_LE_GENERAL_DISC | 0x04;
    uint8_t name[] = {'Z', 'e', 'r', 'i', 'd', 'u', 'r', ' ', 'T', 'a', 'g'};
    uint8_t mfr[] = {0x5F, 0x00, 0xA5};
    EXPECT_EQ(TRUE, DmAdvSetAdValue(DM_ADV_TYPE_FLAGS, 1, &flags, &d.advLen, d.adv, sizeof(d.adv)));
    EXPECT_EQ(TRUE, DmAdvSetName(sizeof(name), name, &d.advLen, d.adv, sizeof(d.adv)));
    EXPECT_EQ(TRUE, DmAdvSetAdValue(0xFF, sizeof(mfr), mfr, &d.scanLen, d.scan, sizeof(d.scan)));
    return d;
}

// The peer's advertising reports of our address: (event type, data).
std::vector<std::pair<uint8_t, Bytes>> reportsOfUs(const HciHost &peer)
{
    // Reads byte 0 as the subevent, byte 2 as the report type, bytes 4-9 as the address and byte
    // 10 as the data length. The 12-byte minimum makes index 10 readable, and a length of 3 needs
    // at least 14 bytes before the data is copied.
    std::vector<std::pair<uint8_t, Bytes>> out;
    for (const auto &e : peer.events)
    {
        const Bytes &p = e.params;
        if (e.code != 0x3E || p.size() < 12 || p[0] != 0x02)
        {
            continue;
        }
        // One report per event from the virtual controller.
        if (std::memcmp(&p[4], kOurAddr, 6) != 0)
        {
            continue;
        }
        const uint8_t len = p[10];
        if (p.size() < 11u + len)
        {
            continue;
        }
        out.emplace_back(p[2], Bytes(p.begin() + 11, p.begin() + 11 + len));
    }
    return out;
}

// ---- Peripheral ----

TEST(StackH4E2e, PeripheralAdvertisesExactBytesStopsAfterItsDurationAndIsConnected)
{
    Rig rig("peripheral");
    rig.resetOurs();
    ASSERT_EQ(1u, eventsOf(DM_RESET_CMPL_IND).size());

    // The data in fragments, as the framework hands it over.
    AdData d = ourAdData();
    // Split after 5 bytes into a first and a last fragment, so the stack has to join them; the
    // scan data goes in one complete fragment.
    DmAdvSetData(0, HCI_ADV_DATA_OP_FRAG_FIRST, DM_DATA_LOC_ADV, 5, d.adv);
    DmAdvSetData(0, HCI_ADV_DATA_OP_FRAG_LAST, DM_DATA_LOC_ADV, static_cast<uint8_t>(d.advLen - 5),
                 d.adv + 5);
    DmAdvSetData(0, HCI_ADV_DATA_OP_COMP_FRAG, DM_DATA_LOC_SCAN, static_cast<uint8_t>(d.scanLen),
                 d.scan);
    DmAdvSetInterval(0, 0x20, 0x20);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    uint8_t handle = 0;
    uint16_t duration = 500;
    DmAdvStart(1, &handle, &duration, nullptr);
    ASSERT_TRUE(rig.waitEvent(DM_ADV_START_IND));
    EXPECT_EQ(0, eventsOf(DM_ADV_START_IND)[0].evt.hdr.status);
    const sim::Time started = eventsOf(DM_ADV_START_IND)[0].t;

    // The peer scans actively: what is on the air is exactly our data.
    HciHost &peer = rig.peer();
    ASSERT_TRUE(peer.cmd(0x200B, cat({{0x01}, le16(0x0010), le16(0x0010), {0x00, 0x00}})));
    ASSERT_TRUE(peer.cmd(0x200C, {0x01, 0x00}));
    ASSERT_TRUE(rig.waitEvent(DM_ADV_STOP_IND));
    const sim::Time stopped = eventsOf(DM_ADV_STOP_IND)[0].t;
    // The duration is counted in scheduler ticks, so the stop can come up to one tick before 500
    // ms; 600 ms bounds it from above.
    EXPECT_GE(stopped - started, 500 * kMs - kTickNs) << "the duration, in scheduler ticks";
    EXPECT_LT(stopped - started, 600 * kMs);
    ASSERT_TRUE(peer.cmd(0x200C, {0x00, 0x00}));
    bool sawAdv = false, sawScanRsp = false;
    for (const auto &r : reportsOfUs(peer))
    {
        if (r.first == 0x00)
        {
            sawAdv = true;
            EXPECT_EQ(Bytes(d.adv, d.adv + d.advLen), r.second);
        }
        else if (r.first == 0x04)
        {
            sawScanRsp = true;
            EXPECT_EQ(Bytes(d.scan, d.scan + d.scanLen), r.second);
        }
    }
    EXPECT_TRUE(sawAdv);
    EXPECT_TRUE(sawScanRsp);
    // The report count is taken after the stop and checked again 300 ms later; any new report of
    // our address would raise it.
    const size_t reportsDuring = reportsOfUs(peer).size();
    rig.runFor(300 * kMs);
    EXPECT_EQ(reportsDuring, reportsOfUs(peer).size()) << "nothing on the air after the stop";

    // Advertising again; the peer connects: id 1, and advertising ends
    // without a stop event.
    duration = 0;
    DmAdvStart(1, &handle, &duration, nullptr);
    // The count argument waits for the second start indication, since the log keeps the first.
    ASSERT_TRUE(rig.waitEvent(DM_ADV_START_IND, 2));
    const uint16_t peerHandle = peerConnects(rig);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_OPEN_IND));
    const Logged open = eventsOf(DM_CONN_OPEN_IND)[0];
    EXPECT_TRUE(open.viaConn);
    EXPECT_EQ(1, open.evt.hdr.param);
    EXPECT_EQ(DM_ROLE_SLAVE, open.evt.connOpen.role);
    EXPECT_EQ(Bytes(kPeerAddr, kPeerAddr + 6),
              Bytes(open.evt.connOpen.peerAddr, open.evt.connOpen.peerAddr + 6));
    rig.runFor(200 * kMs);
    EXPECT_EQ(1u, eventsOf(DM_ADV_STOP_IND).size());
    // A peer handle of 0xFFFF fails the test.
    EXPECT_NE(0xFFFF, peerHandle);
    rig.expectLogsDecode();
}

TEST(StackH4E2e, PeripheralUpdatesOverL2cap)
{
    Rig rig("update");
    rig.resetOurs();
    uint8_t handle = 0;
    uint16_t duration = 0;
    DmAdvSetInterval(0, 0x20, 0x20);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    DmAdvStart(1, &handle, &duration, nullptr);
    ASSERT_TRUE(rig.waitEvent(DM_ADV_START_IND));
    HciHost &peer = rig.peer();
    const uint16_t peerHandle = peerConnects(rig);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_OPEN_IND));

    // Our update request goes over L2CAP; the peer accepts and updates.
    hciConnSpec_t spec = {36, 40, 0, 500, 0, 0xFFFF};
    DmConnUpdate(1, &spec);
    ASSERT_TRUE(peer.waitFor([&] { return !rig.peerSignalling().empty(); }, 2 * kSec));
    const Bytes req = rig.peerSignalling()[0];
    ASSERT_EQ(12u, req.size());
    EXPECT_EQ(L2C_SIG_CONN_UPDATE_REQ, req[0]);
    EXPECT_EQ(cat({le16(36), le16(40), le16(0), le16(500)}), Bytes(req.begin() + 4, req.end()));
    // Echoes the request's identifier req[1], a length of 2 and result 0, which accepts; the peer
    // then runs the update itself with the same values.
    rig.peerSendSignalling(peerHandle, {L2C_SIG_CONN_UPDATE_RSP, req[1], 2, 0, 0x00, 0x00});
    auto st = peer.cmd(
        0x2013, cat({le16(peerHandle), le16(36), le16(40), le16(0), le16(500), le16(0), le16(0)}));
    ASSERT_TRUE(st && st->status == 0);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_UPDATE_IND));
    const Logged upd = eventsOf(DM_CONN_UPDATE_IND)[0];
    EXPECT_EQ(0, upd.evt.hdr.status);
    EXPECT_GE(upd.evt.connUpdate.connInterval, 36);
    EXPECT_LE(upd.evt.connUpdate.connInterval, 40);

    // A rejected request ends in DM_CONN_UPDATE_IND with 0x3B.
    DmConnUpdate(1, &spec);
    ASSERT_TRUE(peer.waitFor([&] { return rig.peerSignalling().size() == 2; }, 2 * kSec));
    // Result 1 refuses, and the stack reports the refusal as HCI_ERR_UNACCEPT_CONN_INTERVAL in the
    // update indication.
    rig.peerSendSignalling(peerHandle,
                           {L2C_SIG_CONN_UPDATE_RSP, rig.peerSignalling()[1][1], 2, 0, 0x01, 0x00});
    ASSERT_TRUE(rig.waitEvent(DM_CONN_UPDATE_IND, 2));
    EXPECT_EQ(HCI_ERR_UNACCEPT_CONN_INTERVAL, eventsOf(DM_CONN_UPDATE_IND)[1].evt.hdr.status);

    rig.expectLogsDecode();
}

TEST(StackH4E2e, LinkRequestsAndResetWithTheLinkOpen)
{
    Rig rig("link");
    rig.resetOurs();
    uint8_t handle = 0;
    uint16_t duration = 0;
    DmAdvSetInterval(0, 0x20, 0x20);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    DmAdvStart(1, &handle, &duration, nullptr);
    ASSERT_TRUE(rig.waitEvent(DM_ADV_START_IND));
    peerConnects(rig);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_OPEN_IND));

    DmConnReadRssi(1);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_READ_RSSI_IND));
    EXPECT_EQ(0, eventsOf(DM_CONN_READ_RSSI_IND)[0].evt.hdr.status);
    EXPECT_LT(eventsOf(DM_CONN_READ_RSSI_IND)[0].evt.readRssi.rssi, 0);

    DmReadRemoteFeatures(1);
    ASSERT_TRUE(rig.waitEvent(DM_REMOTE_FEATURES_IND));
    EXPECT_EQ(0, eventsOf(DM_REMOTE_FEATURES_IND)[0].evt.hdr.status);
    EXPECT_EQ(0x01, eventsOf(DM_REMOTE_FEATURES_IND)[0].evt.readRemoteFeat.features[0] & 0x01)
        << "the peer encrypts";

    DmConnSetDataLen(1, 251, 2120);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_DATA_LEN_CHANGE_IND));
    EXPECT_EQ(251, eventsOf(DM_CONN_DATA_LEN_CHANGE_IND)[0].evt.dataLenChange.maxTxOctets);

    // The white list takes the peer (the controller answers success).
    DmDevWhiteListAdd(DM_ADDR_PUBLIC, const_cast<uint8_t *>(kPeerAddr));
    rig.runFor(50 * kMs);
    bool whiteListed = false;
    // Scans everything the controller sent to our host, reading the opcode at bytes 3-4 and the
    // status at byte 5; the last matching packet decides.
    for (const e2e::Packet &p : rig.transport().toHost())
    {
        if (p.type == HCI_EVT_TYPE && p.bytes.size() >= 6 && p.bytes[0] == 0x0E &&
            get16(&p.bytes[3]) == 0x2011)
        {
            whiteListed = p.bytes[5] == 0;
        }
    }
    EXPECT_TRUE(whiteListed);
    // Each link request's answer comes through the connection path with id 1.
    for (uint8_t e : {DM_CONN_READ_RSSI_IND, DM_REMOTE_FEATURES_IND, DM_CONN_DATA_LEN_CHANGE_IND})
    {
        EXPECT_TRUE(eventsOf(e)[0].viaConn);
        EXPECT_EQ(1, eventsOf(e)[0].evt.hdr.param);
    }

    // Reset with the link open: the close first, then the completion.
    g_events.clear();
    rig.resetOurs();
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(DM_CONN_CLOSE_IND, g_events[0].evt.hdr.event);
    EXPECT_EQ(HCI_ERR_LOCAL_TERMINATED, g_events[0].evt.connClose.reason);
    EXPECT_EQ(DM_RESET_CMPL_IND, g_events.back().evt.hdr.event);
    EXPECT_EQ(1u, eventsOf(DM_RESET_CMPL_IND).size());
    EXPECT_EQ(1u, eventsOf(DM_CONN_CLOSE_IND).size());

    // A controller hardware error reaches the application.
    rig.ours().injectHardwareError(0x2A);
    ASSERT_TRUE(rig.waitEvent(DM_HW_ERROR_IND));
    EXPECT_EQ(0x2A, eventsOf(DM_HW_ERROR_IND)[0].evt.hwError.code);
    EXPECT_FALSE(eventsOf(DM_HW_ERROR_IND)[0].viaConn);
    rig.expectLogsDecode();
}

// ---- Central ----

TEST(StackH4E2e, CentralScansOpensAndAnswersTheUpdateRequestsOfItsPeripheral)
{
    Rig rig("central");
    rig.resetOurs();
    HciHost &peer = rig.peer();
    // The peer advertises, general discoverable.
    const Bytes advData = {0x02, 0x01, 0x06, 0x05, 0x09, 'P', 'e', 'e', 'r'};
    ASSERT_TRUE(peer.cmd(
        0x2006, cat({le16(0x20), le16(0x20), {0x00, 0x00, 0x00}, Bytes(6, 0), {0x07, 0x00}})));
    Bytes advCmd = {static_cast<uint8_t>(advData.size())};
    advCmd.insert(advCmd.end(), advData.begin(), advData.end());
    // A length byte, then the data, padded with zeros to 32 bytes: 9 data bytes leave 22 bytes of
    // padding.
    advCmd.resize(32, 0);
    ASSERT_TRUE(peer.cmd(0x2008, advCmd));
    ASSERT_TRUE(peer.cmd(0x200A, {0x01}));

    uint16_t interval = 0x20, window = 0x20;
    uint8_t type = DM_SCAN_TYPE_PASSIVE;
    DmScanSetInterval(HCI_SCAN_PHY_LE_1M_BIT, &interval, &window);
    // A 300-unit duration; the check below expects the stop at least 300 ms minus one tick after
    // the start.
    DmScanStart(HCI_SCAN_PHY_LE_1M_BIT, DM_DISC_MODE_GENERAL, &type, TRUE, 300, 0);
    ASSERT_TRUE(rig.waitEvent(DM_SCAN_START_IND));
    ASSERT_TRUE(rig.waitEvent(DM_SCAN_STOP_IND));
    const std::vector<Logged> reports = eventsOf(DM_SCAN_REPORT_IND);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(advData, reports[0].data);
    EXPECT_EQ(Bytes(kPeerAddr, kPeerAddr + 6),
              Bytes(reports[0].evt.scanReport.addr, reports[0].evt.scanReport.addr + 6));
    EXPECT_GE(eventsOf(DM_SCAN_STOP_IND)[0].t - eventsOf(DM_SCAN_START_IND)[0].t,
              300 * kMs - kTickNs);

    // Open.
    hciConnSpec_t spec = {24, 24, 0, 400, 0, 0};
    DmConnSetConnSpec(&spec);
    const dmConnId_t id = DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, DM_ADDR_PUBLIC,
                                     const_cast<uint8_t *>(kPeerAddr));
    // The first connection gets id 1.
    ASSERT_EQ(1, id);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_OPEN_IND));
    EXPECT_EQ(DM_ROLE_MASTER, eventsOf(DM_CONN_OPEN_IND)[0].evt.connOpen.role);
    auto cc = peer.waitLe(0x01, kSec);
    ASSERT_TRUE(cc.has_value());
    // The peer's connection handle is read from bytes 2-3 of its connection event's parameters.
    const uint16_t peerHandle = get16(&cc->params[2]);

    // The peripheral's L2CAP request: accepted, and the link updates.
    rig.peerSendSignalling(
        peerHandle,
        cat({{L2C_SIG_CONN_UPDATE_REQ, 0x31, 8, 0}, le16(36), le16(40), le16(0), le16(500)}));
    ASSERT_TRUE(rig.waitEvent(DM_REM_CONN_PARAM_REQ_IND));
    EXPECT_EQ(36, eventsOf(DM_REM_CONN_PARAM_REQ_IND)[0].evt.remConnParamReq.intervalMin);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_UPDATE_IND));
    EXPECT_EQ(0, eventsOf(DM_CONN_UPDATE_IND)[0].evt.hdr.status);
    EXPECT_GE(eventsOf(DM_CONN_UPDATE_IND)[0].evt.connUpdate.connInterval, 36);
    ASSERT_TRUE(peer.waitFor([&] { return !rig.peerSignalling().empty(); }, kSec));
    EXPECT_EQ((Bytes{L2C_SIG_CONN_UPDATE_RSP, 0x31, 2, 0, 0x00, 0x00}), rig.peerSignalling()[0]);
    EXPECT_TRUE(peer.waitLe(0x03, 2 * kSec).has_value()) << "the peer's link updates too";

    // A second request: the application rejects it.
    g_paramAnswer = 0;
    rig.peerSendSignalling(
        peerHandle,
        cat({{L2C_SIG_CONN_UPDATE_REQ, 0x32, 8, 0}, le16(6), le16(8), le16(0), le16(300)}));
    ASSERT_TRUE(rig.waitEvent(DM_REM_CONN_PARAM_REQ_IND, 2));
    ASSERT_TRUE(peer.waitFor([&] { return rig.peerSignalling().size() == 2; }, kSec));
    // Result 1 refuses, and no new update indication may follow within 500 ms.
    EXPECT_EQ((Bytes{L2C_SIG_CONN_UPDATE_RSP, 0x32, 2, 0, 0x01, 0x00}), rig.peerSignalling()[1]);
    rig.runFor(500 * kMs);
    EXPECT_EQ(1u, eventsOf(DM_CONN_UPDATE_IND).size()) << "a rejected request changes nothing";

    // The peripheral's link layer asks (connection parameters request
    // procedure); our application accepts and the link updates.
    g_paramAnswer = 1;
    // This time the peer's link layer asks rather than L2CAP, and the request is the third
    // DM_REM_CONN_PARAM_REQ_IND, index 2.
    auto st = peer.cmd(
        0x2013, cat({le16(peerHandle), le16(20), le16(24), le16(0), le16(400), le16(0), le16(0)}));
    ASSERT_TRUE(st && st->status == 0) << (st ? int(st->status) : -1);
    ASSERT_TRUE(rig.waitEvent(DM_REM_CONN_PARAM_REQ_IND, 3));
    EXPECT_EQ(24, eventsOf(DM_REM_CONN_PARAM_REQ_IND)[2].evt.remConnParamReq.intervalMax);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_UPDATE_IND, 2));
    const Logged llUpd = eventsOf(DM_CONN_UPDATE_IND)[1];
    EXPECT_EQ(0, llUpd.evt.hdr.status);
    EXPECT_GE(llUpd.evt.connUpdate.connInterval, 20);
    EXPECT_LE(llUpd.evt.connUpdate.connInterval, 24);

    // The indication reports HCI_ERR_LOCAL_TERMINATED, not the reason passed here.
    DmConnClose(DM_CLIENT_ID_APP, id, HCI_ERR_REMOTE_TERMINATED);
    ASSERT_TRUE(rig.waitEvent(DM_CONN_CLOSE_IND));
    EXPECT_EQ(HCI_ERR_LOCAL_TERMINATED, eventsOf(DM_CONN_CLOSE_IND)[0].evt.connClose.reason);
    rig.expectLogsDecode();
}

} // namespace

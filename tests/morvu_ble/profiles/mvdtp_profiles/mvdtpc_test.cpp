// MVDTP client profile: discovery of the service, the order of its send
// refusals, routing of notifications by handle, the chunk size taken from
// the MTU at start only, what a close resets, and the ends of sends that
// cannot go on.
#include <gtest/gtest.h>

#include "mvdtp_profile_rig.hpp"
#include "mvdtpc_api.h"
#include "trace_lines.hpp"

namespace
{

using namespace mvdtprig;
using testsupport::occurrencesOf;

constexpr uint8_t kTimerEvt = 160;
// The server's handles as discovery finds them.
constexpr uint16_t kRx = 0x0802, kTx = 0x0804, kTxCcc = 0x0805, kAck = 0x0807, kAckCcc = 0x0808;

using MvdtpcTest = MvdtpProfileTest;

uint16_t g_hdlList[MVDTP_HDL_LIST_LEN];

eMvdtpStatus_t send(const Bytes &payload)
{
    Bytes copy = payload;
    return MvdtpcSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, copy.data(),
                            static_cast<uint16_t>(copy.size()));
}

std::vector<size_t> chunkSizes(uint16_t handle)
{
    std::vector<size_t> sizes;
    for (const Sent &s : world().written)
    {
        if (s.handle == handle)
        {
            sizes.push_back(s.value.size());
        }
    }
    return sizes;
}

Bytes writtenTo(uint16_t handle)
{
    Bytes out;
    for (const Sent &s : world().written)
    {
        if (s.handle == handle)
        {
            out.insert(out.end(), s.value.begin(), s.value.end());
        }
    }
    return out;
}

// Discovery filled the list as the server's table gives it, then start.
void discoverAndStart()
{
    MvdtpcDiscover(1, g_hdlList);
    const uint16_t found[MVDTP_HDL_LIST_LEN] = {kRx, kTx, kTxCcc, kAck, kAckCcc};
    std::copy(found, found + MVDTP_HDL_LIST_LEN, g_hdlList);
    mvdtpc_start(g_hdlList[MVDTP_RX_HDL_IDX], g_hdlList[MVDTP_ACK_HDL_IDX], kTimerEvt);
}

TEST_F(MvdtpcTest, DiscoveryLooksForTheServiceAndItsFiveEntries)
{
    MvdtpcDiscover(1, g_hdlList);
    ASSERT_EQ(1u, world().disc.size());
    const DiscCall &c = world().disc[0];
    const auto mv = [](uint16_t part)
    {
        return Bytes{uint8_t(part), uint8_t(part >> 8),
                     0x2E,          0xC7,
                     0x8A,          0x0E,
                     0x73,          0x90,
                     0xE1,          0x11,
                     0xC2,          0x08,
                     0x60,          0x27,
                     0x00,          0x00};
    };
    EXPECT_EQ(1, c.connId);
    EXPECT_EQ(mv(0x1011), c.uuid);
    EXPECT_EQ(g_hdlList, c.pHdlList);
    const std::vector<std::pair<Bytes, uint8_t>> expected = {
        {mv(0x0011), 0x03}, {mv(0x0012), 0x03},   {{0x02, 0x29}, 0x06},
        {mv(0x0013), 0x03}, {{0x02, 0x29}, 0x06},
    };
    EXPECT_EQ(expected, c.chars);
}

TEST_F(MvdtpcTest, RefusalsComeInTheOrderBusyTooLongNotReady)
{
    const Bytes tooLong(MVDTP_MAX_PAYLOAD_SIZE + 1, 0);
    // Idle, before start: 3 for the length first, then 7.
    EXPECT_EQ(MVDTP_STATUS_INVALID_PKT_LENGTH, send(tooLong));
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, send({1}));
    discoverAndStart();
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({1, 2, 3}));
    // In flight, the chunk not yet written out (not ready either): 6 first.
    EXPECT_EQ(MVDTP_STATUS_BUSY, send(tooLong));
    completeAll();
    peerNotifies(kAck, ackFrame(MVDTP_STATUS_SUCCESS));
    EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}), clientApp().results);
    EXPECT_EQ(MVDTP_STATUS_SUCCESS, send(Bytes(MVDTP_MAX_PAYLOAD_SIZE, 1)));
    EXPECT_TRUE(testsupport::tracedInOrder(
        traces(), {"data sending failed, exceed maximum payload, len = 2049.\n",
                   "data sending failed, not ready for notification.\n",
                   "data sending failed, tx state = 3\n"}));
}

// A packet goes out as write commands to Rx of MTU - 3 bytes, the next
// after the previous one's event; the ACK is written to Ack.
TEST_F(MvdtpcTest, ChunksAreWrittenToRxOneAtATimeAndAcksToAck)
{
    discoverAndStart();
    const Bytes payload = pattern(45);
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(payload));
    EXPECT_EQ(1u, world().written.size());
    completeAll();
    EXPECT_EQ((std::vector<size_t>{20, 20, 13}), chunkSizes(kRx));
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, payload, false, true), writtenTo(kRx));

    peerNotifies(kTx, frame(MVDTP_PKT_TYPE_DATA, 0, {0xAB}));
    EXPECT_EQ((std::vector<Bytes>{{0xAB}}), clientApp().received);
    EXPECT_EQ((Bytes{0x05, 0x00, 0x20, 0x20, 0x00, 0x8D, 0xEF, 0x02, 0xD2}), writtenTo(kAck));
}

// Notifications of Tx (the handle taken from the discovered list) feed DATA
// reassembly, those of Ack the ack channel; any other handle is ignored,
// including 0 when the list has no Tx handle.
TEST_F(MvdtpcTest, NotificationsAreRoutedByHandle)
{
    discoverAndStart();
    const Bytes wire = frame(MVDTP_PKT_TYPE_DATA, 0, {7, 7});
    for (uint16_t other : {uint16_t(0), kRx, kTxCcc, kAckCcc, uint16_t(0x0809)})
    {
        peerNotifies(other, wire);
    }
    EXPECT_TRUE(clientApp().received.empty());
    EXPECT_TRUE(world().written.empty());
    peerNotifies(kTx, wire);
    EXPECT_EQ(1u, clientApp().received.size());

    // A list without a Tx handle: nothing on handle 0 is taken for it.
    clientMsg(DM_CONN_CLOSE_IND);
    MvdtpcDiscover(1, g_hdlList);
    g_hdlList[MVDTP_TX_DATA_HDL_IDX] = 0;
    mvdtpc_start(kRx, kAck, kTimerEvt);
    peerNotifies(0, frame(MVDTP_PKT_TYPE_DATA, 0, {1}));
    peerNotifies(kTx, frame(MVDTP_PKT_TYPE_DATA, 0, {1}));
    EXPECT_EQ(1u, clientApp().received.size());
}

// The chunk size is the MTU of the open connection at start; with none open
// the start still makes the link ready and keeps the MTU it had.
TEST_F(MvdtpcTest, TheMtuIsTakenAtStartOnly)
{
    world().mtu[1] = 100;
    discoverAndStart();
    EXPECT_EQ(1u, occurrencesOf(traces(), "MTU size = 100 bytes\n"));
    world().mtu[1] = 247;
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(pattern(200)));
    completeAll();
    EXPECT_EQ((std::vector<size_t>{97, 97, 14}), chunkSizes(kRx));
    peerNotifies(kAck, ackFrame(MVDTP_STATUS_SUCCESS));

    world().openConn = DM_CONN_ID_NONE;
    mvdtpc_start(kRx, kAck, kTimerEvt);
    EXPECT_EQ(1u, occurrencesOf(traces(), "mvdtpc_start() no connection\n"));
    world().openConn = 1;
    world().written.clear();
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(pattern(200)));
    completeAll();
    EXPECT_EQ((std::vector<size_t>{97, 97, 14}), chunkSizes(kRx));
}

TEST_F(MvdtpcTest, TheAckTimerAsksForTheAckEverySecond)
{
    discoverAndStart();
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({1}));
    completeAll();
    peerNotifies(kAck, ackFrame(MVDTP_STATUS_SUCCESS));
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({2}));
    completeAll();
    world().written.clear();
    advanceMs(2000);
    EXPECT_EQ(2u, occurrencesOf(traces(), "mvdtpc tx timeout, txPktSn = 1\n"));
    Bytes twice = resendFrame(1);
    twice.insert(twice.end(), twice.begin(), twice.end());
    EXPECT_EQ(twice, writtenTo(kAck));
}

// A close resets the link: the send in flight ends, the timer stops, the
// link is not ready until the next start, serial numbers start from 0; the
// handles stay. A write's late event does not make the closed link ready.
TEST_F(MvdtpcTest, CloseResetsTheLinkButKeepsTheHandles)
{
    discoverAndStart();
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({1}));
    completeAll();
    peerNotifies(kAck, ackFrame(MVDTP_STATUS_SUCCESS));
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(pattern(60))); // serial 1, first chunk out
    clientMsg(DM_CONN_CLOSE_IND);
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, clientApp().results.back());
    completeAll(); // the chunk's event after the close
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, send({2}));
    world().written.clear();
    advanceMs(3000);
    EXPECT_TRUE(world().written.empty()) << "the ACK timer stopped";

    // The next link starts again without a new discovery of the handles.
    mvdtpc_start(kRx, kAck, kTimerEvt);
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({3}));
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, {3}, false, true), writtenTo(kRx));
    peerNotifies(kTx, frame(MVDTP_PKT_TYPE_DATA, 0, {4}));
    EXPECT_EQ((std::vector<Bytes>{{4}}), clientApp().received);
}

// Mend: a write command that fails ends the send (it would otherwise sit
// in SENDING with no timer running until the link closes), and the next
// packet takes the same serial number.
TEST_F(MvdtpcTest, AFailedWriteEndsTheSend)
{
    discoverAndStart();
    world().writeStatus = ATT_ERR_MEMORY;
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(pattern(50)));
    completeAll();
    EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_TX_NOT_READY}), clientApp().results);
    EXPECT_EQ(1u, world().written.size());
    world().writeStatus = ATT_SUCCESS;
    world().written.clear();
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({9}));
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, {9}, false, true), writtenTo(kRx));
}

// Mend: with no connection, or no Rx handle, a send has nowhere to go: it is
// refused as not ready (traced as the data sender would), and a connection
// that goes away between two chunks ends the send.
TEST_F(MvdtpcTest, ASendWithNowhereToGoIsRefusedOrEnded)
{
    discoverAndStart();
    world().openConn = DM_CONN_ID_NONE;
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, send({1}));
    EXPECT_EQ(1u, occurrencesOf(traces(), "MvdtpcSendData() no connection\n"));
    world().openConn = 1;

    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(pattern(60)));
    world().openConn = DM_CONN_ID_NONE;
    completeAll();
    EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_TX_NOT_READY}), clientApp().results);
    EXPECT_EQ(2u, occurrencesOf(traces(), "MvdtpcSendData() no connection\n"));
    EXPECT_EQ(1u, world().written.size());

    world().openConn = 1;
    mvdtpc_start(0, kAck, kTimerEvt);
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, send({1}));
    EXPECT_EQ(1u, occurrencesOf(traces(), "Invalid attRxHdl = 0x0\n"));
    // Without an Ack handle the ACKs cannot go out: traced, not written.
    world().written.clear();
    mvdtpc_start(kRx, 0, kTimerEvt);
    peerNotifies(kTx, frame(MVDTP_PKT_TYPE_DATA, 0, {1}));
    EXPECT_TRUE(world().written.empty());
    EXPECT_TRUE(testsupport::tracedInOrder(
        traces(), {"Invalid attAckHdl = 0x0\n", "MvdtpSendReply status = 7\n"}));
}

} // namespace

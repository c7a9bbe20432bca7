// MVDTP server profile: the order of its send refusals, routing of the
// client's writes by handle, the chunk size taken from the MTU at start
// only, what stop and a close reset, and the ends of sends that cannot go
// on.
#include <gtest/gtest.h>

#include "mvdtp_profile_rig.hpp"
#include "mvdtps_api.h"
#include "svc_mvdtps.h"
#include "trace_lines.hpp"

namespace
{

using namespace mvdtprig;
using testsupport::occurrencesOf;

constexpr uint8_t kTimerEvt = 160;

using MvdtpsTest = MvdtpProfileTest;

eMvdtpStatus_t send(const Bytes &payload)
{
    Bytes copy = payload;
    return MvdtpsSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, copy.data(),
                            static_cast<uint16_t>(copy.size()));
}

// The wire bytes of the notifications on one handle, in order.
Bytes notifiedOn(uint16_t handle, size_t from = 0)
{
    Bytes out;
    for (size_t i = from; i < world().notified.size(); i++)
    {
        const Sent &s = world().notified[i];
        if (s.handle == handle)
        {
            out.insert(out.end(), s.value.begin(), s.value.end());
        }
    }
    return out;
}

std::vector<size_t> chunkSizes(uint16_t handle)
{
    std::vector<size_t> sizes;
    for (const Sent &s : world().notified)
    {
        if (s.handle == handle)
        {
            sizes.push_back(s.value.size());
        }
    }
    return sizes;
}

// A packet of the server's sent out and confirmed, waiting for its ACK.
void sendAndConfirm(const Bytes &payload)
{
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(payload));
    completeAll();
}

TEST_F(MvdtpsTest, RefusalsComeInTheOrderNotReadyBusyTooLong)
{
    const Bytes tooLong(MVDTP_MAX_PAYLOAD_SIZE + 1, 0);
    // Not started: 7 whatever else is wrong.
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, send(tooLong));
    mvdtps_start(1, kTimerEvt, 1);
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({1, 2, 3}));
    // Its chunk not yet confirmed: not ready for the next notification.
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, send(tooLong));
    completeAll();
    // Waiting for its ACK: 6 before the length is looked at.
    EXPECT_EQ(MVDTP_STATUS_BUSY, send(tooLong));
    peerWrites(MVDTPS_ACK_HDL, ackFrame(MVDTP_STATUS_SUCCESS));
    ASSERT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}), serverApp().results);
    // Idle: 3 for 2049 bytes, 2048 go.
    EXPECT_EQ(MVDTP_STATUS_INVALID_PKT_LENGTH, send(tooLong));
    EXPECT_EQ(MVDTP_STATUS_SUCCESS, send(Bytes(MVDTP_MAX_PAYLOAD_SIZE, 0x33)));
    EXPECT_TRUE(testsupport::tracedInOrder(
        traces(), {"data sending failed, not ready for notification.\n",
                   "data sending failed, not ready for notification.\n",
                   "data sending failed, tx state = 5\n",
                   "data sending failed, exceed maximum payload, len = 2049.\n"}));
}

// A packet goes out as Tx notifications of MTU - 3 bytes, one at a time:
// the next only after the previous one's confirmation.
TEST_F(MvdtpsTest, ChunksAreNotifiedOnTxOneAtATime)
{
    mvdtps_start(1, kTimerEvt, 1);
    const Bytes payload = pattern(50);
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(payload));
    EXPECT_EQ(1u, world().notified.size());
    completeOne();
    EXPECT_EQ(2u, world().notified.size());
    completeAll();
    EXPECT_EQ((std::vector<size_t>{20, 20, 18}), chunkSizes(MVDTPS_TX_HDL));
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, payload, false, true), notifiedOn(MVDTPS_TX_HDL));
    for (const Sent &s : world().notified)
    {
        EXPECT_EQ(1, s.connId);
    }
}

// Writes to Rx feed DATA reassembly and are acknowledged on Ack; writes to
// Ack end the server's own send; a write to any other handle is dropped
// without a reply.
TEST_F(MvdtpsTest, WritesAreRoutedByHandle)
{
    mvdtps_start(1, kTimerEvt, 1);
    const Bytes payload = pattern(30);
    const Bytes wire = frame(MVDTP_PKT_TYPE_DATA, 0, payload, false, true);
    for (uint16_t other : {MVDTP_SVC_HDL, MVDTPS_RX_CH_HDL, MVDTPS_TX_HDL, MVDTPS_TX_CH_CCC_HDL,
                           MVDTPS_ACK_CH_CCC_HDL, MVDTPS_MAX_HDL})
    {
        peerWrites(other, wire);
    }
    EXPECT_TRUE(world().notified.empty());
    EXPECT_TRUE(serverApp().received.empty());

    peerWrites(MVDTPS_RX_HDL, Bytes(wire.begin(), wire.begin() + 20));
    peerWrites(MVDTPS_RX_HDL, Bytes(wire.begin() + 20, wire.end()));
    ASSERT_EQ(1u, serverApp().received.size());
    EXPECT_EQ(payload, serverApp().received[0]);
    // The ACK, as the Ack characteristic carries it.
    ASSERT_EQ(1u, world().notified.size());
    EXPECT_EQ(MVDTPS_ACK_HDL, world().notified[0].handle);
    EXPECT_EQ((Bytes{0x05, 0x00, 0x20, 0x20, 0x00, 0x8D, 0xEF, 0x02, 0xD2}),
              world().notified[0].value);

    sendAndConfirm({9, 9});
    peerWrites(MVDTPS_RX_HDL, ackFrame(MVDTP_STATUS_SUCCESS)); // not the ack channel
    EXPECT_TRUE(serverApp().results.empty());
    peerWrites(MVDTPS_ACK_HDL, ackFrame(MVDTP_STATUS_SUCCESS));
    EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}), serverApp().results);
}

// The chunk size is the MTU read at start: a later exchange changes nothing
// until the client turns Tx notifications on again.
TEST_F(MvdtpsTest, TheMtuIsTakenAtStartOnly)
{
    mvdtps_start(1, kTimerEvt, 1);
    EXPECT_EQ(1u, occurrencesOf(traces(), "MTU size = 23 bytes\n"));
    world().mtu[1] = 247;
    sendAndConfirm(pattern(100));
    EXPECT_EQ((std::vector<size_t>{20, 20, 20, 20, 20, 8}), chunkSizes(MVDTPS_TX_HDL));
    peerWrites(MVDTPS_ACK_HDL, ackFrame(MVDTP_STATUS_SUCCESS));

    mvdtps_stop(1);
    mvdtps_start(1, kTimerEvt, 1);
    EXPECT_EQ(1u, occurrencesOf(traces(), "MTU size = 247 bytes\n"));
    world().notified.clear();
    sendAndConfirm(pattern(300));
    EXPECT_EQ((std::vector<size_t>{244, 64}), chunkSizes(MVDTPS_TX_HDL));
}

// No ACK: a resend request on Ack every second, with the serial number of
// the packet in flight, until the ACK comes.
TEST_F(MvdtpsTest, TheAckTimerAsksForTheAckEverySecond)
{
    mvdtps_start(1, kTimerEvt, 1);
    sendAndConfirm({1});
    world().notified.clear();
    advanceMs(999);
    EXPECT_TRUE(world().notified.empty());
    advanceMs(2001);
    EXPECT_EQ(3u, occurrencesOf(traces(), "mvdtps tx timeout, txPktSn = 0\n"));
    ASSERT_EQ(3u, world().notified.size());
    for (const Sent &s : world().notified)
    {
        EXPECT_EQ(MVDTPS_ACK_HDL, s.handle);
        EXPECT_EQ(resendFrame(0), s.value);
    }
    peerWrites(MVDTPS_ACK_HDL, ackFrame(MVDTP_STATUS_SUCCESS));
    advanceMs(5000);
    EXPECT_EQ(3u, world().notified.size());
}

// Stop mid-packet: the send ends (TX_NOT_READY, timer stopped), sends are
// refused as not ready, and after a new start the next packet takes the
// next serial number: the ended one's chunk had been handed over and may
// have been delivered, and the client, which filters repeats, would take a
// packet with the same serial number for it.
TEST_F(MvdtpsTest, StopEndsTheSendInFlightAndRefusesSendsUntilStarted)
{
    mvdtps_start(1, kTimerEvt, 1);
    sendAndConfirm({1});
    peerWrites(MVDTPS_ACK_HDL, ackFrame(MVDTP_STATUS_SUCCESS)); // serial 0 done
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({2}));                 // serial 1 in flight
    mvdtps_stop(1);
    EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS, MVDTP_STATUS_TX_NOT_READY}),
              serverApp().results);
    completeAll(); // the chunk's late confirmation changes nothing
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, send({3}));
    world().notified.clear();
    advanceMs(3000);
    EXPECT_TRUE(world().notified.empty()) << "no ACK timer after stop";

    mvdtps_start(1, kTimerEvt, 1);
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({4}));
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 2, {4}, false, true), world().notified.at(0).value);
}

// A close resets the link whatever it was doing: the send in flight ends,
// the ACK timer stops, serial numbers start from 0, a half-received packet
// is dropped, and sends answer BUSY until the next start. The close of an
// id that names no entry (0, 9) touches none.
TEST_F(MvdtpsTest, CloseResetsTheLinkAndSerialNumbersStartFromZero)
{
    mvdtps_start(1, kTimerEvt, 1);
    for (uint8_t i = 0; i < 3; i++)
    {
        sendAndConfirm({i});
        peerWrites(MVDTPS_ACK_HDL, ackFrame(MVDTP_STATUS_SUCCESS));
    }
    sendAndConfirm({7}); // serial 3 waits for its ACK
    const Bytes half = frame(MVDTP_PKT_TYPE_DATA, 5, pattern(30));
    peerWrites(MVDTPS_RX_HDL, Bytes(half.begin(), half.begin() + 20));

    for (uint16_t badId : {0, 9, 0xFFFF})
    {
        serverMsg(DM_CONN_CLOSE_IND, badId);
    }
    serverMsg(DM_CONN_CLOSE_IND, 1);
    EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, serverApp().results.back());
    world().notified.clear();
    advanceMs(3000);
    EXPECT_TRUE(world().notified.empty()) << "the ACK timer stopped";
    EXPECT_EQ(MVDTP_STATUS_BUSY, send({1}));
    // The rest of the half packet arrives on the next link as a packet of
    // its own and fails; nothing is delivered.
    mvdtps_start(1, kTimerEvt, 1);
    peerWrites(MVDTPS_RX_HDL, Bytes(half.begin() + 20, half.end()));
    EXPECT_TRUE(serverApp().received.empty());
    world().notified.clear();
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send({8}));
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, {8}, false, true), world().notified.at(0).value);
}

// Mend: a Tx notification that fails ends the send (the packet would
// otherwise sit in SENDING with no timer running for ever), and the next
// packet takes the same serial number. A failed Ack notification is only
// traced.
TEST_F(MvdtpsTest, AFailedTxNotificationEndsTheSend)
{
    mvdtps_start(1, kTimerEvt, 1);
    world().ntfStatus = ATT_ERR_MEMORY;
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(pattern(50)));
    completeAll();
    EXPECT_EQ(1u, occurrencesOf(traces(), "cnf status = 112, hdl = 0x804\n"));
    EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_TX_NOT_READY}), serverApp().results);
    EXPECT_EQ(1u, world().notified.size());

    world().ntfStatus = ATT_SUCCESS;
    world().notified.clear();
    sendAndConfirm({1});
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, {1}, false, true), notifiedOn(MVDTPS_TX_HDL));

    // An ACK notification that fails: traced, the send waits on.
    world().ntfStatus = ATT_ERR_MEMORY;
    peerWrites(MVDTPS_RX_HDL, frame(MVDTP_PKT_TYPE_DATA, 0, {5}));
    completeAll();
    EXPECT_EQ(1u, occurrencesOf(traces(), "cnf status = 112, hdl = 0x807\n"));
    EXPECT_EQ(1u, serverApp().results.size());
    EXPECT_EQ(MVDTP_STATUS_BUSY, send({2}));
}

// Mend: before the client has started the link, the ACK of a DATA packet it
// wrote has no connection to go to; the ack sender says so (7) instead of
// SUCCESS, and the packet layer traces it.
TEST_F(MvdtpsTest, AnAckWithoutAStartedConnectionIsNotReady)
{
    const Bytes payload = {0x10, 0x20};
    peerWrites(MVDTPS_RX_HDL, frame(MVDTP_PKT_TYPE_DATA, 0, payload));
    EXPECT_EQ((std::vector<Bytes>{payload}), serverApp().received);
    EXPECT_TRUE(world().notified.empty());
    EXPECT_EQ(1u, occurrencesOf(traces(), "MvdtpSendReply status = 7\n"));
}

// Mend: ids outside 1..8 name no entry: a start with one starts nothing.
TEST_F(MvdtpsTest, StartAndStopWithIdsOutsideTheTableChangeNothing)
{
    for (dmConnId_t id : {0, 9, 255})
    {
        mvdtps_start(id, kTimerEvt, 1);
        EXPECT_EQ(MVDTP_STATUS_TX_NOT_READY, send({1})) << int(id);
    }
    mvdtps_start(1, kTimerEvt, 1);
    mvdtps_stop(0);
    mvdtps_stop(9);
    // The stops of unknown ids still stop sending (readiness is the
    // profile's, not the entry's), but connection 1 keeps its entry: an ACK
    // still reaches it.
    peerWrites(MVDTPS_RX_HDL, frame(MVDTP_PKT_TYPE_DATA, 0, {1}));
    ASSERT_EQ(1u, world().notified.size());
    EXPECT_EQ(1, world().notified[0].connId);
}

TEST_F(MvdtpsTest, ConnectionOpenAndUpdateAreTraced)
{
    dmEvt_t open{};
    open.hdr.event = DM_CONN_OPEN_IND;
    open.hdr.param = 1;
    open.connOpen.handle = 0x40;
    open.connOpen.role = 1;
    const uint8_t addr[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    std::copy(addr, addr + 6, open.connOpen.peerAddr);
    open.connOpen.connInterval = 0x28;
    open.connOpen.connLatency = 0;
    open.connOpen.supTimeout = 0x258;
    mvdtps_proc_msg(&open.hdr);
    dmEvt_t update{};
    update.hdr.event = DM_CONN_UPDATE_IND;
    update.connUpdate.status = 0;
    update.connUpdate.handle = 0x40;
    update.connUpdate.connInterval = 0x10;
    update.connUpdate.connLatency = 0;
    update.connUpdate.supTimeout = 0x258;
    mvdtps_proc_msg(&update.hdr);
    EXPECT_EQ(traceLines(), (std::vector<std::string>{"connection opened",
                                                      "",
                                                      "handle = 0x40",
                                                      "",
                                                      "role = 0x1",
                                                      "",
                                                      "addrMSB = 112233",
                                                      "",
                                                      "addrLSB = 445566",
                                                      "",
                                                      "connInterval = 0x28",
                                                      "",
                                                      "connLatency = 0x0",
                                                      "",
                                                      "supTimeout = 0x258",
                                                      "",
                                                      "connection update status = 0x0",
                                                      "handle = 0x40",
                                                      "connInterval = 0x10",
                                                      "connLatency = 0x0",
                                                      "supTimeout = 0x258"}));
}

} // namespace

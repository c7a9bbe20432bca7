// xfer_server_demo and xfer_client_demo as a user runs them: two runner
// processes on one medium in lockstep virtual time, the client driven from
// its UART menu (scenarios/*.scenario). Both traces, the client's UART
// output and both HCI logs are read back; the MVDTP traffic is decoded from
// the ATT values in the logs, so that "every payload once, in order,
// intact" is checked on what crossed the HCI, not on what the images say.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stack_log_check.hpp"
#include "test_bytes.hpp"
#include "trace_lines.hpp"
#include "xfer_world.hpp"

namespace
{

using namespace xfere2e;
using testsupport::occurrencesOf;
using testsupport::tracedInOrder;

// The server's handles and the ATT opcodes that carry MVDTP.
constexpr uint16_t kRx = 0x0802, kTx = 0x0804, kTxCcc = 0x0805, kAck = 0x0807, kAckCcc = 0x0808;
constexpr uint8_t kWriteReq = 0x12, kWriteCmd = 0x52, kNotify = 0x1B;
constexpr size_t kClientTestLen = 236;
// The server's test packets at the default MTU of 23: 23 - 11 bytes.
constexpr size_t kServerTestLen = 12;

// The client's test packets: 236 zero bytes but byte 1, a counter from 0.
// The server's: its first four bytes a 32-bit counter from 0, the rest zero.
// Returns the counters of the packets in order; a packet of another shape
// gives -1.
std::vector<long> clientCounters(const std::vector<MvdtpPacket> &pkts)
{
    std::vector<long> c;
    for (const MvdtpPacket &p : pkts)
    {
        if (p.payload.size() == 4)
        {
            continue; // the client's test control (01 00 00 00, 02 00 00 00)
        }
        Bytes expected(kClientTestLen, 0);
        if (p.payload.size() == kClientTestLen)
        {
            expected[1] = p.payload[1];
        }
        c.push_back(p.crcOk && p.type == 1 && p.payload == expected ? p.payload[1] : -1);
    }
    return c;
}

std::vector<long> serverCounters(const std::vector<MvdtpPacket> &pkts)
{
    std::vector<long> c;
    for (const MvdtpPacket &p : pkts)
    {
        Bytes expected(kServerTestLen, 0);
        long n = -1;
        if (p.payload.size() == kServerTestLen)
        {
            std::copy(p.payload.begin(), p.payload.begin() + 4, expected.begin());
            n = long{testsupport::get32(p.payload, 0)};
        }
        c.push_back(p.crcOk && p.type == 1 && p.payload == expected ? n : -1);
    }
    return c;
}

std::vector<long> upTo(long n, long modulo)
{
    std::vector<long> v;
    for (long i = 0; i < n; i++)
    {
        v.push_back(i % modulo);
    }
    return v;
}

long sum(const std::vector<long> &v)
{
    long s = 0;
    for (long x : v)
    {
        s += x;
    }
    return s;
}

// What both sides received, decoded from their logs.
struct Traffic
{
    std::vector<AttPdu> client, server;
    std::vector<MvdtpPacket> toServer, toClient;
    std::vector<long> fromClient, fromServer; // the test counters
};

Traffic traffic(const World &w)
{
    Traffic t;
    t.client = attPdus(w.clientLog);
    t.server = attPdus(w.serverLog);
    t.toServer = mvdtpReceived(t.server, kWriteCmd, kRx, kWriteCmd, kAck);
    t.toClient = mvdtpReceived(t.client, kNotify, kTx, kNotify, kAck);
    t.fromClient = clientCounters(t.toServer);
    t.fromServer = serverCounters(t.toClient);
    return t;
}

// Every test packet arrived intact, in order, once; each got its ACK, and
// the receiving application counted every byte (its throughput lines add
// up to the bytes delivered).
void expectExactlyOnce(const World &w, const Traffic &t)
{
    ASSERT_FALSE(t.fromClient.empty());
    ASSERT_FALSE(t.fromServer.empty());
    EXPECT_EQ(upTo(long(t.fromClient.size()), 256), t.fromClient);
    EXPECT_EQ(upTo(long(t.fromServer.size()), 1L << 32), t.fromServer);
    size_t toServerBytes = 0, toClientBytes = 0;
    for (const MvdtpPacket &p : t.toServer)
    {
        toServerBytes += p.payload.size();
    }
    for (const MvdtpPacket &p : t.toClient)
    {
        toClientBytes += p.payload.size();
    }
    EXPECT_EQ(long(toServerBytes), sum(throughputLines(w.serverTrace)));
    EXPECT_EQ(long(toClientBytes), sum(throughputLines(w.clientTrace)));
    const std::vector<uint8_t> serverAcks = mvdtpAcksSent(t.server, kNotify, kAck);
    const std::vector<uint8_t> clientAcks = mvdtpAcksSent(t.client, kWriteCmd, kAck);
    // One ACK SUCCESS for each, and one more for each resend request that
    // asked for a packet the receiver had already (its ACK was lost).
    EXPECT_LE(t.toServer.size(), size_t(std::count(serverAcks.begin(), serverAcks.end(), 0)));
    EXPECT_LE(t.toClient.size(), size_t(std::count(clientAcks.begin(), clientAcks.end(), 0)));
}

std::string scenario(const std::string &name)
{
    return std::string(SCENARIO_DIR) + "/" + name;
}

std::string both(const World &w)
{
    return "client:\n" + w.clientTrace + "\nclient notes:\n" + w.clientNotes + "\nserver:\n" +
           w.serverTrace + "\nserver notes:\n" + w.serverNotes + "\nUART:\n" + w.uart;
}

// Scan, results, connect, discovery and the four MVDTP actions from the menu.
TEST(XferLockstep, TheMenuConnectsAndRunsTheFourMvdtpActions)
{
    const World w = runWorld({"xfer-menu", scenario("menu_actions.client.scenario"), "", 0, 17});
    ASSERT_TRUE(w.ok) << w.error << both(w);
    EXPECT_EQ(0u, occurrencesOf(w.clientNotes, "never typed")) << both(w);

    // The client: its menu and its traces, in order.
    EXPECT_TRUE(tracedInOrder(
        w.uart,
        {"--------------------BLE main menu--------------------\r\n", "4. Create Connection\r\n",
         "scan start\r\n", "scan stop\r\n", "choose an idx from scan results to connect:\r\n",
         "0 : 0 010000000000 \r\n", " Connection opened\r\n", "1. Send test data continuously\r\n",
         "send data to server\r\n", "send data to server stop\r\n", "request server to send\r\n",
         "request server to stop\r\n"}))
        << both(w);
    EXPECT_TRUE(tracedInOrder(
        w.clientTrace,
        {"FreeRTOS MVDTP Example\n", "MvdtpcHandlerInit\n", ">>> Reset complete <<<\n",
         "BleMenuRx data = 1\n", ">>> Scanning started <<<\n", ">>> Scanning stopped <<<\n",
         "BleMenuRx data = 0\n", ">>> Connection opened <<<\n", "MTU size = 23 bytes\n",
         "BleMenuRx data = 1\n", "mvdtpDtpTransCback status = 0\n", "BleMenuRx data = 2\n",
         "BleMenuRx data = 3\n", "BleMenuRx data = 4\n", "throughput : 0 Bytes/s\n"}))
        << both(w);
    // The server.
    EXPECT_TRUE(tracedInOrder(
        w.serverTrace,
        {"FreeRTOS MVDTP Example\n", "MvdtpHandlerInit\n", ">>> Advertising started <<<\n",
         "connection opened\n", "connInterval = 0x28\n", ">>> Connection opened <<<\n",
         "DM_CONN_DATA_LEN_CHANGE_IND, Tx=251, Rx=251\n",
         "ccc state ind value:1 handle:2053 idx:1\n", "MTU size = 23 bytes\n", "type = 1, sn = 0\n",
         "send test data\n", "send test data stop\n", "throughput : 0 Bytes/s\n"}))
        << both(w);
    EXPECT_EQ(0u, occurrencesOf(w.clientTrace, "failed")) << both(w);
    EXPECT_EQ(0u, occurrencesOf(w.serverTrace, "failed")) << both(w);

    // The client turned both notifications on with Write Requests; the
    // server acknowledged each packet with ACK SUCCESS on Ack (the first
    // naming serial number 0 under header bit 5).
    const Traffic t = traffic(w);
    EXPECT_EQ(1, std::count_if(t.client.begin(), t.client.end(),
                               [](const AttPdu &p) {
                                   return p.fromHost && isAtt(p, kWriteReq, kTxCcc, {0x01, 0x00});
                               }));
    EXPECT_EQ(1, std::count_if(t.client.begin(), t.client.end(),
                               [](const AttPdu &p) {
                                   return p.fromHost && isAtt(p, kWriteReq, kAckCcc, {0x01, 0x00});
                               }));
    EXPECT_LT(0, std::count_if(t.server.begin(), t.server.end(),
                               [](const AttPdu &p)
                               {
                                   return p.fromHost && isAtt(p, kNotify, kAck,
                                                              {0x05, 0x00, 0x20, 0x20, 0x00, 0x8D,
                                                               0xEF, 0x02, 0xD2});
                               }));
    expectExactlyOnce(w, t);
    // The throughput line goes on at 0 once the transfers ended: at least
    // the last two seconds of each side.
    for (const std::string &trace : {w.clientTrace, w.serverTrace})
    {
        const std::vector<long> tp = throughputLines(trace);
        ASSERT_GE(tp.size(), 2u);
        EXPECT_EQ(0, tp[tp.size() - 1]);
        EXPECT_EQ(0, tp[tp.size() - 2]);
    }
    stacke2e::expectLogDecodes(w.clientLog);
    stacke2e::expectLogDecodes(w.serverLog);
    removeWorld(w);
}

// A lossy medium (one frame in ten lost): the link layer's retransmissions
// hide the losses; everything arrives once, in order, and no ACK timer runs
// out.
TEST(XferLockstep, ALossyMediumChangesNothingOfWhatArrives)
{
    const World w = runWorld({"xfer-loss", scenario("menu_actions.client.scenario"), "", 0.1, 17});
    ASSERT_TRUE(w.ok) << w.error << both(w);
    EXPECT_EQ(0u, occurrencesOf(w.clientNotes, "never typed")) << both(w);
    expectExactlyOnce(w, traffic(w));
    EXPECT_EQ(0u, occurrencesOf(w.clientTrace, "tx timeout")) << both(w);
    EXPECT_EQ(0u, occurrencesOf(w.serverTrace, "tx timeout")) << both(w);
    removeWorld(w);
}

// Single ACL packets lost in either controller: a lost ACK runs out the
// sender's ACK timer, which asks for it again and gets it; a lost chunk
// fails the receiver's CRC check and the packet comes again. Every payload
// still arrives once, in order.
TEST(XferLockstep, SingleLostAclPacketsAreRecoveredExactlyOnce)
{
    const World w = runWorld({"xfer-drops", scenario("drops.client.scenario"),
                              scenario("drops.server.scenario"), 0, 17});
    ASSERT_TRUE(w.ok) << w.error << both(w);
    EXPECT_EQ(2u, occurrencesOf(w.clientNotes, "ACL packet(s)")) << both(w);
    EXPECT_EQ(2u, occurrencesOf(w.serverNotes, "ACL packet(s)")) << both(w);
    EXPECT_LE(1u, occurrencesOf(w.clientTrace, "mvdtpc tx timeout, txPktSn = ")) << both(w);
    EXPECT_LE(1u, occurrencesOf(w.serverTrace, "mvdtps tx timeout, txPktSn = ")) << both(w);
    const Traffic t = traffic(w);
    expectExactlyOnce(w, t);
    // The lost chunks: each receiver asked for the packet again, after its
    // CRC check failed or on the sender's resend request.
    const auto askedAgain = [](const std::vector<uint8_t> &acks)
    {
        return std::count_if(acks.begin(), acks.end(),
                             [](uint8_t s)
                             { return s == 1 /* CRC error */ || s == 8 /* resend reply */; });
    };
    EXPECT_LE(1, askedAgain(mvdtpAcksSent(t.server, kNotify, kAck))) << both(w);
    EXPECT_LE(1, askedAgain(mvdtpAcksSent(t.client, kWriteCmd, kAck))) << both(w);
    removeWorld(w);
}

// The server's radio falls silent while the client sends: both sides see
// the link time out and reset (the client's send in flight ends); after the
// user connects again from the menu, the next transfer starts at serial 0.
TEST(XferLockstep, ALinkLostMidPacketResetsBothSidesAndTheNextLinkStartsAtSerialZero)
{
    const World w = runWorld({"xfer-link-lost", scenario("link_lost.client.scenario"),
                              scenario("link_lost.server.scenario"), 0, 25});
    ASSERT_TRUE(w.ok) << w.error << both(w);
    EXPECT_EQ(0u, occurrencesOf(w.clientNotes, "never typed")) << both(w);
    EXPECT_TRUE(tracedInOrder(w.clientTrace,
                              {">>> Connection opened <<<\n", "mvdtpDtpTransCback status = 0\n",
                               "mvdtpDtpTransCback status = 7\n", ">>> Connection closed <<<\n",
                               ">>> Connection opened <<<\n", "MTU size = 23 bytes\n",
                               "mvdtpDtpTransCback status = 0\n"}))
        << both(w);
    EXPECT_TRUE(
        tracedInOrder(w.serverTrace, {"type = 1, sn = 1\n", "DM_CONN_CLOSE_IND, reason = 0x8\n",
                                      ">>> Connection opened <<<\n", "type = 1, sn = 0\n"}))
        << both(w);
    // What the server received: the first link's packets from serial 0,
    // then the second link's from 0 again; no payload twice, none out of
    // order (the packet the loss cut short never arrived whole).
    const Traffic t = traffic(w);
    std::vector<uint8_t> serials;
    for (const MvdtpPacket &p : t.toServer)
    {
        EXPECT_TRUE(p.crcOk);
        serials.push_back(p.sn);
    }
    const auto restart = std::find(serials.begin() + 1, serials.end(), 0);
    ASSERT_NE(restart, serials.end()) << "no packet at serial 0 on the second link";
    EXPECT_GT(restart - serials.begin(), 2);
    for (size_t i = 1; i < t.fromClient.size(); i++)
    {
        EXPECT_GT(t.fromClient[i], t.fromClient[i - 1]) << i;
    }
    removeWorld(w);
}

} // namespace

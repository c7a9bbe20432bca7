// The server and client profiles joined through the stand-ins, as the two
// images are over the air: the server's notifications reach the client, the
// client's write commands reach the server. Packets of every size cross
// both ways, in order and exactly once; a lost chunk is recovered through
// the ACK timer of the side that sent it.
#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "mvdtp_profile_rig.hpp"
#include "mvdtpc_api.h"
#include "mvdtps_api.h"
#include "svc_mvdtps.h"
#include "trace_lines.hpp"

namespace
{

using namespace mvdtprig;
using testsupport::occurrencesOf;

using MvdtpPairTest = MvdtpProfileTest;

uint16_t g_hdlList[MVDTP_HDL_LIST_LEN];

// Carries everything sent so far across, and the completions, until the
// link is quiet. `lose` sees each value and returns true to drop it.
struct Air
{
    size_t notified = 0, written = 0;
    std::function<bool(bool toClient, const Bytes &)> lose;

    void run()
    {
        for (bool moved = true; moved;)
        {
            moved = completeAll() != 0;
            while (notified < world().notified.size())
            {
                const Sent s = world().notified[notified++];
                moved = true;
                if (!(lose && lose(true, s.value)))
                {
                    peerNotifies(s.handle, s.value);
                }
            }
            while (written < world().written.size())
            {
                const Sent s = world().written[written++];
                moved = true;
                if (!(lose && lose(false, s.value)))
                {
                    peerWrites(s.handle, s.value);
                }
            }
        }
    }
};

void startBoth(uint16_t mtu)
{
    world().mtu[1] = mtu;
    mvdtps_start(1, 160, 1);
    MvdtpcDiscover(1, g_hdlList);
    const uint16_t found[MVDTP_HDL_LIST_LEN] = {MVDTPS_RX_HDL, MVDTPS_TX_HDL, MVDTPS_TX_CH_CCC_HDL,
                                                MVDTPS_ACK_HDL, MVDTPS_ACK_CH_CCC_HDL};
    std::copy(found, found + MVDTP_HDL_LIST_LEN, g_hdlList);
    mvdtpc_start(MVDTPS_RX_HDL, MVDTPS_ACK_HDL, 160);
}

TEST_F(MvdtpPairTest, PacketsCrossBothWaysInOrderExactlyOnce)
{
    for (uint16_t mtu : {23, 247})
    {
        SCOPED_TRACE(mtu);
        SetUp();
        startBoth(mtu);
        Air air;
        std::vector<Bytes> toServer, toClient;
        // 20 packets each way: serial numbers wrap; sizes 0 to 2048.
        for (uint8_t i = 0; i < 20; i++)
        {
            const size_t n = (i * 331u) % (MVDTP_MAX_PAYLOAD_SIZE + 1);
            toServer.push_back(pattern(n, i));
            toClient.push_back(pattern(MVDTP_MAX_PAYLOAD_SIZE - n, uint8_t(i + 100)));
            Bytes a = toServer.back(), b = toClient.back();
            ASSERT_EQ(MVDTP_STATUS_SUCCESS, MvdtpcSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE,
                                                             a.data(), uint16_t(a.size())));
            ASSERT_EQ(MVDTP_STATUS_SUCCESS, MvdtpsSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE,
                                                             b.data(), uint16_t(b.size())));
            air.run();
        }
        EXPECT_EQ(toServer, serverApp().received);
        EXPECT_EQ(toClient, clientApp().received);
        EXPECT_EQ(std::vector<eMvdtpStatus_t>(20, MVDTP_STATUS_SUCCESS), serverApp().results);
        EXPECT_EQ(std::vector<eMvdtpStatus_t>(20, MVDTP_STATUS_SUCCESS), clientApp().results);
        TearDown();
    }
}

// One chunk of a packet lost on the way: the receiver's CRC check fails
// (or the packet never completes), and the sender, finding no ACK, asks for
// it after a second; the whole packet comes again and is delivered once.
TEST_F(MvdtpPairTest, ALostChunkIsRecoveredByTheAckTimer)
{
    for (bool fromClient : {true, false})
    {
        SCOPED_TRACE(fromClient);
        SetUp();
        startBoth(23);
        Air air;
        int dataChunks = 0;
        air.lose = [&](bool toClient, const Bytes &)
        {
            // The fifth chunk the sender puts on the data channel.
            const bool data = toClient ? world().notified[air.notified - 1].handle == MVDTPS_TX_HDL
                                       : world().written[air.written - 1].handle == MVDTPS_RX_HDL;
            return data && toClient != fromClient && ++dataChunks == 5;
        };
        Bytes p = pattern(300, 7);
        const eMvdtpStatus_t r =
            fromClient ? MvdtpcSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, p.data(), 300)
                       : MvdtpsSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, p.data(), 300);
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, r);
        air.run();
        App &receiver = fromClient ? serverApp() : clientApp();
        App &sender = fromClient ? clientApp() : serverApp();
        EXPECT_TRUE(receiver.received.empty());
        EXPECT_TRUE(sender.results.empty());
        // The time-out and its resend request; the answer restarts the
        // packet.
        while (sender.results.empty() && nowMs() < 10000)
        {
            advanceMs(100);
            air.run();
        }
        EXPECT_EQ((std::vector<Bytes>{p}), receiver.received);
        EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}), sender.results);
        EXPECT_EQ(1u, occurrencesOf(traces(), fromClient ? "mvdtpc tx timeout, txPktSn = 0\n"
                                                         : "mvdtps tx timeout, txPktSn = 0\n"));
        TearDown();
    }
}

// Mend: the server's packet is delivered but its ACK lost, and the client
// turns Tx notifications off and on again before the ACK timer asks for it.
// The send ends (TX_NOT_READY); had the next packet kept the serial number,
// the client, which filters repeats, would have taken it for the delivered
// one and acknowledged it unseen. It takes the next serial number and
// arrives.
TEST_F(MvdtpPairTest, ASendEndedAfterItsPacketLeftDoesNotCostTheNext)
{
    startBoth(23);
    Air air;
    Bytes a = {1}, b = {2}, c = {3};
    ASSERT_EQ(MVDTP_STATUS_SUCCESS,
              MvdtpsSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, a.data(), 1));
    air.run();
    bool loseAck = true;
    air.lose = [&](bool toClient, const Bytes &)
    { return !toClient && std::exchange(loseAck, false); };
    ASSERT_EQ(MVDTP_STATUS_SUCCESS,
              MvdtpsSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, b.data(), 1));
    air.run();
    EXPECT_EQ((std::vector<Bytes>{a, b}), clientApp().received);

    mvdtps_stop(1);
    mvdtps_start(1, 160, 1);
    EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS, MVDTP_STATUS_TX_NOT_READY}),
              serverApp().results);
    ASSERT_EQ(MVDTP_STATUS_SUCCESS,
              MvdtpsSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, c.data(), 1));
    air.run();
    EXPECT_EQ((std::vector<Bytes>{a, b, c}), clientApp().received);
    EXPECT_EQ(MVDTP_STATUS_SUCCESS, serverApp().results.back());
}

} // namespace

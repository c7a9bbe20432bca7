// The DTM peer against another on one medium: what one sends the other
// counts, only while both tests run and on the same channel.
#include <gtest/gtest.h>

#include "sim/peers/dtm_peer.hpp"

namespace
{

using sim::peers::DtmPeer;
constexpr sim::Time kMs = sim::kNsPerMs;

class DtmPeerTest : public ::testing::Test
{
  protected:
    void runFor(sim::Time t) { clock.advanceTo(clock.now() + t); }

    sim::Clock clock;
    sim::radio::Medium medium{clock};
    DtmPeer sender{medium, {0, 0, 0}};
    DtmPeer receiver{medium, {1, 0, 0}};
};

TEST_F(DtmPeerTest, TheReceiverCountsWhatTheSenderSentOnItsChannel)
{
    struct Case
    {
        uint8_t txChannel, rxChannel, length, payload;
        bool heard;
    };
    const Case cases[] = {
        {0, 0, 37, 0, true},
        {39, 39, 255, 7, true},
        {19, 20, 37, 2, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(int(c.txChannel));
        receiver.receive(c.rxChannel);
        runFor(kMs);
        const uint64_t sentBefore = sender.packetsSent();
        sender.transmit(c.txChannel, c.length, c.payload);
        runFor(300 * kMs);
        sender.endTest();
        runFor(10 * kMs);
        const uint64_t sent = sender.packetsSent() - sentBefore;
        // After the sender stopped, nothing more arrives.
        runFor(100 * kMs);
        receiver.endTest();
        runFor(kMs);
        ASSERT_FALSE(receiver.results().empty());
        const DtmPeer::Result &r = receiver.results().back();
        EXPECT_EQ(0, r.status);
        EXPECT_EQ(DtmPeer::Mode::Receiving, r.mode);
        EXPECT_EQ(c.rxChannel, r.channel);
        EXPECT_GT(sent, 50u);
        EXPECT_EQ(c.heard ? sent : 0u, r.packets);
        EXPECT_EQ(DtmPeer::Mode::Idle, receiver.mode());
        EXPECT_EQ(0u, sender.results().back().packets) << "a transmitter counts nothing";
    }
}

TEST_F(DtmPeerTest, ARefusedTestLeavesThePeerIdle)
{
    receiver.controller().refuseCommand(0x201D, 0x0C);
    receiver.receive(0);
    runFor(kMs);
    EXPECT_EQ(0x0C, receiver.lastStatus());
    EXPECT_EQ(DtmPeer::Mode::Idle, receiver.mode());
    // LE Test End without a test is refused and reported as such.
    receiver.endTest();
    runFor(kMs);
    ASSERT_EQ(1u, receiver.results().size());
    EXPECT_EQ(0x0C, receiver.results()[0].status);
}

} // namespace

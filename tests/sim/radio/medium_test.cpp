// The radio medium: airtime, reach by distance, collisions and injected loss.
#include <gtest/gtest.h>

#include <vector>

#include "sim/radio/medium.hpp"

using namespace sim;
using namespace sim::radio;

namespace
{

// Test radio node that records every frame the medium delivers to it, with the clock's time at
// delivery and the RSSI given; clock must point at a live Clock before any frame arrives.
struct Listener : RadioNode
{
    struct Rx
    {
        Time at;
        AirFrame f;
        int8_t rssi;
    };
    std::vector<Rx> got;
    Clock *clock = nullptr;
    void airReceive(const AirFrame &f, int8_t rssi) override
    {
        got.push_back({clock->now(), f, rssi});
    }
    // Reports no pending air activity of its own, so only the sender's frames move the medium.
    Time nextAirActivity() const override { return kNever; }
};

struct SimMedium : ::testing::Test
{
    Clock clock;
    Medium medium{clock};
    Listener a, b, c;
    uint32_t ia = 0, ib = 0, ic = 0;
    // Three listeners on one line: b is 1 m from a and c is 10 m from a, so a's frames reach both
    // at different strengths; attach returns the index that transmit and setPosition take.
    void SetUp() override
    {
        a.clock = b.clock = c.clock = &clock;
        ia = medium.attach(a, {0, 0, 0});
        ib = medium.attach(b, {1, 0, 0});
        ic = medium.attach(c, {10, 0, 0});
    }
    AirFrame frame(uint8_t ch, std::size_t len, int8_t power = 0)
    {
        AirFrame f;
        f.rfChannel = ch;
        f.accessAddress = kAdvAccessAddress;
        f.pdu.assign(len, 0x5A);
        f.txPowerDbm = power;
        return f;
    }
};

TEST_F(SimMedium, FramesArriveAtTheirEndWithAirtimeAt1Mbps)
{
    struct Case
    {
        std::size_t pdu;
        Time us;
    };
    // Expected airtime is (PDU + 8) bytes at 8 µs a byte, the 8 being preamble, access address and
    // CRC: 2 bytes give 10 × 8 = 80 µs, 39 give 376 µs, 257 give 2120 µs.
    for (Case k : {Case{2, 80}, Case{39, 376}, Case{257, 2120}})
    {
        b.got.clear();
        Time t0 = clock.now();
        medium.transmit(ia, frame(12, k.pdu));
        clock.advanceTo(t0 + 10 * kNsPerMs);
        ASSERT_EQ(b.got.size(), 1u);
        EXPECT_EQ(b.got[0].at - t0, k.us * kNsPerUs);
        EXPECT_EQ(b.got[0].f.start, t0);
        EXPECT_EQ(b.got[0].f.end, t0 + k.us * kNsPerUs);
        EXPECT_EQ(b.got[0].f.sender, ia);
    }
    EXPECT_TRUE(a.got.empty()); // a sender does not hear itself
}

TEST_F(SimMedium, RssiFallsWithDistanceAndPowerAndSensitivityCutsOff)
{
    medium.transmit(ia, frame(0, 10, 0));
    clock.advanceTo(kNsPerMs);
    ASSERT_EQ(b.got.size(), 1u);
    ASSERT_EQ(c.got.size(), 1u);
    // At 0 dBm the expected values fall 20 dB per tenfold distance from −40 at 1 m, giving −60 at
    // 10 m; sending 20 dB weaker lowers both by 20.
    EXPECT_EQ(b.got[0].rssi, -40);
    EXPECT_EQ(c.got[0].rssi, -60);
    medium.transmit(ia, frame(0, 10, -20));
    clock.advanceTo(2 * kNsPerMs);
    EXPECT_EQ(b.got.back().rssi, -60);
    EXPECT_EQ(c.got.back().rssi, -80);
    medium.setSensitivityDbm(-70);
    medium.transmit(ia, frame(0, 10, -20));
    clock.advanceTo(3 * kNsPerMs);
    // With sensitivity at −70, b at −60 still hears the third frame and c at −80 does not.
    EXPECT_EQ(b.got.size(), 3u);
    EXPECT_EQ(c.got.size(), 2u);
    medium.setPosition(ic, {1, 1, 0});
    // c moved to (1,1,0) is √2 m from a: −40 − 20·log10(1.414) ≈ −43.
    EXPECT_EQ(medium.rssiBetween(ia, ic, 0), -43);
}

TEST_F(SimMedium, OverlappingFramesOnOneChannelCollide)
{
    medium.transmit(ia, frame(5, 30));
    clock.advanceTo(100 * kNsPerUs);
    medium.transmit(ib, frame(5, 30)); // overlaps the first
    medium.transmit(ic, frame(6, 30)); // another channel: fine
    clock.advanceTo(kNsPerMs);
    // The channel-5 frames each last (30 + 8) × 8 = 304 µs, so b's, started at 100 µs, overlaps
    // a's and neither arrives anywhere; c's channel-6 frame reaches a and b.
    EXPECT_EQ(medium.stats().collisions, 2u);
    EXPECT_TRUE(a.got.size() == 1 && a.got[0].f.rfChannel == 6);
    EXPECT_TRUE(b.got.size() == 1 && b.got[0].f.rfChannel == 6);
    EXPECT_TRUE(c.got.empty());
    // Back to back is no collision.
    Time t = clock.now();
    medium.transmit(ia, frame(5, 30));
    clock.advanceTo(t + airtimeNs(30));
    medium.transmit(ib, frame(5, 30));
    clock.advanceTo(t + 2 * kNsPerMs);
    EXPECT_EQ(medium.stats().collisions, 2u);
}

TEST_F(SimMedium, InjectedLossIsSeededAndCounted)
{
    auto run = [](uint64_t seed)
    {
        Clock clk;
        Medium m(clk, seed);
        Listener rx;
        rx.clock = &clk;
        Listener tx;
        tx.clock = &clk;
        uint32_t it = m.attach(tx, {});
        m.attach(rx, {1, 0, 0});
        m.setLossRate(0.5);
        std::vector<int> pattern;
        for (int i = 0; i < 200; i++)
        {
            std::size_t before = rx.got.size();
            AirFrame f;
            f.pdu = {1, 2};
            m.transmit(it, f);
            clk.advanceTo(clk.now() + kNsPerMs);
            pattern.push_back(rx.got.size() > before);
        }
        return pattern;
    };
    // Same seed, same drop pattern; another seed, another pattern. At a 0.5 loss rate 200 frames
    // should be heard about 100 times, checked within 70 to 130.
    auto p1 = run(3), p2 = run(3), p3 = run(4);
    EXPECT_EQ(p1, p2);
    EXPECT_NE(p1, p3);
    int heard = 0;
    for (int x : p1)
        heard += x;
    EXPECT_GT(heard, 70);
    EXPECT_LT(heard, 130);

    // The fixture's medium has lost nothing before this, so its lost count covers only these
    // forced drops; the third frame goes through.
    medium.dropNextFrames(2);
    for (int i = 0; i < 3; i++)
    {
        medium.transmit(ia, frame(1, 4));
        clock.advanceTo(clock.now() + kNsPerMs);
    }
    EXPECT_EQ(b.got.size(), 1u);
    EXPECT_EQ(medium.stats().lost, 4u); // two frames, two receivers each
}

} // namespace

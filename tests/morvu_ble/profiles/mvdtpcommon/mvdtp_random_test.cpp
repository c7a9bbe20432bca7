// Seeded randomized transfers: many messages of random sizes both ways over
// a transport that loses whole ATT values at random. Every message must be
// delivered exactly once and in order. The same runs with the resend-request
// comparison as first specified (plain unsigned comparison, no notion of
// "nothing received yet") must fail, which shows the test can see the faults
// that comparison causes.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>

#include "mvdtp_link.hpp"

using namespace mvdtptest;

namespace
{

struct Options
{
    uint32_t seed;
    unsigned messages;      // each way
    size_t maxPayload;      // largest message
    double lossRate;        // of every value put on the air
    bool randomOrder;       // completions and replies in random order
    bool legacyResendCheck; // answer resend requests the unmended way
};

struct Result
{
    bool ok;
    std::string why;
    uint32_t endMs;
    unsigned lost;
};

Bytes randomPayload(std::mt19937 &rng, size_t maxPayload)
{
    size_t n;
    switch (rng() % 4)
    {
        case 0:
            n = rng() % 13; // one chunk at any MTU
            break;
        case 1:
        case 2:
            n = rng() % 300;
            break;
        default:
            n = rng() % (MVDTP_MAX_PAYLOAD_SIZE + 1);
            break;
    }
    n = n < maxPayload ? n : maxPayload;
    Bytes b(n);
    for (auto &x : b)
    {
        x = static_cast<uint8_t>(rng());
    }
    return b;
}

// The receiver's answer to a resend request as first specified.
bool legacyResendAnswer(Link &link, int to, Channel channel, const Bytes &v)
{
    if (channel != Channel::Ack || v.size() != 10 || (v[3] >> 4) != MVDTP_PKT_TYPE_CONTROL ||
        v[4] != MVDTP_CONTROL_RESEND_REQ)
    {
        return false;
    }
    mvdtpCb_t &cb = link.cb(to);
    const uint8_t requested = v[5];
    cb.rxState = MVDTP_STATE_RX_IDLE;
    resetPkt(&cb.rxPkt);
    if (cb.lastRxPktSn < requested)
    {
        MvdtpSendReply(&cb, MVDTP_STATUS_RESEND_REPLY, nullptr, 0);
    }
    else if (cb.lastRxPktSn == requested)
    {
        MvdtpSendReply(&cb, MVDTP_STATUS_SUCCESS, nullptr, 0);
    }
    return true;
}

Result transfer(const Options &o)
{
    std::mt19937 rng(o.seed);
    const uint16_t mtu = static_cast<uint16_t>(23 + rng() % 225);
    Link link(mtu);
    if (o.randomOrder)
    {
        link.randomOrder(o.seed * 7919u + 1u);
    }

    std::vector<Bytes> messages[2];
    for (int side = 0; side < 2; side++)
    {
        for (unsigned i = 0; i < o.messages; i++)
        {
            messages[side].push_back(randomPayload(rng, o.maxPayload));
        }
    }

    unsigned lost = 0;
    std::bernoulli_distribution loss(o.lossRate);
    link.filter = [&](AirValue &)
    {
        const bool l = loss(rng);
        lost += l ? 1 : 0;
        return l;
    };
    if (o.legacyResendCheck)
    {
        link.intercept = [&](int to, Channel ch, const Bytes &v)
        { return legacyResendAnswer(link, to, ch, v); };
    }

    // The application: one message at a time; a send that ends with a
    // failure status is tried again, a refused send on the next step.
    size_t next[2] = {0, 0};
    size_t seenResults[2] = {0, 0};
    bool inFlight[2] = {false, false};
    link.app = [&]
    {
        for (int side = 0; side < 2; side++)
        {
            const auto &results = link.side(side).results;
            while (seenResults[side] < results.size())
            {
                if (results[seenResults[side]++] == MVDTP_STATUS_SUCCESS)
                {
                    next[side]++;
                }
                inFlight[side] = false;
            }
            if (!inFlight[side] && next[side] < messages[side].size() &&
                link.send(side, messages[side][next[side]]) == MVDTP_STATUS_SUCCESS)
            {
                inFlight[side] = true;
            }
        }
    };

    // In slices of virtual time, until everything is confirmed or nothing
    // has moved for ten minutes (a stalled link keeps asking once a second).
    constexpr uint32_t kSliceMs = 10000, kStallMs = 600000, kLimitMs = 4u * 3600u * 1000u;
    size_t progress = 0;
    uint32_t lastProgressMs = 0;
    while (link.nowMs() < kLimitMs && link.nowMs() - lastProgressMs < kStallMs)
    {
        link.run(link.nowMs() + kSliceMs);
        const size_t now =
            next[0] + next[1] + link.side(0).received.size() + link.side(1).received.size();
        if (now != progress)
        {
            progress = now;
            lastProgressMs = link.nowMs();
        }
        if (next[0] == messages[0].size() && next[1] == messages[1].size() && link.pending() == 0)
        {
            link.run(link.nowMs() + kSliceMs); // anything left to arrive does so
            break;
        }
    }

    Result r{true, "", link.nowMs(), lost};
    std::ostringstream why;
    for (int side = 0; side < 2; side++)
    {
        const auto &got = link.side(1 - side).received;
        if (got != messages[side])
        {
            r.ok = false;
            why << "side " << side << " -> " << 1 - side << ": " << got.size() << " delivered of "
                << messages[side].size() << " sent, " << next[side] << " confirmed";
            for (size_t i = 0; i < got.size() && i < messages[side].size(); i++)
            {
                if (got[i] != messages[side][i])
                {
                    why << ", first difference at message " << i;
                    break;
                }
            }
            why << "; ";
        }
        if (next[side] != messages[side].size())
        {
            r.ok = false;
            why << "side " << side << " confirmed " << next[side] << "; ";
        }
    }
    why << "MTU " << mtu << ", " << lost << " values lost, ended at " << link.nowMs() << " ms";
    r.why = why.str();
    return r;
}

} // namespace

TEST(MvdtpRandom, EveryMessageArrivesOnceAndInOrderOverALossyLink)
{
    for (uint32_t seed = 1; seed <= 24; seed++)
    {
        const Result r = transfer(Options{seed, 60, MVDTP_MAX_PAYLOAD_SIZE, 0.08, false, false});
        EXPECT_TRUE(r.ok) << "seed " << seed << ": " << r.why;
        EXPECT_GT(r.lost, 0u) << "seed " << seed;
    }
}

TEST(MvdtpRandom, HeavyLossOfShortMessagesStillDeliversEverything)
{
    // A lost chunk costs the whole packet, so heavy loss is only survivable
    // for packets of a few chunks.
    for (uint32_t seed = 100; seed <= 107; seed++)
    {
        const Result r = transfer(Options{seed, 40, 120, 0.25, false, false});
        EXPECT_TRUE(r.ok) << "seed " << seed << ": " << r.why;
    }
}

TEST(MvdtpRandom, CompletionsAndRepliesInRandomOrder)
{
    for (uint32_t seed = 200; seed <= 223; seed++)
    {
        const Result r = transfer(Options{seed, 60, MVDTP_MAX_PAYLOAD_SIZE, 0.05, true, false});
        EXPECT_TRUE(r.ok) << "seed " << seed << ": " << r.why;
    }
}

TEST(MvdtpRandom, TheUnmendedResendComparisonLosesOrStallsMessages)
{
    unsigned failed = 0;
    std::string passed;
    for (uint32_t seed = 1; seed <= 24; seed++)
    {
        const Result r = transfer(Options{seed, 60, MVDTP_MAX_PAYLOAD_SIZE, 0.08, false, true});
        if (r.ok)
        {
            passed += " " + std::to_string(seed);
        }
        failed += r.ok ? 0 : 1;
    }
    std::printf("unmended comparison: %u of 24 runs failed\n", failed);
    EXPECT_GE(failed, 18u) << "passed with the unmended comparison:" << passed;
}

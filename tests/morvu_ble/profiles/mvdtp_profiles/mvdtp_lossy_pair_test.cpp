// The server and client profiles, each on its packet layer, joined by a
// seeded lossy link in virtual time, both sending at once. The link keeps
// each direction in order (as one ATT bearer does) but drops, repeats and
// holds back values: DATA chunks, ACKs and resend requests; and so it does
// with the send confirmations each side's stack gives back (its pacing
// events). A hold-back of up to 2.5 s stalls its whole direction, across
// the senders' 1 s ACK timers, so ACKs arrive late and requests are answered
// twice.
//
// Each application sends its messages one after the other and sends a
// message again when its send ends in failure. Checked: every message
// arrives exactly once and in order; a send reports SUCCESS only once its
// message has been delivered; every send ends within a bound; and the link
// never falls silent (nothing on its way, no timer running) while a message
// is still to be sent (no wedge).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <random>
#include <sstream>
#include <string>

#include "mvdtp_profile_rig.hpp"
#include "mvdtpc_api.h"
#include "mvdtps_api.h"
#include "svc_mvdtps.h"
#include "test_bytes.hpp"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

using namespace mvdtprig;

using MvdtpLossyPair = MvdtpProfileTest;

constexpr uint8_t kTimerEvt = 160;
constexpr int kServer = 0, kClient = 1;

// What may happen to one value or event: lost, repeated right behind
// itself, held back (its direction with it).
struct Fate
{
    double lose, repeat, holdBack;
};

struct Faults
{
    Fate chunk, ack, control, confirm;
};

// One value or completion event on its way.
struct InFlight
{
    uint64_t seq;
    uint32_t atMs;
    uint16_t handle;
    Bytes value;   // values
    attEvt_t done; // completions
};

class LossyLink
{
  public:
    LossyLink(uint32_t seed, const Faults &faults) : rng_(seed), faults_(faults) {}

    uint32_t nowMs() const { return nowMs_; }

    // Moves what the profiles put out (values, completion events) onto the
    // link, each with its fate.
    void collect()
    {
        World &w = world();
        for (; notified_ < w.notified.size(); notified_++)
        {
            put(queue_[kClient], w.notified[notified_]);
        }
        for (; written_ < w.written.size(); written_++)
        {
            put(queue_[kServer], w.written[written_]);
        }
        while (!w.events.empty())
        {
            const attEvt_t e = w.events.front();
            w.events.pop_front();
            const int side = e.hdr.event == ATTS_HANDLE_VALUE_CNF ? kServer : kClient;
            InFlight f{};
            f.done = e;
            place(done_[side], f, faults_.confirm);
        }
    }

    // Takes the earliest value or event that is due; false when none is.
    bool step()
    {
        std::deque<InFlight> *chosen = nullptr;
        for (std::deque<InFlight> *q : {&queue_[0], &queue_[1], &done_[0], &done_[1]})
        {
            if (!q->empty() && q->front().atMs <= nowMs_ &&
                (chosen == nullptr || q->front().seq < chosen->front().seq))
            {
                chosen = q;
            }
        }
        if (chosen == nullptr)
        {
            return false;
        }
        InFlight f = chosen->front();
        chosen->pop_front();
        if (chosen == &queue_[kServer])
        {
            peerWrites(f.handle, f.value);
        }
        else if (chosen == &queue_[kClient])
        {
            peerNotifies(f.handle, f.value);
        }
        else if (chosen == &done_[kServer])
        {
            mvdtps_proc_msg(&f.done.hdr);
        }
        else
        {
            mvdtpc_proc_msg(&f.done.hdr);
        }
        wsfOsDispatcher();
        return true;
    }

    // Nothing due: time moves to the next value, event or timer. False when
    // there is none of them (the link is quiet for good).
    bool advance()
    {
        uint32_t next = UINT32_MAX;
        for (const std::deque<InFlight> *q : {&queue_[0], &queue_[1], &done_[0], &done_[1]})
        {
            if (!q->empty())
            {
                next = std::min(next, q->front().atMs);
            }
        }
        bool_t running = FALSE;
        const wsfTimerTicks_t ticks = WsfTimerNextExpiration(&running);
        if (running)
        {
            next = std::min(next, nowMs_ + ticks * WSF_MS_PER_TICK);
        }
        if (next == UINT32_MAX)
        {
            return false;
        }
        WsfTimerUpdate((next - nowMs_) / WSF_MS_PER_TICK);
        nowMs_ = next;
        wsfOsDispatcher();
        return true;
    }

    unsigned lost = 0, repeated = 0, heldBack = 0;

  private:
    void put(std::deque<InFlight> &q, const Sent &s)
    {
        InFlight f{};
        f.handle = s.handle;
        f.value = s.value;
        const Fate *fate = &faults_.chunk;
        if (s.handle == MVDTPS_ACK_HDL && s.value.size() >= 4)
        {
            fate = (s.value[3] >> 4) == MVDTP_PKT_TYPE_CONTROL ? &faults_.control : &faults_.ack;
        }
        place(q, f, *fate);
    }

    // Every time is a multiple of the scheduler's tick.
    void place(std::deque<InFlight> &q, InFlight f, const Fate &fate)
    {
        std::uniform_real_distribution<double> u(0, 1);
        if (u(rng_) < fate.lose)
        {
            lost++;
            return;
        }
        uint32_t delay = WSF_MS_PER_TICK * (rng_() % 3);
        if (u(rng_) < fate.holdBack)
        {
            heldBack++;
            delay = WSF_MS_PER_TICK * (80 + rng_() % 171); // 0.8 to 2.5 s
        }
        f.atMs = nowMs_ + delay;
        if (!q.empty())
        {
            f.atMs = std::max(f.atMs, q.back().atMs); // in order
        }
        f.seq = seq_++;
        q.push_back(f);
        if (u(rng_) < fate.repeat)
        {
            repeated++;
            f.seq = seq_++;
            q.push_back(f);
        }
    }

    std::mt19937 rng_;
    Faults faults_;
    std::deque<InFlight> queue_[2]; // values travelling to the server, to the client
    std::deque<InFlight> done_[2];  // each side's completion events
    size_t notified_ = 0, written_ = 0;
    uint64_t seq_ = 0;
    uint32_t nowMs_ = 0;
};

// One side's application.
struct Sender
{
    std::vector<Bytes> messages;
    size_t next = 0; // the message being sent
    size_t seenResults = 0;
    bool inFlight = false;
    uint32_t startMs = 0; // of the send of messages[next]
    uint32_t longestMs = 0;
    unsigned failures = 0;
    eMvdtpStatus_t lastSend = MVDTP_STATUS_SUCCESS; // what the last send call returned
};

struct Outcome
{
    std::string problems;
    unsigned lost = 0, repeated = 0, heldBack = 0;
    unsigned timeouts = 0; // ACK time-outs (resend requests)
    unsigned overdue = 0;  // time-outs while a pacing event was awaited
    uint32_t longestSendMs = 0, endMs = 0;
};

uint16_t g_hdlList[MVDTP_HDL_LIST_LEN];

// A send must end within this much virtual time.
constexpr uint32_t kSendBoundMs = 60000;

Outcome transfer(uint32_t seed, unsigned messages, const Faults &faults)
{
    std::mt19937 rng(seed);
    const uint16_t mtus[] = {23, 64, 185, 247};
    const uint16_t mtu = mtus[rng() % 4];
    // At most eight chunks: a lost chunk costs the whole packet.
    const size_t maxPayload = std::min<size_t>(MVDTP_MAX_PAYLOAD_SIZE, 8u * (mtu - 3u) - 8u);

    world().mtu[1] = mtu;
    mvdtps_start(1, kTimerEvt, 1);
    MvdtpcDiscover(1, g_hdlList);
    const uint16_t found[MVDTP_HDL_LIST_LEN] = {MVDTPS_RX_HDL, MVDTPS_TX_HDL, MVDTPS_TX_CH_CCC_HDL,
                                                MVDTPS_ACK_HDL, MVDTPS_ACK_CH_CCC_HDL};
    std::copy(found, found + MVDTP_HDL_LIST_LEN, g_hdlList);
    mvdtpc_start(MVDTPS_RX_HDL, MVDTPS_ACK_HDL, kTimerEvt);

    Sender senders[2];
    for (Sender &s : senders)
    {
        for (unsigned i = 0; i < messages; i++)
        {
            // Each message tells itself apart: its index in the first two
            // bytes.
            Bytes m(2 + rng() % (maxPayload - 1));
            m[0] = uint8_t(i);
            m[1] = uint8_t(i >> 8);
            for (size_t k = 2; k < m.size(); k++)
            {
                m[k] = uint8_t(rng());
            }
            s.messages.push_back(m);
        }
    }
    App *apps[2] = {&serverApp(), &clientApp()};
    LossyLink link(seed * 2654435761u + 1u, faults);
    std::ostringstream problems;

    // The applications: results first, then the next send.
    const auto application = [&]
    {
        for (int side : {kServer, kClient})
        {
            Sender &s = senders[side];
            const App &peer = *apps[1 - side];
            const std::vector<eMvdtpStatus_t> &results = apps[side]->results;
            for (; s.seenResults < results.size(); s.seenResults++)
            {
                s.inFlight = false;
                s.longestMs = std::max(s.longestMs, link.nowMs() - s.startMs);
                if (results[s.seenResults] != MVDTP_STATUS_SUCCESS)
                {
                    s.failures++; // sent again
                    continue;
                }
                if (peer.received.size() <= s.next || peer.received[s.next] != s.messages[s.next])
                {
                    problems << "side " << side << ": SUCCESS for message " << s.next
                             << " before its delivery at " << link.nowMs() << " ms; ";
                }
                s.next++;
            }
            if (!s.inFlight && s.next < s.messages.size())
            {
                Bytes m = s.messages[s.next];
                const uint16_t n = uint16_t(m.size());
                const eMvdtpStatus_t r =
                    side == kServer
                        ? MvdtpsSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, m.data(), n)
                        : MvdtpcSendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, m.data(), n);
                if (r == MVDTP_STATUS_SUCCESS)
                {
                    s.inFlight = true;
                    s.startMs = link.nowMs();
                }
                s.lastSend = r;
            }
            if (s.inFlight && link.nowMs() - s.startMs > kSendBoundMs)
            {
                problems << "side " << side << ": message " << s.next << " in flight since "
                         << s.startMs << " ms; ";
                s.inFlight = false;
                s.next = s.messages.size(); // given up
            }
        }
    };

    const auto done = [&]
    {
        return senders[0].next == messages && senders[1].next == messages && !senders[0].inFlight &&
               !senders[1].inFlight;
    };
    for (;;)
    {
        application();
        if (problems.tellp() != 0 || done())
        {
            break;
        }
        link.collect();
        if (link.step())
        {
            continue;
        }
        // With nothing on the link and no timer running, nothing will ever
        // happen again: a send in flight is stuck for good.
        if (!link.advance())
        {
            problems << "the link fell silent at " << link.nowMs() << " ms with no timer running"
                     << " (server at message " << senders[0].next
                     << (senders[0].inFlight ? " in flight" : "") << ", last send "
                     << int(senders[0].lastSend) << "; client at message " << senders[1].next
                     << (senders[1].inFlight ? " in flight" : "") << ", last send "
                     << int(senders[1].lastSend) << "); ";
            break;
        }
    }
    // What is still on its way arrives (late values, repeats).
    for (int i = 0; i < 100000 && (link.step() || link.advance()); i++)
    {
        link.collect();
    }

    for (int side : {kServer, kClient})
    {
        const std::vector<Bytes> &got = apps[1 - side]->received;
        if (got != senders[side].messages)
        {
            problems << "side " << side << ": " << got.size() << " delivered of "
                     << senders[side].messages.size();
            for (size_t i = 0; i < got.size(); i++)
            {
                if (i >= senders[side].messages.size() || got[i] != senders[side].messages[i])
                {
                    problems << ", first wrong delivery #" << i << " is message "
                             << (got[i].size() >= 2 ? int{testsupport::get16(got[i], 0)} : -1);
                    break;
                }
            }
            problems << "; ";
        }
    }

    Outcome o;
    o.problems = problems.str();
    o.lost = link.lost;
    o.repeated = link.repeated;
    o.heldBack = link.heldBack;
    o.longestSendMs = std::max(senders[0].longestMs, senders[1].longestMs);
    o.endMs = link.nowMs();
    const std::string &t = traces();
    const auto count = [&t](const char *line)
    {
        unsigned n = 0;
        for (size_t at = t.find(line); at != std::string::npos; at = t.find(line, at + 1))
        {
            n++;
        }
        return n;
    };
    o.timeouts = count("mvdtps tx timeout") + count("mvdtpc tx timeout");
    o.overdue = count("mvdtps tx cnf overdue") + count("mvdtpc tx rsp overdue");
    return o;
}

struct LossyRun
{
    const char *name;
    uint32_t firstSeed;
    unsigned seeds;
    unsigned messages; // each way
    Faults faults;
};

TEST_F(MvdtpLossyPair, EveryMessageOnceAndInOrderAndSuccessOnlyForDelivered)
{
    //                       lose   repeat hold back
    const Fate chunk = {0.02, 0.01, 0.005};
    const Fate reply = {0.10, 0.05, 0.02};
    const Fate confirm = {0.05, 0.03, 0.01};
    const LossyRun runs[] = {
        {"mixed faults", 1, 40, 30, {chunk, reply, reply, confirm}},
        // Late answers above all: ACKs and requests held back often.
        {"late replies", 1001, 25, 30, {{0, 0, 0.01}, {0.02, 0.02, 0.15}, {0.02, 0.02, 0.15}, {}}},
        // Pacing events lost, repeated and late.
        {"lost confirmations", 2001, 25, 30, {{}, {}, {}, {0.2, 0.1, 0.05}}},
    };
    for (const LossyRun &run : runs)
    {
        Outcome total;
        for (uint32_t seed = run.firstSeed; seed < run.firstSeed + run.seeds; seed++)
        {
            SetUp();
            const Outcome o = transfer(seed, run.messages, run.faults);
            EXPECT_EQ("", o.problems) << run.name << ", seed " << seed;
            total.lost += o.lost;
            total.repeated += o.repeated;
            total.heldBack += o.heldBack;
            total.timeouts += o.timeouts;
            total.overdue += o.overdue;
            total.longestSendMs = std::max(total.longestSendMs, o.longestSendMs);
            TearDown();
        }
        std::printf("%s: %u seeds, %u values or events lost, %u repeated, %u held back, "
                    "%u ACK time-outs, %u pacing events overdue, longest send %u ms\n",
                    run.name, run.seeds, total.lost, total.repeated, total.heldBack, total.timeouts,
                    total.overdue, total.longestSendMs);
        // The faults happened, and the timers dealt with them.
        EXPECT_GT(total.lost + total.repeated + total.heldBack, run.seeds) << run.name;
        const Faults &f = run.faults;
        if (f.ack.lose + f.ack.holdBack + f.control.lose + f.control.holdBack > 0)
        {
            EXPECT_GT(total.timeouts, run.seeds) << run.name;
        }
        if (f.confirm.lose > 0)
        {
            EXPECT_GT(total.overdue, run.seeds) << run.name;
        }
    }
}

} // namespace

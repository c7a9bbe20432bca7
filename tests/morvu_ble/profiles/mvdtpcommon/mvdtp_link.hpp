// Two MVDTP control blocks joined by a fake transport, in the scheduler's
// virtual time.
//
// Each side plays the part of a profile: it owns the three buffers, puts
// chunks and ACK/CONTROL packets on the air through its sender functions,
// feeds what arrives into MvdtpReceivePkt/MvdtpPacketHandler, reports each
// chunk as sent (which brings the next MvdtpSendPacketHandler call), and on
// its ACK timer traces and sends the resend request. The air is one ordered
// bearer per direction; a value can be dropped whole by a test filter.
//
// Events are taken oldest first (the order a single-threaded stack would see
// them), or in random order between the four queues (bearer A->B, bearer
// B->A, A's and B's completions) to mix completions with the peer's replies.
// Virtual time only moves when nothing is queued: it jumps to the next timer
// expiry and the scheduler runs the timer's handler.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mvdtp_common.h"
#include "reference_crc32.hpp"

namespace mvdtptest
{

using Bytes = std::vector<uint8_t>;

enum class Channel
{
    Data,
    Ack
};

// One ATT value put on the air.
struct AirValue
{
    int from;
    Channel channel;
    Bytes bytes;
    uint32_t atMs;
    bool dropped;
    bool injected; // put there by the test, not by a control block
};

struct Side
{
    mvdtpCb_t cb;
    alignas(4) uint8_t rxBuf[MVDTP_PKT_BUF_SIZE];
    alignas(4) uint8_t txBuf[MVDTP_PKT_BUF_SIZE];
    alignas(4) uint8_t ackBuf[MVDTP_ACK_BUF_SIZE];

    bool txReady;
    // What the ack sender answers; anything but SUCCESS sends nothing.
    eMvdtpStatus_t ackSenderResult;

    std::vector<Bytes> received;           // payloads handed to recvCback
    std::vector<eMvdtpStatus_t> results;   // statuses handed to transCback
    std::vector<eMvdtpStatus_t> rxResults; // results of MvdtpReceivePkt
    std::vector<uint32_t> timeouts;        // virtual ms of each ACK time-out
};

class Link
{
  public:
    // MTU of both sides; FIFO order.
    explicit Link(uint16_t mtu = 23);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    Side &side(int i) { return sides_[i]; }
    mvdtpCb_t &cb(int i) { return sides_[i].cb; }

    // The profile's send, with the server profile's checks in its order.
    eMvdtpStatus_t send(int from, const Bytes &payload, bool encrypted = false,
                        bool enableAck = true);

    // Puts raw bytes on the air from `from`'s side, as a misbehaving or
    // scripted peer would (no control block is involved on the sending side).
    void inject(int from, Channel channel, const Bytes &bytes);

    // Runs events and timers until nothing is queued and no timer is due
    // before `untilMs` (absolute virtual ms). Returns the number of events.
    unsigned run(uint32_t untilMs);
    // Runs only the queued events, without moving time.
    unsigned drain() { return run(nowMs_); }
    // Takes exactly one queued event (in the current order); false if none.
    bool step();
    // Takes the next value travelling to `toSide`, or the next completion of
    // `side`'s chunks; false if there is none.
    bool deliverNext(int toSide);
    bool completeNext(int side);

    uint32_t nowMs() const { return nowMs_; }

    // Every value put on the air, in order, with those the filter dropped.
    const std::vector<AirValue> &air() const { return air_; }
    // The values a side's control block put on one channel (not injected).
    std::vector<AirValue> airFrom(int from, Channel channel) const;
    void clearAir() { air_.clear(); }

    // Sees each value put on the air: may change its bytes (damage in
    // transit) and returns true when the value is lost.
    std::function<bool(AirValue &)> filter;
    // Sees each value about to reach a side; returns true when it has dealt
    // with the value itself (the core does not see it).
    std::function<bool(int toSide, Channel, const Bytes &)> intercept;
    // The test's application, run before every step.
    std::function<void()> app;

    // Random order between the queues, seeded.
    void randomOrder(uint32_t seed)
    {
        random_ = true;
        rng_.seed(seed);
    }

    // Trace lines printed so far, and a reset of them.
    std::string &traces() { return traces_; }

    // Number of events waiting.
    size_t pending() const;

    // ---- Called by the sides' sender functions ----
    void dataSent(int from, const uint8_t *buf, uint16_t len);
    eMvdtpStatus_t ackSent(int from, eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                           uint8_t *buf, uint16_t len);
    void timerExpired(int side);
    void received(int side, uint8_t *buf, uint16_t len);
    void sendDone(int side, eMvdtpStatus_t status);
    void appendTrace(const char *text) { traces_ += text; }

    static Link *current();

    // Message event of the ACK timers.
    static constexpr uint8_t kTimerEvt = 160;

  private:
    struct Event
    {
        uint64_t seq;
        int side; // deliveries: receiving side; completions: sending side
        Channel channel;
        Bytes bytes;
    };

    void putOnAir(int from, Channel channel, const uint8_t *buf, uint16_t len,
                  bool injected = false);
    void take(std::deque<Event> &queue);
    void deliver(const Event &e);
    void complete(int side);

    Side sides_[2];
    std::deque<Event> bearer_[2];      // values travelling to side i
    std::deque<Event> completions_[2]; // chunks of side i reported sent
    std::vector<AirValue> air_;
    uint64_t seq_ = 0;
    uint32_t nowMs_ = 0;
    bool random_ = false;
    std::mt19937 rng_;
    std::string traces_;
};

// Wire bytes of a packet as this system frames it (reference framing for
// the tests, independent of MvdtpBuildPkt).
Bytes frame(uint8_t type, uint8_t sn, const Bytes &payload, bool encrypted = false,
            bool enableAck = false);

// An ACK as this system's receiver sends it (MVDTP_HDR_ACK_SN set): a
// SUCCESS or RESEND_REPLY names its DATA packet's serial number, a
// complaint about a fragment names none (0).
Bytes checkedAck(uint8_t status, uint8_t sn = 0);

// Standard CRC-32, computed bit by bit.
using testsupport::referenceCrc32;

} // namespace mvdtptest

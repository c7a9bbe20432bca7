/*
 * Simulates two packet-layer endpoints joined by an in-memory link, so tests can drive the packet
 * core in a fixed or a random order. The constructor sets up both control blocks and points their
 * sender and callback hooks at per-side trampolines, which reach the link through one global
 * pointer. Every data or ACK packet a side sends goes into the air log and, unless the filter
 * drops it, is queued as an Event for the other side. A data send also queues a completion that
 * lets that side send again. step, run and the Next methods each take one event, hand it to the
 * core and then run the WSF dispatcher; run also moves simulated time forward to the next WSF
 * timer expiry.
 */
#include "mvdtp_link.hpp"

#include <cstring>

#include "firmware_state.hpp"
#include "mv_util_stdio.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace mvdtptest
{

namespace
{

// The live link. Every trampoline and the trace printer reach it only through this pointer, which
// the constructor sets and the destructor clears, so a newer Link takes over from an older one.
Link *gLink = nullptr;

// Trace sink for mv_util_stdio; text is dropped while no link exists.
void printTo(char *text)
{
    if (gLink != nullptr)
    {
        gLink->appendTrace(text);
    }
}

// N fixes the side index, so each control block gets its own plain function pointer and needs no
// context argument.
template <int N> void dataSender(uint8_t *buf, uint16_t len)
{
    gLink->dataSent(N, buf, len);
}

template <int N>
eMvdtpStatus_t ackSender(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK, uint8_t *buf,
                         uint16_t len)
{
    // A test can make the core's ACK send fail by setting ackSenderResult.
    return gLink->ackSent(N, type, encrypted, enableACK, buf, len);
}

template <int N> void recvCback(uint8_t *buf, uint16_t len)
{
    gLink->received(N, buf, len);
}

template <int N> void transCback(eMvdtpStatus_t status)
{
    gLink->sendDone(N, status);
}

// The "profile" handler both ACK timers are addressed to; param names the
// side.
void timerHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    // param is the side index stored in each timer message by the constructor.
    if (pMsg != nullptr && pMsg->event == Link::kTimerEvt && gLink != nullptr)
    {
        gLink->timerExpired(pMsg->param);
    }
}

} // namespace

Link *Link::current()
{
    return gLink;
}

Link::Link(uint16_t mtu)
{
    gLink = this;
    testsupport::resetFirmwareState();
    mv_util_stdio_printf_init(printTo);
    // Both sides share one WSF handler; their timer messages differ only in param.
    const wsfHandlerId_t handler = WsfOsSetNextHandler(timerHandler);
    for (int i = 0; i < 2; i++)
    {
        Side &s = sides_[i];
        // The 0xEE fill makes bytes the core never wrote easy to spot.
        std::memset(s.rxBuf, 0xEE, sizeof(s.rxBuf));
        std::memset(s.txBuf, 0xEE, sizeof(s.txBuf));
        std::memset(s.ackBuf, 0xEE, sizeof(s.ackBuf));
        MvdtpInit(&s.cb, handler, s.rxBuf, s.txBuf, s.ackBuf);
        // These are set after MvdtpInit, so they hold whatever the init leaves.
        s.cb.txState = MVDTP_STATE_TX_IDLE;
        s.cb.rxState = MVDTP_STATE_RX_IDLE;
        s.cb.attMtuSize = mtu;
        s.cb.timeoutTimer.msg.event = kTimerEvt;
        s.cb.timeoutTimer.msg.param = static_cast<uint16_t>(i);
        // txReady models a bearer that takes one write at a time; dataSent clears it and complete
        // sets it again.
        s.txReady = true;
        s.ackSenderResult = MVDTP_STATUS_SUCCESS;
    }
    sides_[0].cb.data_sender_func = dataSender<0>;
    sides_[1].cb.data_sender_func = dataSender<1>;
    sides_[0].cb.ack_sender_func = ackSender<0>;
    sides_[1].cb.ack_sender_func = ackSender<1>;
    sides_[0].cb.recvCback = recvCback<0>;
    sides_[1].cb.recvCback = recvCback<1>;
    sides_[0].cb.transCback = transCback<0>;
    sides_[1].cb.transCback = transCback<1>;
}

Link::~Link()
{
    // The control blocks' timers die with the link: nothing may keep them.
    testsupport::resetFirmwareState();
    mv_util_stdio_printf_init(nullptr);
    gLink = nullptr;
}

eMvdtpStatus_t Link::send(int from, const Bytes &payload, bool encrypted, bool enableAck)
{
    Side &s = sides_[from];
    // The checks run in this order, so a side with a write still outstanding reports TX_NOT_READY
    // even while busy.
    if (!s.txReady)
    {
        return MVDTP_STATUS_TX_NOT_READY;
    }
    if (s.cb.txState != MVDTP_STATE_TX_IDLE)
    {
        return MVDTP_STATUS_BUSY;
    }
    if (payload.size() > MVDTP_MAX_PAYLOAD_SIZE)
    {
        return MVDTP_STATUS_INVALID_PKT_LENGTH;
    }
    Bytes copy = payload; // the core takes a non-const buffer
    MvdtpBuildPkt(&s.cb, MVDTP_PKT_TYPE_DATA, encrypted, enableAck, copy.data(),
                  static_cast<uint16_t>(copy.size()));
    // The core passes the frame to data_sender_func, which lands in dataSent for this side.
    MvdtpSendPacketHandler(&s.cb);
    return MVDTP_STATUS_SUCCESS;
}

void Link::inject(int from, Channel channel, const Bytes &bytes)
{
    putOnAir(from, channel, bytes.data(), static_cast<uint16_t>(bytes.size()), true);
}

void Link::putOnAir(int from, Channel channel, const uint8_t *buf, uint16_t len, bool injected)
{
    AirValue v{from, channel, Bytes(buf, buf + len), nowMs_, false, injected};
    // A dropped value stays in the air log but is never queued for the peer.
    v.dropped = filter && filter(v);
    air_.push_back(v);
    if (!v.dropped)
    {
        // seq is shared by all queues, which gives step its global order.
        bearer_[1 - from].push_back(Event{seq_++, 1 - from, channel, v.bytes});
    }
}

void Link::dataSent(int from, const uint8_t *buf, uint16_t len)
{
    sides_[from].txReady = false;
    putOnAir(from, Channel::Data, buf, len);
    // The completion carries no bytes; taking it calls complete for the sending side.
    completions_[from].push_back(Event{seq_++, from, Channel::Data, {}});
}

eMvdtpStatus_t Link::ackSent(int from, eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                             uint8_t *buf, uint16_t len)
{
    Side &s = sides_[from];
    if (s.ackSenderResult != MVDTP_STATUS_SUCCESS)
    {
        return s.ackSenderResult;
    }
    MvdtpBuildPkt(&s.cb, type, encrypted, enableACK, buf, len);
    // The air value is read from cb.ackPkt after the build.
    putOnAir(from, Channel::Ack, s.cb.ackPkt.data, s.cb.ackPkt.len);
    return MVDTP_STATUS_SUCCESS;
}

void Link::timerExpired(int side)
{
    Side &s = sides_[side];
    // An overdue chunk report is handled as the bearer's completion, not as an ACK timeout, and no
    // timeout time is recorded.
    if (MvdtpChunkOverdue(&s.cb))
    {
        WsfTrace("side %d chunk report overdue, txPktSn = %d", side, s.cb.txPktSn);
        complete(side);
        return;
    }
    s.timeouts.push_back(nowMs_);
    WsfTrace("side %d tx timeout, txPktSn = %d", side, s.cb.txPktSn);
    MvdtpAckTimeout(&s.cb);
}

void Link::received(int side, uint8_t *buf, uint16_t len)
{
    sides_[side].received.emplace_back(buf, buf + len);
}

void Link::sendDone(int side, eMvdtpStatus_t status)
{
    sides_[side].results.push_back(status);
}

void Link::deliver(const Event &e)
{
    if (intercept && intercept(e.side, e.channel, e.bytes))
    {
        return;
    }
    Side &s = sides_[e.side];
    // Data goes into rxPkt and ACKs go into ackPkt, so each channel keeps its own reassembly.
    mvdtpPacket_t *pkt = e.channel == Channel::Data ? &s.cb.rxPkt : &s.cb.ackPkt;
    Bytes copy = e.bytes; // ATT hands over a writable value
    const eMvdtpStatus_t r = MvdtpReceivePkt(&s.cb, pkt, static_cast<uint16_t>(copy.size()),
                                             copy.empty() ? nullptr : copy.data());
    s.rxResults.push_back(r);
    // Only a fully received packet reaches the handler, with the CRC bytes left out of the length.
    if (r == MVDTP_STATUS_RECEIVE_DONE)
    {
        MvdtpPacketHandler(&s.cb, pkt->header.pktType,
                           static_cast<uint16_t>(pkt->len - MVDTP_CRC_SIZE), pkt->data);
    }
}

void Link::complete(int side)
{
    // As the profiles do: a report with no chunk awaiting one (it came after
    // the ACK timer gave up on it) moves nothing.
    if (sides_[side].txReady)
    {
        return;
    }
    sides_[side].txReady = true;
    MvdtpSendPacketHandler(&sides_[side].cb);
}

size_t Link::pending() const
{
    return bearer_[0].size() + bearer_[1].size() + completions_[0].size() + completions_[1].size();
}

bool Link::step()
{
    std::deque<Event> *queues[4] = {&bearer_[0], &bearer_[1], &completions_[0], &completions_[1]};
    std::deque<Event> *chosen = nullptr;
    // Random mode picks uniformly among non-empty queues, not among events, so each queue still
    // delivers in FIFO order.
    if (random_)
    {
        std::deque<Event> *ready[4];
        unsigned n = 0;
        for (auto *q : queues)
        {
            if (!q->empty())
            {
                ready[n++] = q;
            }
        }
        if (n != 0)
        {
            chosen = ready[std::uniform_int_distribution<unsigned>(0, n - 1)(rng_)];
        }
    }
    else
    {
        for (auto *q : queues)
        {
            // Fixed mode takes the lowest seq among the queue fronts, which is the order in which
            // events were queued.
            if (!q->empty() && (chosen == nullptr || q->front().seq < chosen->front().seq))
            {
                chosen = q;
            }
        }
    }
    if (chosen == nullptr)
    {
        return false;
    }
    take(*chosen);
    return true;
}

bool Link::deliverNext(int toSide)
{
    if (bearer_[toSide].empty())
    {
        return false;
    }
    take(bearer_[toSide]);
    return true;
}

bool Link::completeNext(int side)
{
    if (completions_[side].empty())
    {
        return false;
    }
    take(completions_[side]);
    return true;
}

void Link::take(std::deque<Event> &queue)
{
    const Event e = queue.front();
    queue.pop_front();
    if (&queue == &completions_[0] || &queue == &completions_[1])
    {
        complete(e.side);
    }
    else
    {
        deliver(e);
    }
    // Dispatching after each event lets messages the core posted be handled before the next event.
    wsfOsDispatcher();
}

// Returns the number of events taken; time jumps are not counted. The loop stops when no timer is
// running or the next expiry falls after untilMs, and then time stays where it is.
unsigned Link::run(uint32_t untilMs)
{
    unsigned events = 0;
    for (;;)
    {
        if (app)
        {
            app();
        }
        if (step())
        {
            events++;
            continue;
        }
        bool_t running = FALSE;
        const wsfTimerTicks_t ticks = WsfTimerNextExpiration(&running);
        if (!running || nowMs_ + ticks * WSF_MS_PER_TICK > untilMs)
        {
            return events;
        }
        nowMs_ += ticks * WSF_MS_PER_TICK;
        WsfTimerUpdate(ticks);
        wsfOsDispatcher();
    }
}

std::vector<AirValue> Link::airFrom(int from, Channel channel) const
{
    std::vector<AirValue> out;
    for (const AirValue &v : air_)
    {
        // Injected values are left out, so callers see only what the core sent, dropped ones
        // included.
        if (v.from == from && v.channel == channel && !v.injected)
        {
            out.push_back(v);
        }
    }
    return out;
}

// Builds raw wire bytes. The little-endian length is payload plus 4. The 16-bit header holds the
// type in its top nibble, sn in bits 8-11, 0x80 for encrypted and 0x40 for ACK enabled. After the
// payload comes its CRC32, low byte first. For example, a 3-byte payload gives length 7 and 11
// bytes in all, and type 2 with sn 0x13 gives header bytes 0x00, 0x23.
Bytes frame(uint8_t type, uint8_t sn, const Bytes &payload, bool encrypted, bool enableAck)
{
    Bytes out;
    const size_t length = payload.size() + 4;
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    unsigned header = (unsigned(type) << 12) | (unsigned(sn & 0x0F) << 8);
    header |= encrypted ? 0x80u : 0u;
    header |= enableAck ? 0x40u : 0u;
    out.push_back(static_cast<uint8_t>(header));
    out.push_back(static_cast<uint8_t>(header >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
    const uint32_t crc = referenceCrc32(payload.data(), payload.size());
    for (int i = 0; i < 4; i++)
    {
        out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    return out;
}

Bytes checkedAck(uint8_t status, uint8_t sn)
{
    Bytes b = frame(MVDTP_PKT_TYPE_ACK, sn, {status});
    // b[2] is the low header byte, where the encrypt and ACK-enable flags also sit.
    b[2] |= 0x20; // MVDTP_HDR_ACK_SN, spelled out
    return b;
}

} // namespace mvdtptest

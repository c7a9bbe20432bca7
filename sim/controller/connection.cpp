// Connection events and data; see connection.hpp. The LL control procedures
// are in ll_control.cpp.
#include "connection.hpp"

#include <algorithm>
#include <cstring>

#include "air_pdus.hpp"
#include "engine.hpp"

namespace sim::controller
{

namespace
{
// A central keeps this much time spare after a full exchange before the next anchor when it
// decides whether to send another PDU in the same event.
constexpr Time kEventMargin = 150 * kNsPerUs;
} // namespace

// The timeout must exceed (1 + latency) × max / 4. For example, max 40 and latency 4 give 200, so
// a timeout of 50 fails (200 is not greater than 200) and 51 passes (204).
bool connParamsValid(uint16_t mn, uint16_t mx, uint16_t lat, uint16_t to)
{
    return mn >= 6 && mx <= 0x0C80 && mn <= mx && lat <= 0x01F3 && to >= 0x0A && to <= 0x0C80 &&
           static_cast<uint32_t>(to) * 4 > (1u + lat) * mx;
}

// The lambda captures the engine and the handle, not this, because the connection may be closed
// and destroyed before the timer fires. It looks the connection up again and does nothing if it is
// gone.
EventId Connection::at(Time t, void (Connection::*step)())
{
    Engine &e = e_;
    uint16_t h = handle;
    return e.trx.at(t,
                    [&e, h, step]
                    {
                        if (Connection *c = e.conns.find(h))
                            (c->*step)();
                    });
}

// LLID 3 marks an LL control PDU. Control PDUs are sent before queued data, in queue order except
// while encryption starts or pauses.
void Connection::queueCtrl(std::vector<uint8_t> pdu, Fixup fx)
{
    TxPdu p;
    p.llid = 3;
    p.payload = std::move(pdu);
    p.fixup = fx;
    ctrlQ.push_back(std::move(p));
}

// The unmapped channel is (last + hop) mod 37. If that channel is in the map, it is used directly.
// Otherwise it is remapped to the used list at index unmapped mod n. For example, last 0 and hop 5
// give 5; if only channels 0, 1 and 2 are used, 5 mod 3 = 2 picks channel 2. An empty map falls
// back to the unmapped channel.
uint8_t Connection::selectChannel()
{
    uint8_t unmapped = static_cast<uint8_t>((lastUnmapped + hop) % 37);
    lastUnmapped = unmapped;
    auto used = [&](uint8_t ch) { return (chm[ch / 8] >> (ch % 8)) & 1; };
    if (used(unmapped))
        return radio::rfChannelOfData(unmapped);
    uint8_t list[37];
    uint8_t n = 0;
    for (uint8_t ch = 0; ch < 37; ch++)
        if (used(ch))
            list[n++] = ch;
    if (n == 0)
        return radio::rfChannelOfData(unmapped);
    return radio::rfChannelOfData(list[unmapped % n]);
}

// Returns the airtime of the longest frame the effective length allows in the direction asked. It
// sizes receive timeouts and the central's room for another exchange.
Time Connection::maxFrameAirtime(bool rx) const
{
    return radio::airtimeNs(2 + (rx ? effRx : effTx) + 4);
}

// Data PDUs are held back while the key changes, while our TERMINATE_IND is pending, and after the
// peer's TERMINATE_IND.
bool Connection::dataPaused() const
{
    return enc == EncState::Starting || enc == EncState::Pausing || terminating || closeAfterTx;
}

namespace
{
// While encryption starts or pauses only its own PDUs (and a rejection or
// termination) may go: anything else would cross the switch to the new
// key in the air and fail its MIC. Other procedures wait for the end.
bool encryptionProcedurePdu(const std::vector<uint8_t> &payload)
{
    if (payload.empty())
        return false;
    switch (payload[0])
    {
        case kEncReq:
        case kEncRsp:
        case kStartEncReq:
        case kStartEncRsp:
        case kPauseEncReq:
        case kPauseEncRsp:
        case kRejectInd:
        case kRejectExtInd:
        case kTerminateInd:
            return true;
        default:
            return false;
    }
}
} // namespace

// Outside a start or pause, the head of the queue may go. During one, only the first
// encryption-procedure PDU may go; the others stay queued in order until it ends.
std::size_t Connection::nextCtrl() const
{
    if (enc != EncState::Starting && enc != EncState::Pausing)
        return 0;
    for (std::size_t i = 0; i < ctrlQ.size(); i++)
        if (encryptionProcedurePdu(ctrlQ[i].payload))
            return i;
    return ctrlQ.size();
}

// Becomes the MD bit: true when another control PDU or data fragment could be sent right now.
bool Connection::moreData() const
{
    return nextCtrl() < ctrlQ.size() || (!dataPaused() && !dataQ.empty());
}

// The counter's low 32 bits fill octets 0 to 3 least significant first. Octet 4 carries counter
// bits 32 to 38 plus bit 7 for the central-to-peripheral direction. The 8 IV octets follow. For
// example, counter 1 sent by the central gives n[0] = 1 and n[4] = 0x80.
std::array<uint8_t, 13> Connection::nonce(uint64_t ctr, bool fromCentral) const
{
    std::array<uint8_t, 13> n{};
    for (int i = 0; i < 4; i++)
        n[static_cast<std::size_t>(i)] = static_cast<uint8_t>(ctr >> (8 * i));
    n[4] = static_cast<uint8_t>(((ctr >> 32) & 0x7F) | (fromCentral ? 0x80 : 0));
    std::memcpy(n.data() + 5, iv.data(), 8);
    return n;
}

// Both the key and the assembled data are byte-reversed before AES. Both packet counters restart
// at zero so the two sides agree on nonces under the new key.
void Connection::encStartKeys()
{
    // SKD = SKDs || SKDm and IV = IVs || IVm, least significant parts first.
    crypto::Block skdLe;
    std::memcpy(skdLe.data(), skdm.data(), 8);
    std::memcpy(skdLe.data() + 8, skds.data(), 8);
    skMsb = crypto::aes128(crypto::reversed(ltk), crypto::reversed(skdLe));
    txCtr = rxCtr = 0;
}

// An unacknowledged PDU is resent with the same ciphertext and without advancing txCtr. Otherwise
// a sendable control PDU goes first, then the next fragment of queued host data.
Connection::TxPdu Connection::nextPdu(bool &md)
{
    if (haveCur)
    {
        e_.stats.retransmissions++;
        md = moreData();
        return cur;
    }
    TxPdu p;
    if (const std::size_t at = nextCtrl(); at < ctrlQ.size())
    {
        p = std::move(ctrlQ[at]);
        ctrlQ.erase(ctrlQ.begin() + static_cast<long>(at));
        if (p.fixup == Fixup::ConnUpdate && p.payload.size() == 12)
        {
            // The instant is fixed when the indication first goes out.
            uint16_t instant = static_cast<uint16_t>(counter + 6 + this->p.latency);
            p.payload[10] = static_cast<uint8_t>(instant);
            p.payload[11] = static_cast<uint8_t>(instant >> 8);
            pendingUpdate =
                ConnParams{le16(&p.payload[4]), le16(&p.payload[6]), le16(&p.payload[8])};
            updateInstant = instant;
            p.fixup = Fixup::None;
        }
    }
    else if (!dataPaused() && !dataQ.empty())
    {
        HostPacket &hp = dataQ.front();
        // Host packets are cut into effTx-sized fragments. Only the first fragment of a starting
        // packet has LLID 2. For example, 60 octets with effTx 27 go as 27 octets (LLID 2), 27
        // (LLID 1) and 6 (LLID 1), and the last one completes the packet.
        std::size_t take = std::min<std::size_t>(effTx, hp.data.size() - hp.offset);
        p.llid = (hp.offset == 0 && hp.start) ? 2 : 1;
        p.payload.assign(hp.data.begin() + static_cast<long>(hp.offset),
                         hp.data.begin() + static_cast<long>(hp.offset + take));
        hp.offset += take;
        if (hp.offset >= hp.data.size())
        {
            p.completesHostPacket = true;
            dataQ.pop_front();
        }
    }
    cur = p;
    haveCur = true;
    // Only non-empty payloads are encrypted. Empty PDUs go in plain and do not advance txCtr.
    if (txEnc && !p.payload.empty())
    {
        curAir = crypto::ccmEncrypt(skMsb, nonce(txCtr, central), p.llid, p.payload);
        txCtr++;
    }
    else
        curAir = p.payload;
    md = moreData();
    return p;
}

// The peer's NESN differing from our SN acknowledges our last PDU. A completion is counted, and a
// buffer freed, only when that PDU finished a host packet.
void Connection::ackReceived()
{
    sn ^= 1;
    if (!haveCur)
        return;
    haveCur = false;
    if (cur.completesHostPacket)
    {
        completed++;
        e_.conns.bufferFreed();
    }
}

// Sends one Number of Completed Packets entry for this handle, then resets the count so each
// acknowledgement is reported once.
void Connection::reportCompleted()
{
    if (completed == 0)
        return;
    Bytes b;
    b.u8(1).u16(handle).u16(static_cast<uint16_t>(completed));
    completed = 0;
    e_.host.event(evt::kNumCompletedPackets, b.v);
}

// A peripheral wakes kWidening before the expected anchor to allow for clock drift. A central
// transmits exactly at the anchor.
void Connection::scheduleNextEvent()
{
    counter++;
    anchor += p.interval * kConnUnit;
    evTimer = at(central ? anchor : anchor - kWidening, &Connection::eventStart);
}

// A pending update takes effect at its instant, before the channel is chosen. After that come the
// supervision checks, then the arbitration for the transceiver.
void Connection::eventStart()
{
    evTimer = 0;
    if (pendingUpdate && counter == updateInstant)
        applyUpdate();
    rfChannel = selectChannel();

    // The timeout counts tens of milliseconds, so a timeout of 100 allows 1 s without reception.
    Time supervision = p.timeout * 10 * kNsPerMs;
    Time now = e_.clock.now();
    if (terminating && now - termStarted > supervision)
    {
        e_.conns.close(handle, status::kLocalHostTerminated);
        return;
    }
    // A connection that has never received a packet fails once its event counter reaches 6.
    if (!everRx)
    {
        if (counter >= 6)
        {
            e_.conns.close(handle, status::kConnFailedToEstablish);
            return;
        }
    }
    else if (now - lastRx > supervision)
    {
        e_.conns.close(handle, status::kConnectionTimeout);
        return;
    }

    // The event is skipped, but the schedule kept, when another link or a test holds the radio or
    // it is silent. Advertising is preempted instead.
    Owner holder = e_.trx.holder();
    if ((holder == Owner::Conn && !e_.trx.heldByLink(handle)) || holder == Owner::Test ||
        e_.trx.silent())
    {
        e_.stats.skippedConnEvents++;
        scheduleNextEvent();
        return;
    }
    if (holder == Owner::Adv)
        e_.adv.abortEvent();
    e_.trx.hold(Owner::Conn, handle);
    e_.trx.rxOffScanning();
    peerMd = false;
    forceOneMore = false;
    firstRxInEvent = true;
    if (central)
    {
        tx();
        return;
    }
    e_.trx.rxOn(Owner::Conn, rfChannel, aa, handle);
    rxEarliest = now;
    // The peripheral accepts a start up to the anchor plus widening plus any transmit window. The
    // timeout leaves room for the longest frame to finish after that.
    rxLatest = anchor + kWidening + windowSize;
    rxTimer = at(rxLatest + maxFrameAirtime(true), &Connection::rxTimeout);
}

void Connection::tx()
{
    bool md = false;
    TxPdu pdu = nextPdu(md);
    std::vector<uint8_t> air;
    air.reserve(2 + curAir.size());
    // The header holds the LLID in bits 0 to 1, NESN in bit 2, SN in bit 3 and MD in bit 4. The
    // length octet is the size of what is actually sent, the ciphertext when encrypted.
    air.push_back(static_cast<uint8_t>(pdu.llid | (nesn << 2) | (sn << 3) | (md ? 0x10 : 0)));
    air.push_back(static_cast<uint8_t>(curAir.size()));
    air.insert(air.end(), curAir.begin(), curAir.end());
    Time end = e_.clock.now() + radio::airtimeNs(air.size());
    e_.trx.transmit(rfChannel, aa, std::move(air));

    if (closeAfterTx)
    {
        // This packet acknowledges the peer's TERMINATE_IND.
        evTimer = at(end, &Connection::closeAcknowledged);
        return;
    }
    // A peripheral whose TERMINATE_IND is out waits for the central's
    // acknowledgement in the same event.
    listenAfterTx = central || peerMd || md || terminating;
    evTimer = at(end, &Connection::afterTx);
}

void Connection::txStep()
{
    evTimer = 0;
    tx();
}

void Connection::afterTx()
{
    evTimer = 0;
    if (!listenAfterTx)
    {
        closeEvent();
        return;
    }
    Time now = e_.clock.now();
    e_.trx.rxOn(Owner::Conn, rfChannel, aa, handle);
    // The reply must start one inter-frame space after our packet ends, give or take kIfsSlack.
    rxEarliest = now + kIfs - kIfsSlack;
    rxLatest = now + kIfs + kIfsSlack;
    rxTimer = at(rxLatest + maxFrameAirtime(true), &Connection::rxTimeout);
}

void Connection::closeAcknowledged()
{
    e_.conns.close(handle, closeReason);
}

void Connection::rxTimeout()
{
    rxTimer = 0;
    closeEvent();
}

// The next event is scheduled before the radio is released. The radio is released only if this
// link still holds it.
void Connection::closeEvent()
{
    e_.trx.cancel(rxTimer);
    e_.trx.rxOffLink(handle);
    reportCompleted();
    scheduleNextEvent();
    if (e_.trx.heldByLink(handle))
        e_.trx.release();
}

void Connection::onRx(const radio::AirFrame &f, int8_t rssiDbm)
{
    // A frame outside the receive window, or whose length octet disagrees with its size, is
    // ignored without changing any state.
    if (f.start < rxEarliest || f.start > rxLatest || f.pdu.size() < 2 ||
        f.pdu[1] + 2u != f.pdu.size())
        return;
    // Closing the connection destroys this object: from there on only these.
    Engine &e = e_;
    uint16_t h = handle;
    e.trx.cancel(rxTimer);
    e.trx.rxOff(Owner::Conn);
    lastRx = e.clock.now();
    everRx = true;
    rssi = rssiDbm;
    // A peripheral re-anchors on the central's first packet in each event. windowSize is zeroed so
    // that only widening applies afterwards.
    if (!central && firstRxInEvent)
    {
        anchor = f.start;
        windowSize = 0;
    }
    firstRxInEvent = false;

    uint8_t hdr = f.pdu[0];
    uint8_t llid = hdr & 3;
    uint8_t rxNesn = (hdr >> 2) & 1, rxSn = (hdr >> 3) & 1;
    bool md = (hdr >> 4) & 1;

    bool ourTerminateAcked = false;
    // Whether the acknowledged PDU was our TERMINATE_IND must be read before ackReceived clears
    // haveCur.
    if (rxNesn != sn)
    {
        ourTerminateAcked =
            haveCur && cur.llid == 3 && !cur.payload.empty() && cur.payload[0] == kTerminateInd;
        ackReceived();
    }
    // A packet is new when its SN equals our NESN. A repeat is only used for its acknowledgement
    // and MD bit.
    if (rxSn == nesn)
    {
        std::vector<uint8_t> payload(f.pdu.begin() + 2, f.pdu.end());
        if (!payload.empty() && rxEnc)
        {
            // The peer's packets are decrypted with the opposite direction bit. rxCtr advances
            // only on success.
            auto plain = crypto::ccmDecrypt(skMsb, nonce(rxCtr, !central), llid, payload);
            if (!plain)
            {
                // A MIC failure ends the connection at once, unacknowledged.
                e.conns.close(h, status::kMicFailure);
                return;
            }
            rxCtr++;
            payload = std::move(*plain);
        }
        nesn ^= 1;
        // Handling a control PDU may close the connection, after which nothing here may touch this
        // object.
        if (llid == 3)
        {
            control(payload);
            if (!e.conns.find(h))
                return;
        }
        else if (llid == 2 || (llid == 1 && !payload.empty()))
        {
            Bytes b;
            // The ACL header sets 0x2000 for a start fragment and 0x1000 for a continuation. An
            // empty LLID 1 PDU is not forwarded.
            b.u16(static_cast<uint16_t>(h | (llid == 2 ? 0x2000 : 0x1000)))
                .u16(static_cast<uint16_t>(payload.size()));
            b.put(payload);
            e.host.send(h4::kAcl, std::move(b.v));
        }
    }
    peerMd = md;
    if (ourTerminateAcked)
    {
        e.conns.close(h, status::kLocalHostTerminated);
        return;
    }
    if (!central)
    {
        // A peripheral answers every received packet one inter-frame space after it ends.
        evTimer = at(f.end + kIfs, &Connection::txStep);
        return;
    }
    Time nextAnchor = anchor + p.interval * kConnUnit;
    // A central sends again only if a further exchange at maximum sizes, plus the margin, ends
    // before the next anchor.
    Time need = f.end + kIfs + maxFrameAirtime(false) + kIfs + maxFrameAirtime(true) + kEventMargin;
    bool more = md || moreData() || forceOneMore || closeAfterTx;
    if (more && need < nextAnchor)
    {
        forceOneMore = false;
        evTimer = at(f.end + kIfs, &Connection::txStep);
        return;
    }
    closeEvent();
}

} // namespace sim::controller

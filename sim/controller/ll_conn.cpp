// Link layer of the virtual controller, part 2: connections. Connection
// events on channel selection algorithm #1, SN/NESN acknowledgement, ACL
// data with credits, the LL control procedures and encryption.
#include <algorithm>
#include <cstring>

#include "sim/controller/controller.hpp"

namespace sim::controller
{

namespace
{
// Gap between the end of one frame and the start of the reply. A receiver expecting a reply opens
// its window from kIfs - kIfsSlack to kIfs + kIfsSlack after its own frame ends, which is 148 to
// 152 µs.
constexpr Time kIfs = 150 * kNsPerUs;
constexpr Time kIfsSlack = 2 * kNsPerUs;
// A peripheral's event timer fires this long before the anchor. It accepts a first frame up to
// this long after the anchor plus windowSize.
constexpr Time kWidening = 16 * kNsPerUs;
// Unit of the connection interval: an interval of 24 gives 24 * 1.25 ms = 30 ms between anchors.
constexpr Time kConnUnit = 1250 * kNsPerUs;
// Spare time that must remain before the next anchor when the central decides whether one more
// exchange fits in the current event.
constexpr Time kEventMargin = 150 * kNsPerUs;

// Opcodes carried in the first payload byte of llid 3 (control) PDUs. llControl dispatches on
// them, and the controller builds its own control PDUs from the same values.
enum LlOp : uint8_t
{
    kConnUpdateInd = 0x00,
    kChannelMapInd = 0x01,
    kTerminateInd = 0x02,
    kEncReq = 0x03,
    kEncRsp = 0x04,
    kStartEncReq = 0x05,
    kStartEncRsp = 0x06,
    kUnknownRsp = 0x07,
    kFeatureReq = 0x08,
    kFeatureRsp = 0x09,
    kPauseEncReq = 0x0A,
    kPauseEncRsp = 0x0B,
    kVersionInd = 0x0C,
    kRejectInd = 0x0D,
    kPeripheralFeatureReq = 0x0E,
    kConnParamReq = 0x0F,
    kConnParamRsp = 0x10,
    kRejectExtInd = 0x11,
    kPingReq = 0x12,
    kPingRsp = 0x13,
    kLengthReq = 0x14,
    kLengthRsp = 0x15,
};

// Turns an octet count into the paired time field: (octets + 14) * 8. For example, 27 gives 328
// and 251 gives 2120, which match the bounds kLeSetDataLength accepts for time.
uint16_t octetsTime(uint16_t octets)
{
    return static_cast<uint16_t>((octets + 14) * 8);
}

// Reads eight little-endian bytes. The loop starts at p[7] and shifts left before each OR, so p[0]
// ends up in the lowest byte.
uint64_t le64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
        v = (v << 8) | p[i];
    return v;
}

// Range checks for interval (mn..mx, in 1.25 ms units), latency and timeout (in 10 ms units). The
// last test means timeout * 10 ms > 2 * (1 + lat) * mx * 1.25 ms. Example: mx 80 and lat 4 give 5
// * 80 = 400, so to must be at least 101. The uint32 arithmetic keeps (1 + lat) * mx, up to 500 *
// 3200, from overflowing.
bool paramsValid(uint16_t mn, uint16_t mx, uint16_t lat, uint16_t to)
{
    return mn >= 6 && mx <= 0x0C80 && mn <= mx && lat <= 0x01F3 && to >= 0x0A && to <= 0x0C80 &&
           static_cast<uint32_t>(to) * 4 > (1u + lat) * mx;
}
} // namespace

// Returns nullptr for an unknown handle. Timer callbacks and code after llControl look the handle
// up again because the Conn may have been erased in between.
Controller::Conn *Controller::conn(uint16_t handle)
{
    auto it = conns_.find(handle);
    return it == conns_.end() ? nullptr : it->second.get();
}

Controller::Conn &Controller::newConn(bool central)
{
    // Skips handles still in use. Past 0x0EFF the counter wraps to 1.
    while (conns_.count(nextHandle_))
        nextHandle_ = static_cast<uint16_t>(nextHandle_ >= 0x0EFF ? 1 : nextHandle_ + 1);
    uint16_t h = nextHandle_;
    // Advances past the handle just taken, so the next connection starts its search one higher.
    nextHandle_ = static_cast<uint16_t>(nextHandle_ >= 0x0EFF ? 1 : nextHandle_ + 1);
    auto c = std::make_unique<Conn>();
    c->handle = h;
    c->central = central;
    c->createdAt = clock_.now();
    // Without the data length option the transmit size stays at the minimum 27. With it, the
    // default is capped by the configured maximum.
    c->connTxOctets = cfg_.dataLength ? std::min(defTxOctets_, cfg_.maxTxOctets) : 27;
    // The reference is taken before the unique_ptr moves into the map. The Conn object itself does
    // not move, so ref stays valid.
    Conn &ref = *c;
    conns_[h] = std::move(c);
    // Starts length negotiation as soon as the connection exists if more than 27 octets are
    // wanted. The LENGTH_REQ carries our receive maximum and then our transmit size, each followed
    // by its time. lengthReqSent keeps kLeSetDataLength from sending a second request.
    if (cfg_.dataLength && ref.connTxOctets > 27)
    {
        Bytes b;
        b.u8(kLengthReq)
            .u16(cfg_.maxRxOctets)
            .u16(octetsTime(cfg_.maxRxOctets))
            .u16(ref.connTxOctets)
            .u16(octetsTime(ref.connTxOctets));
        queueCtrl(ref, b.v);
        ref.lengthReqSent = true;
    }
    return ref;
}

void Controller::connComplete(Conn &c, uint8_t st)
{
    Bytes b;
    bool enhanced = leEventEnabled(evt::kLeEnhancedConnComplete);
    b.u8(st).u16(c.handle).u8(c.central ? 0 : 1);
    if (enhanced)
    {
        // The address type gets bit 1 set when a peer resolvable address is known. The local and
        // peer resolvable addresses follow, each as an all-zero address when absent.
        b.u8(static_cast<uint8_t>(c.peer.type | (c.peerRpa ? 2 : 0))).put(c.peer.a);
        b.put(c.localRpa ? *c.localRpa : BdAddr{}).put(c.peerRpa ? *c.peerRpa : BdAddr{});
    }
    else
        b.u8(c.peer.type).put(c.peer.a);
    b.u16(c.p.interval).u16(c.p.latency).u16(c.p.timeout).u8(0);
    leEvent(enhanced ? evt::kLeEnhancedConnComplete : evt::kLeConnComplete, b.v);
}

void Controller::queueCtrl(Conn &c, std::vector<uint8_t> pdu, Fixup fx)
{
    // Control PDUs always use llid 3. nextPdu serves ctrlQ before any ACL data, and the fixup
    // marks a PDU whose fields are filled in at its first transmission.
    TxPdu p;
    p.llid = 3;
    p.payload = std::move(pdu);
    p.fixup = fx;
    c.ctrlQ.push_back(std::move(p));
}

uint8_t Controller::selectChannel(Conn &c)
{
    // Unmapped channel = (previous unmapped + hop) mod 37. For example, 30 + 10 gives 3.
    // lastUnmapped stores this value, not the remapped one, so the sequence does not depend on the
    // channel map.
    uint8_t unmapped = static_cast<uint8_t>((c.lastUnmapped + c.hop) % 37);
    c.lastUnmapped = unmapped;
    // Bit ch % 8 of byte ch / 8 in chm marks channel ch as used.
    auto used = [&](uint8_t ch) { return (c.chm[ch / 8] >> (ch % 8)) & 1; };
    if (used(unmapped))
        return radio::rfChannelOfData(unmapped);
    // When the unmapped channel is unused, it is remapped to the used channel at index unmapped %
    // n. With used channels {0, 5, 9} and unmapped 3, index 0 gives channel 0. An empty map falls
    // back to the unmapped channel.
    uint8_t list[37];
    uint8_t n = 0;
    for (uint8_t ch = 0; ch < 37; ch++)
        if (used(ch))
            list[n++] = ch;
    if (n == 0)
        return radio::rfChannelOfData(unmapped);
    return radio::rfChannelOfData(list[unmapped % n]);
}

Time Controller::maxFrameAirtime(const Conn &c, bool rx) const
{
    // Worst-case airtime of one frame at the effective size for that direction: 2 header octets,
    // the payload and 4 more octets. It sizes receive timeouts and the central's check for whether
    // another exchange fits.
    return radio::airtimeNs(2 + (rx ? c.effRx : c.effTx) + 4);
}

bool Controller::dataPaused(const Conn &c) const
{
    // While encryption is starting or pausing, or the link is closing, only control PDUs may go
    // out. ACL data waits in dataQ.
    return c.enc == EncState::Starting || c.enc == EncState::Pausing || c.terminating ||
           c.closeAfterTx;
}

bool Controller::moreData(const Conn &c) const
{
    // Drives the MD bit: queued control PDUs always count, ACL data only when not paused.
    return !c.ctrlQ.empty() || (!dataPaused(c) && !c.dataQ.empty());
}

std::array<uint8_t, 13> Controller::nonce(const Conn &c, uint64_t ctr, bool fromCentral) const
{
    // Layout: bytes 0 to 3 hold the low 32 counter bits, and byte 4 holds counter bits 32 to 38
    // plus 0x80 for packets sent by the central. Bytes 5 to 12 hold the IV. For example, counter 5
    // from the central gives n[0] = 5 and n[4] = 0x80.
    std::array<uint8_t, 13> n{};
    for (int i = 0; i < 4; i++)
        n[static_cast<std::size_t>(i)] = static_cast<uint8_t>(ctr >> (8 * i));
    n[4] = static_cast<uint8_t>(((ctr >> 32) & 0x7F) | (fromCentral ? 0x80 : 0));
    std::memcpy(n.data() + 5, c.iv.data(), 8);
    return n;
}

void Controller::encStartKeys(Conn &c)
{
    // SKD = SKDs || SKDm and IV = IVs || IVm, least significant parts first.
    crypto::Block skdLe;
    // Must run only after both SKD halves are known: the central calls it on ENC_RSP, the
    // peripheral on the host's LTK reply. The key is computed with the LTK as AES key over the
    // SKD, both byte-reversed. Both counters restart at 0.
    std::memcpy(skdLe.data(), c.skdm.data(), 8);
    std::memcpy(skdLe.data() + 8, c.skds.data(), 8);
    c.skMsb = crypto::aes128(crypto::reversed(c.ltk), crypto::reversed(skdLe));
    c.txCtr = c.rxCtr = 0;
}

Controller::TxPdu Controller::nextPdu(Conn &c, bool &md)
{
    // Until ackReceived clears haveCur, the same PDU and its stored ciphertext curAir are resent.
    // The encryption counter therefore advances once per new PDU, not per transmission.
    if (c.haveCur)
    {
        stats_.retransmissions++;
        md = moreData(c);
        return c.cur;
    }
    TxPdu p;
    // Control PDUs come first, then a slice of the head host packet. With both queues empty, an
    // empty default TxPdu goes out to keep the exchange going.
    if (!c.ctrlQ.empty())
    {
        p = std::move(c.ctrlQ.front());
        c.ctrlQ.pop_front();
        // The 12-byte CONN_UPDATE_IND holds interval, latency and timeout at bytes 4 to 9 and the
        // instant at bytes 10 and 11. For example, counter 100 and latency 2 give instant 108. The
        // central records the same values as its own pending update, so connEventStart applies
        // them at that event.
        if (p.fixup == Fixup::ConnUpdate && p.payload.size() == 12)
        {
            // The instant is fixed when the indication first goes out.
            uint16_t instant = static_cast<uint16_t>(c.counter + 6 + c.p.latency);
            p.payload[10] = static_cast<uint8_t>(instant);
            p.payload[11] = static_cast<uint8_t>(instant >> 8);
            c.pendingUpdate =
                ConnParams{le16(&p.payload[4]), le16(&p.payload[6]), le16(&p.payload[8])};
            c.updateInstant = instant;
            p.fixup = Fixup::None;
        }
    }
    else if (!dataPaused(c) && !c.dataQ.empty())
    {
        HostPacket &hp = c.dataQ.front();
        // Fragments the host packet into at most effTx octets. For example, 100 bytes with effTx
        // 27 go out as 27, 27, 27 and 19. Only the first fragment of a packet marked start gets
        // llid 2; the rest get llid 1.
        std::size_t take = std::min<std::size_t>(c.effTx, hp.data.size() - hp.offset);
        p.llid = (hp.offset == 0 && hp.start) ? 2 : 1;
        p.payload.assign(hp.data.begin() + static_cast<long>(hp.offset),
                         hp.data.begin() + static_cast<long>(hp.offset + take));
        hp.offset += take;
        // Only the final fragment carries completesHostPacket, so each host packet returns exactly
        // one buffer credit when acknowledged.
        if (hp.offset >= hp.data.size())
        {
            p.completesHostPacket = true;
            c.dataQ.pop_front();
        }
    }
    c.cur = p;
    c.haveCur = true;
    // Empty PDUs are sent in plain and do not consume a counter value.
    if (c.txEnc && !p.payload.empty())
    {
        c.curAir = crypto::ccmEncrypt(c.skMsb, nonce(c, c.txCtr, c.central), p.llid, p.payload);
        c.txCtr++;
    }
    else
        c.curAir = p.payload;
    md = moreData(c);
    return p;
}

void Controller::ackReceived(Conn &c)
{
    // SN flips on every acknowledgement. A pending PDU, if any, is then dropped, and the credit of
    // a finished host packet is returned.
    c.sn ^= 1;
    if (!c.haveCur)
        return;
    c.haveCur = false;
    if (c.cur.completesHostPacket)
    {
        c.completed++;
        if (aclOutstanding_ > 0)
            aclOutstanding_--;
    }
}

void Controller::reportCompleted(Conn &c)
{
    // Sends one Number Of Completed Packets entry for this handle and resets the count. It is
    // called at each event end and at close.
    if (c.completed == 0)
        return;
    Bytes b;
    b.u8(1).u16(c.handle).u16(static_cast<uint16_t>(c.completed));
    c.completed = 0;
    event(evt::kNumCompletedPackets, b.v);
}

void Controller::scheduleNextEvent(Conn &c)
{
    // Counter and anchor advance once per interval even for skipped events, so instants and
    // channel hopping stay in step with the peer. The peripheral's timer fires kWidening before
    // the anchor to open its receive window early.
    c.counter++;
    c.anchor += c.p.interval * kConnUnit;
    uint16_t h = c.handle;
    c.evTimer = llAt(c.central ? c.anchor : c.anchor - kWidening, [this, h] { connEventStart(h); });
}

void Controller::connEventStart(uint16_t h)
{
    Conn *cp = conn(h);
    if (!cp)
        return;
    Conn &c = *cp;
    // The timer has fired, so its id is cleared before anything could cancel it.
    c.evTimer = 0;
    // A pending update takes effect at the event whose counter equals the instant, before the
    // channel for that event is chosen.
    if (c.pendingUpdate && c.counter == c.updateInstant)
        applyUpdate(c);
    c.rfChannel = selectChannel(c);

    // Timeout is in 10 ms units; 100 gives 1 s.
    Time supervision = c.p.timeout * 10 * kNsPerMs;
    Time now = clock_.now();
    // If a TERMINATE_IND we sent is still unacknowledged after the supervision time, the link is
    // closed locally.
    if (c.terminating && now - c.termStarted > supervision)
    {
        connClose(h, status::kLocalHostTerminated);
        return;
    }
    // Until the first frame arrives, a link that reaches event 6 fails to establish. After that,
    // supervision runs from the last received frame.
    if (!c.everRx)
    {
        if (c.counter >= 6)
        {
            connLost(c, status::kConnFailedToEstablish);
            return;
        }
    }
    else if (now - c.lastRx > supervision)
    {
        connLost(c, status::kConnectionTimeout);
        return;
    }

    // While the radio belongs to another connection, test mode or silence, this event is skipped.
    // Its timing still advances. Advertising is pre-empted instead.
    if ((busy_ == Owner::Conn && busyHandle_ != h) || busy_ == Owner::Test || silent_)
    {
        stats_.skippedConnEvents++;
        scheduleNextEvent(c);
        return;
    }
    if (busy_ == Owner::Adv)
        advAbortEvent();
    busy_ = Owner::Conn;
    busyHandle_ = h;
    // Takes the receiver from scanning for the duration of the event. The per-event flags start
    // fresh here.
    rxOff(Owner::Scan);
    c.peerMd = false;
    c.forceOneMore = false;
    c.firstRxInEvent = true;
    // The central opens the event by transmitting.
    if (c.central)
    {
        connTx(c);
        return;
    }
    // The peripheral listens from now (anchor - kWidening) up to anchor + kWidening + windowSize.
    // The timeout allows a longest frame to start at the latest moment.
    rxOn(Owner::Conn, c.rfChannel, c.aa, h);
    c.rxEarliest = now;
    c.rxLatest = c.anchor + kWidening + c.windowSize;
    c.rxTimer = llAt(c.rxLatest + maxFrameAirtime(c, true), [this, h] { connRxTimeout(h); });
}

void Controller::connTx(Conn &c)
{
    bool md = false;
    TxPdu p = nextPdu(c, md);
    std::vector<uint8_t> pdu;
    pdu.reserve(2 + c.curAir.size());
    // Header byte: llid in bits 0 and 1, NESN bit 2, SN bit 3, MD bit 4. For example, llid 2, nesn
    // 1, sn 0 and md set give 0x16. The length byte counts the bytes on air, so ciphertext when
    // encrypting.
    pdu.push_back(static_cast<uint8_t>(p.llid | (c.nesn << 2) | (c.sn << 3) | (md ? 0x10 : 0)));
    pdu.push_back(static_cast<uint8_t>(c.curAir.size()));
    pdu.insert(pdu.end(), c.curAir.begin(), c.curAir.end());
    Time end = clock_.now() + radio::airtimeNs(pdu.size());
    transmit(c.rfChannel, c.aa, std::move(pdu));
    uint16_t h = c.handle;

    if (c.closeAfterTx)
    {
        // This packet acknowledges the peer's TERMINATE_IND.
        uint8_t reason = c.closeReason;
        // The close happens when this frame's airtime ends, with the reason the peer gave.
        c.evTimer = llAt(end, [this, h, reason] { connClose(h, reason); });
        return;
    }
    // A peripheral whose TERMINATE_IND is out waits for the central's
    // acknowledgement in the same event.
    bool listen = c.central || c.peerMd || md || c.terminating;
    // The central always listens for a reply. A peripheral listens again only if either side has
    // more to send or it is terminating; otherwise its reply ends the event.
    c.evTimer = llAt(end,
                     [this, h, listen]
                     {
                         Conn *cp = conn(h);
                         if (!cp)
                             return;
                         cp->evTimer = 0;
                         if (!listen)
                         {
                             connCloseEvent(*cp);
                             return;
                         }
                         Time now = clock_.now();
                         rxOn(Owner::Conn, cp->rfChannel, cp->aa, h);
                         // The reply must start within kIfs ± kIfsSlack after our frame ended.
                         cp->rxEarliest = now + kIfs - kIfsSlack;
                         cp->rxLatest = now + kIfs + kIfsSlack;
                         cp->rxTimer = llAt(cp->rxLatest + maxFrameAirtime(*cp, true),
                                            [this, h] { connRxTimeout(h); });
                     });
}

void Controller::connRxTimeout(uint16_t h)
{
    // No acceptable frame arrived in the window, so the event ends.
    Conn *c = conn(h);
    if (!c)
        return;
    c->rxTimer = 0;
    connCloseEvent(*c);
}

void Controller::connCloseEvent(Conn &c)
{
    // Ends the event: receiver off if still ours, completed packets reported, next event
    // scheduled. The radio is freed only if this connection holds it.
    llCancel(c.rxTimer);
    if (rx_.owner == Owner::Conn && rx_.handle == c.handle)
        rxOff(Owner::Conn);
    reportCompleted(c);
    scheduleNextEvent(c);
    if (busy_ == Owner::Conn && busyHandle_ == c.handle)
        radioFree();
}

void Controller::connOnRx(Conn &c, const radio::AirFrame &f, int8_t rssi)
{
    // Frames starting outside the receive window, or whose length byte plus the 2 header bytes
    // does not equal the frame size, are ignored. The window timer then keeps running.
    if (f.start < c.rxEarliest || f.start > c.rxLatest || f.pdu.size() < 2 ||
        f.pdu[1] + 2u != f.pdu.size())
        return;
    uint16_t h = c.handle;
    llCancel(c.rxTimer);
    rxOff(Owner::Conn);
    c.lastRx = clock_.now();
    c.everRx = true;
    c.rssi = rssi;
    // The peripheral re-anchors to the actual start of the first frame in each event, absorbing
    // clock drift. After this sync, the extra window from an update is no longer needed.
    if (!c.central && c.firstRxInEvent)
    {
        c.anchor = f.start;
        c.windowSize = 0;
    }
    c.firstRxInEvent = false;

    uint8_t hdr = f.pdu[0];
    uint8_t llid = hdr & 3;
    uint8_t nesn = (hdr >> 2) & 1, sn = (hdr >> 3) & 1;
    bool md = (hdr >> 4) & 1;

    bool ourTerminateAcked = false;
    // NESN differing from our SN acknowledges our last PDU. Whether that PDU was our TERMINATE_IND
    // must be read before ackReceived clears haveCur.
    if (nesn != c.sn)
    {
        ourTerminateAcked = c.haveCur && c.cur.llid == 3 && !c.cur.payload.empty() &&
                            c.cur.payload[0] == kTerminateInd;
        ackReceived(c);
    }
    // SN equal to our NESN means a new PDU; a resent duplicate skips this block but still served
    // for acknowledgement above. A failed decryption returns before NESN flips, so the PDU is
    // never acknowledged.
    if (sn == c.nesn)
    {
        std::vector<uint8_t> payload(f.pdu.begin() + 2, f.pdu.end());
        if (!payload.empty() && c.rxEnc)
        {
            auto plain = crypto::ccmDecrypt(c.skMsb, nonce(c, c.rxCtr, !c.central), llid, payload);
            if (!plain)
            {
                // A MIC failure ends the connection at once, unacknowledged.
                connClose(h, status::kMicFailure);
                return;
            }
            c.rxCtr++;
            payload = std::move(*plain);
        }
        // Flipping NESN acknowledges this PDU in our next transmission.
        c.nesn ^= 1;
        if (llid == 3)
        {
            // Control handling can close the link, for example on a passed instant, so the handle
            // is checked again.
            llControl(c, payload);
            if (!conn(h))
                return;
        }
        else if (llid == 2 || (llid == 1 && !payload.empty()))
        {
            // llid 1 with no payload is an empty PDU and is not passed up. Data goes to the host
            // with packet boundary flag 0x2000 for a start fragment or 0x1000 for a continuation.
            Bytes b;
            b.u16(static_cast<uint16_t>(h | (llid == 2 ? 0x2000 : 0x1000)))
                .u16(static_cast<uint16_t>(payload.size()));
            b.put(payload);
            toHost(h4::kAcl, std::move(b.v), 0);
        }
    }
    c.peerMd = md;
    if (ourTerminateAcked)
    {
        connClose(h, status::kLocalHostTerminated);
        return;
    }
    if (!c.central)
    {
        // A peripheral answers every accepted frame kIfs after it ends.
        c.evTimer = llAt(f.end + kIfs,
                         [this, h]
                         {
                             if (Conn *cp = conn(h))
                             {
                                 cp->evTimer = 0;
                                 connTx(*cp);
                             }
                         });
        return;
    }
    // The central starts another exchange only if the worst case (gap, our frame, gap, reply,
    // margin) ends before the next anchor. Otherwise the event closes even with data pending.
    Time nextAnchor = c.anchor + c.p.interval * kConnUnit;
    Time need =
        f.end + kIfs + maxFrameAirtime(c, false) + kIfs + maxFrameAirtime(c, true) + kEventMargin;
    // forceOneMore is set when a TERMINATE_IND arrives, so the central still sends the
    // acknowledging packet.
    bool more = md || moreData(c) || c.forceOneMore || c.closeAfterTx;
    if (more && need < nextAnchor)
    {
        c.forceOneMore = false;
        c.evTimer = llAt(f.end + kIfs,
                         [this, h]
                         {
                             if (Conn *cp = conn(h))
                             {
                                 cp->evTimer = 0;
                                 connTx(*cp);
                             }
                         });
        return;
    }
    connCloseEvent(c);
}

void Controller::connLost(Conn &c, uint8_t reason)
{
    connClose(c.handle, reason);
}

void Controller::connClose(uint16_t h, uint8_t reason)
{
    Conn *c = conn(h);
    if (!c)
        return;
    // Both timers are cancelled so no callback runs for an erased handle, although callbacks also
    // re-check with conn().
    llCancel(c->evTimer);
    llCancel(c->rxTimer);
    if (rx_.owner == Owner::Conn && rx_.handle == h)
        rxOff(Owner::Conn);
    // Packets still queued go back to the host with the disconnection.
    unsigned held = static_cast<unsigned>(c->dataQ.size());
    // Each host packet still in dataQ holds one credit, even if partly sent. So does a final
    // fragment in flight, whose packet has already left dataQ. The credits are returned, clamped
    // at zero.
    if (c->haveCur && c->cur.completesHostPacket)
        held++;
    aclOutstanding_ = held > aclOutstanding_ ? 0 : aclOutstanding_ - held;
    // Completed packets are reported before Disconnection Complete.
    reportCompleted(*c);
    Bytes b;
    b.u8(0).u16(h).u8(reason);
    event(evt::kDisconnectionComplete, b.v);
    // Radio ownership is read before the erase, since busyHandle_ names this handle.
    bool hadRadio = busy_ == Owner::Conn && busyHandle_ == h;
    conns_.erase(h);
    if (hadRadio)
        radioFree();
}

void Controller::applyUpdate(Conn &c)
{
    // Replaces the parameters at the instant. A peripheral widens its next receive window by one
    // connection unit for the new timing.
    c.p = *c.pendingUpdate;
    c.pendingUpdate.reset();
    if (!c.central)
        c.windowSize = kConnUnit;
    // Clears the procedure flags so a new update can be started. Completion is reported for every
    // applied update, whoever started it.
    c.updateFromHost = false;
    c.paramReqSent = false;
    Bytes b;
    b.u8(0).u16(c.handle).u16(c.p.interval).u16(c.p.latency).u16(c.p.timeout);
    leEvent(evt::kLeConnUpdateComplete, b.v);
}

void Controller::dataLengthChanged(Conn &c, uint16_t remoteRx, uint16_t remoteTx)
{
    // Effective size = max(27, min(ours, peer's opposite direction)). For example, our 251 against
    // a remote receive of 100 gives tx 100. The host hears only when a value actually changes.
    uint16_t tx = std::max<uint16_t>(27, std::min(c.connTxOctets, remoteRx));
    uint16_t rx = std::max<uint16_t>(27, std::min(cfg_.maxRxOctets, remoteTx));
    if (tx == c.effTx && rx == c.effRx)
        return;
    c.effTx = tx;
    c.effRx = rx;
    Bytes b;
    b.u16(c.handle).u16(tx).u16(octetsTime(tx)).u16(rx).u16(octetsTime(rx));
    leEvent(evt::kLeDataLengthChange, b.v);
}

void Controller::encDone(Conn &c, uint8_t st)
{
    Bytes b;
    // A successful restart after a pause is reported as a key refresh. Any other outcome is an
    // Encryption Change with enabled = 1 only on success.
    if (st == 0 && c.refresh)
    {
        b.u8(0).u16(c.handle);
        event(evt::kEncryptionKeyRefresh, b.v);
    }
    else
    {
        b.u8(st).u16(c.handle).u8(st == 0 ? 1 : 0);
        event(evt::kEncryptionChange, b.v);
    }
    c.refresh = false;
    // On failure the state stays On if transmit encryption is still active, else Off.
    c.enc = st == 0 ? EncState::On : (c.txEnc ? EncState::On : EncState::Off);
}

void Controller::llControl(Conn &c, const std::vector<uint8_t> &pl)
{
    // d points past the opcode and n counts parameter bytes. Handlers check n and the role first;
    // unknown() answers UNKNOWN_RSP naming the opcode.
    if (pl.empty())
        return;
    uint8_t opcode = pl[0];
    const uint8_t *d = pl.data() + 1;
    std::size_t n = pl.size() - 1;
    auto unknown = [&] { queueCtrl(c, {kUnknownRsp, opcode}); };
    auto localFeatures = [&]
    {
        Bytes b;
        uint64_t f = leFeatures();
        for (int i = 0; i < 8; i++)
            b.u8(static_cast<uint8_t>(f >> (8 * i)));
        return b.v;
    };

    switch (opcode)
    {
        case kConnUpdateInd:
        {
            // Only a peripheral accepts this, with 11 parameter bytes: window size, window offset,
            // interval, latency, timeout, instant.
            if (c.central || n != 11)
                return unknown();
            uint16_t instant = le16(d + 9);
            // Modular 16-bit compare: instant - counter of 0x8000 or more means the instant is
            // behind. For example, counter 100 and instant 99 give 0xFFFF, so the link is dropped.
            if (static_cast<uint16_t>(instant - c.counter) >= 0x8000)
            {
                connLost(c, status::kInstantPassed);
                return;
            }
            c.pendingUpdate = ConnParams{le16(d + 3), le16(d + 5), le16(d + 7)};
            c.updateInstant = instant;
            return;
        }
        case kChannelMapInd:
            // Channel map updates are not initiated here; a peer's is taken at
            // its instant only approximately: right away.
            if (n == 7)
            {
                // The top three bits of byte 4 are masked so only channels 0 to 36 can be marked
                // used.
                std::memcpy(c.chm.data(), d, 5);
                c.chm[4] &= 0x1F;
            }
            return;
        case kTerminateInd:
            // Marks the link to close after our next packet, which acknowledges this one. ACL data
            // pauses meanwhile, and forceOneMore makes a central send it within this event.
            if (n != 1)
                return;
            c.closeAfterTx = true;
            c.closeReason = d[0];
            c.forceOneMore = true;
            return;
        case kEncReq:
        {
            // Parameters: Rand 8, EDIV 2, SKDm 8, IVm 4. The peripheral supplies its own SKDs and
            // IVs in ENC_RSP, then asks the host for the key. If that event is masked, it rejects
            // with key missing at once.
            if (c.central || n != 22 || !cfg_.encryption)
                return unknown();
            std::memcpy(c.rand.data(), d, 8);
            c.ediv = le16(d + 8);
            std::memcpy(c.skdm.data(), d + 10, 8);
            std::memcpy(c.iv.data(), d + 18, 4);
            leRand(c.skds.data(), 8);
            leRand(c.iv.data() + 4, 4);
            c.enc = EncState::Starting;
            Bytes b;
            b.u8(kEncRsp).put(c.skds).put(c.iv.data() + 4, 4);
            queueCtrl(c, b.v);
            c.awaitingLtk = true;
            if (leEventEnabled(evt::kLeLtkRequest))
            {
                Bytes e;
                e.u16(c.handle).put(c.rand).u16(c.ediv);
                leEvent(evt::kLeLtkRequest, e.v);
            }
            else
            {
                c.awaitingLtk = false;
                queueCtrl(c, {kRejectExtInd, kEncReq, status::kPinOrKeyMissing});
                c.enc = EncState::Off;
            }
            return;
        }
        case kEncRsp:
            // The central takes the peripheral's SKD and IV halves and derives the key. It then
            // waits for START_ENC_REQ.
            if (!c.central || n != 12 || c.enc != EncState::Starting)
                return;
            std::memcpy(c.skds.data(), d, 8);
            std::memcpy(c.iv.data() + 4, d + 8, 4);
            encStartKeys(c);
            return;
        case kStartEncReq:
            if (!c.central || c.enc != EncState::Starting)
                return;
            // The central turns on both directions now. Because nextPdu encrypts at send time, the
            // queued START_ENC_RSP goes out encrypted.
            c.txEnc = c.rxEnc = true;
            queueCtrl(c, {kStartEncRsp});
            return;
        case kStartEncRsp:
            // The peripheral, on receiving the central's encrypted response, starts encrypting and
            // answers. The central, on receiving that answer, is done; both sides report.
            if (c.enc != EncState::Starting)
                return;
            if (!c.central)
            {
                c.txEnc = true;
                queueCtrl(c, {kStartEncRsp});
            }
            encDone(c, status::kSuccess);
            return;
        case kUnknownRsp:
        case kRejectInd:
        case kRejectExtInd:
        {
            // What the peer refused: named by the response, or the
            // encryption request for a plain reject.
            uint8_t about = static_cast<uint8_t>(kEncReq);
            // A plain REJECT_IND names no opcode, so it is taken as refusing encryption. For
            // example, REJECT_EXT_IND with {kConnParamReq, e} clears paramReqSent and reports a
            // failed connection update with error e and the current parameters.
            if ((opcode == kUnknownRsp || opcode == kRejectExtInd) && n >= 1)
                about = d[0];
            uint8_t err = opcode == kUnknownRsp  ? status::kUnsupportedRemoteFeature
                          : opcode == kRejectInd ? (n >= 1 ? d[0] : status::kUnspecifiedError)
                                                 : (n >= 2 ? d[1] : status::kUnspecifiedError);
            if (about == kLengthReq)
                c.lengthReqSent = false;
            else if (about == kFeatureReq || about == kPeripheralFeatureReq)
            {
                c.featureReqSent = false;
                if (c.hostWantsFeatures)
                {
                    c.hostWantsFeatures = false;
                    Bytes b;
                    b.u8(err).u16(c.handle).put(std::array<uint8_t, 8>{});
                    leEvent(evt::kLeReadRemoteFeaturesComplete, b.v);
                }
            }
            else if (about == kConnParamReq)
            {
                c.paramReqSent = false;
                Bytes b;
                b.u8(err).u16(c.handle).u16(c.p.interval).u16(c.p.latency).u16(c.p.timeout);
                leEvent(evt::kLeConnUpdateComplete, b.v);
            }
            else if ((about == kEncReq || about == kPauseEncReq) && c.central &&
                     c.enc != EncState::On)
            {
                // Only a central whose encryption is not yet On ends the failed start: both
                // directions off and the error reported.
                c.txEnc = c.rxEnc = false;
                encDone(c, err);
            }
            return;
        }
        case kFeatureReq:
        case kPeripheralFeatureReq:
        {
            if (n != 8)
                return;
            // Stores the peer's features and answers with ours, least significant byte first.
            c.remoteFeatures = le64(d);
            std::vector<uint8_t> rsp{kFeatureRsp};
            auto f = localFeatures();
            rsp.insert(rsp.end(), f.begin(), f.end());
            queueCtrl(c, rsp);
            return;
        }
        case kFeatureRsp:
            if (n != 8)
                return;
            c.remoteFeatures = le64(d);
            c.featureReqSent = false;
            if (c.hostWantsFeatures)
            {
                c.hostWantsFeatures = false;
                Bytes b;
                b.u8(0).u16(c.handle).put(d, 8);
                leEvent(evt::kLeReadRemoteFeaturesComplete, b.v);
            }
            return;
        case kPauseEncReq:
            // The peripheral's PAUSE_ENC_RSP is queued before txEnc is cleared, so it still goes
            // out encrypted. Incoming packets are no longer decrypted, and refresh marks the later
            // completion as a key refresh.
            if (c.central || c.enc != EncState::On)
                return unknown();
            queueCtrl(c, {kPauseEncRsp});
            c.rxEnc = false;
            c.enc = EncState::Pausing;
            c.refresh = true;
            return;
        case kPauseEncRsp:
            // The central, on the peripheral's response, stops encryption both ways, answers in
            // plain and restarts with fresh SKDm and IVm. It reuses Rand, EDIV and the key stored
            // by kLeStartEncryption. A peripheral receiving the central's response stops
            // encrypting.
            if (c.central && c.enc == EncState::Pausing)
            {
                c.rxEnc = c.txEnc = false;
                queueCtrl(c, {kPauseEncRsp});
                c.enc = EncState::Starting;
                leRand(c.skdm.data(), 8);
                leRand(c.iv.data(), 4);
                Bytes b;
                b.u8(kEncReq).put(c.rand).u16(c.ediv).put(c.skdm).put(c.iv.data(), 4);
                queueCtrl(c, b.v);
            }
            else if (!c.central)
                c.txEnc = false;
            return;
        case kVersionInd:
        {
            if (n != 5)
                return;
            // Stores the peer's version, answers once with ours, and reports to the host only if
            // it asked.
            std::array<uint8_t, 5> v;
            std::memcpy(v.data(), d, 5);
            c.remoteVersion = v;
            if (!c.versionSent)
            {
                c.versionSent = true;
                Bytes b;
                b.u8(kVersionInd)
                    .u8(cfg_.lmpVersion)
                    .u16(cfg_.manufacturer)
                    .u16(cfg_.lmpSubversion);
                queueCtrl(c, b.v);
            }
            if (c.hostWantsVersion)
            {
                c.hostWantsVersion = false;
                Bytes b;
                b.u8(0).u16(c.handle).put(v);
                event(evt::kReadRemoteVersionComplete, b.v);
            }
            return;
        }
        case kConnParamReq:
        {
            // A central answers directly when the host has not enabled the request event. It sends
            // CONN_UPDATE_IND with window 1, offset 0, the minimum interval and a zero instant
            // that nextPdu fills in.
            if (!c.central || !cfg_.connParamRequest || n != 23)
                return unknown();
            uint16_t mn = le16(d), mx = le16(d + 2), lat = le16(d + 4), to = le16(d + 6);
            if (!paramsValid(mn, mx, lat, to))
            {
                queueCtrl(c, {kRejectExtInd, kConnParamReq, status::kInvalidParams});
                return;
            }
            if (leEventEnabled(evt::kLeRemConnParamRequest))
            {
                c.paramReqPending = true;
                Bytes b;
                b.u16(c.handle).u16(mn).u16(mx).u16(lat).u16(to);
                leEvent(evt::kLeRemConnParamRequest, b.v);
            }
            else
            {
                Bytes b;
                b.u8(kConnUpdateInd).u8(1).u16(0).u16(mn).u16(lat).u16(to).u16(0);
                queueCtrl(c, b.v, Fixup::ConnUpdate);
            }
            return;
        }
        case kPingReq:
            // Any ping request gets a response.
            queueCtrl(c, {kPingRsp});
            return;
        case kPingRsp:
        case kConnParamRsp:
            return;
        case kLengthReq:
        case kLengthRsp:
        {
            if (!cfg_.dataLength)
                return unknown();
            if (n != 8)
                return;
            // Parameters: peer receive octets at 0, its time at 2, peer transmit octets at 4. A
            // request is answered with our values. Either way the effective sizes are recomputed.
            uint16_t remoteRx = le16(d), remoteTx = le16(d + 4);
            if (opcode == kLengthReq)
            {
                Bytes b;
                b.u8(kLengthRsp)
                    .u16(cfg_.maxRxOctets)
                    .u16(octetsTime(cfg_.maxRxOctets))
                    .u16(c.connTxOctets)
                    .u16(octetsTime(c.connTxOctets));
                queueCtrl(c, b.v);
            }
            else
                c.lengthReqSent = false;
            dataLengthChanged(c, remoteRx, remoteTx);
            return;
        }
        default:
            unknown();
            return;
    }
}

// ---------------------------------------------------------------------------
// Connection commands and ACL data

void Controller::commandConn(uint16_t opcode, const uint8_t *a, std::size_t)
{
    // Only the low 12 bits are the handle; the flag bits are dropped.
    uint16_t h = static_cast<uint16_t>(le16(a) & 0x0FFF);
    Conn *c = conn(h);
    auto ccHandle = [&](uint8_t st)
    {
        Bytes b;
        b.u8(st).u16(h);
        commandComplete(opcode, b.v);
    };
    switch (opcode)
    {
        case op::kDisconnect:
        {
            uint8_t reason = a[2];
            // Only the listed reason codes are accepted. TERMINATE_IND is queued and termStarted
            // starts the supervision close in connEventStart.
            bool ok = reason == 0x05 || reason == 0x13 || reason == 0x14 || reason == 0x15 ||
                      reason == 0x1A || reason == 0x29 || reason == 0x3B;
            if (!ok)
                return commandStatus(opcode, status::kInvalidParams);
            if (!c)
                return commandStatus(opcode, status::kUnknownConnection);
            if (c->terminating)
                return commandStatus(opcode, status::kCommandDisallowed);
            commandStatus(opcode, status::kSuccess);
            c->terminating = true;
            c->termReason = reason;
            c->termStarted = clock_.now();
            queueCtrl(*c, {kTerminateInd, reason});
            return;
        }
        case op::kReadRemoteVersion:
            if (!c)
                return commandStatus(opcode, status::kUnknownConnection);
            commandStatus(opcode, status::kSuccess);
            // A version already known is reported at once. Otherwise VERSION_IND goes out at most
            // once, and the event follows from llControl.
            if (c->remoteVersion)
            {
                Bytes b;
                b.u8(0).u16(h).put(*c->remoteVersion);
                event(evt::kReadRemoteVersionComplete, b.v);
                return;
            }
            c->hostWantsVersion = true;
            if (!c->versionSent)
            {
                c->versionSent = true;
                Bytes b;
                b.u8(kVersionInd)
                    .u8(cfg_.lmpVersion)
                    .u16(cfg_.manufacturer)
                    .u16(cfg_.lmpSubversion);
                queueCtrl(*c, b.v);
            }
            return;
        case op::kReadTxPowerLevel:
        {
            Bytes b;
            // Reports the controller-wide transmit power, with unknown connection as status when
            // the handle is not found.
            b.u8(c ? 0 : status::kUnknownConnection).u16(h).u8(static_cast<uint8_t>(txPowerDbm_));
            commandComplete(opcode, b.v);
            return;
        }
        case op::kReadAuthPayloadTimeout:
        {
            Bytes b;
            b.u8(c ? 0 : status::kUnknownConnection).u16(h).u16(c ? c->authPayloadTimeout : 0);
            commandComplete(opcode, b.v);
            return;
        }
        case op::kWriteAuthPayloadTimeout:
        {
            uint16_t to = le16(a + 2);
            if (!c)
                return ccHandle(status::kUnknownConnection);
            // The timeout in 10 ms units must cover interval * (1 + latency) in 1.25 ms units. For
            // example, interval 80 and latency 4 give 80 * 5 * 125 / 100 = 500, so to >= 50.
            if (to == 0 || static_cast<uint32_t>(to) * 10 < static_cast<uint32_t>(c->p.interval) *
                                                                (1u + c->p.latency) * 125 / 100)
                return ccHandle(status::kInvalidParams);
            c->authPayloadTimeout = to;
            return ccHandle(status::kSuccess);
        }
        case op::kReadRssi:
        {
            Bytes b;
            // Without a connection, RSSI is reported as 127.
            b.u8(c ? 0 : status::kUnknownConnection)
                .u16(h)
                .u8(static_cast<uint8_t>(c ? c->rssi : 127));
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeReadChannelMap:
        {
            Bytes b;
            b.u8(c ? 0 : status::kUnknownConnection)
                .u16(h)
                .put(c ? c->chm : std::array<uint8_t, 5>{});
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeReadPhy:
        {
            Bytes b;
            // Both PHY fields are always reported as 1.
            b.u8(c ? 0 : status::kUnknownConnection).u16(h).u8(1).u8(1);
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeConnUpdate:
        {
            uint16_t mn = le16(a + 2), mx = le16(a + 4), lat = le16(a + 6), to = le16(a + 8);
            if (!c)
                return commandStatus(opcode, status::kUnknownConnection);
            if (!paramsValid(mn, mx, lat, to))
                return commandStatus(opcode, status::kInvalidParams);
            // Only one update procedure at a time: a pending instant, our own request, or a host
            // update not yet applied.
            if (c->pendingUpdate || c->paramReqSent || c->updateFromHost)
                return commandStatus(opcode, status::kCommandDisallowed);
            // The central sends CONN_UPDATE_IND directly with the minimum interval; the instant is
            // filled in at first transmission.
            if (c->central)
            {
                commandStatus(opcode, status::kSuccess);
                c->updateFromHost = true;
                Bytes b;
                b.u8(kConnUpdateInd).u8(1).u16(0).u16(mn).u16(lat).u16(to).u16(0);
                queueCtrl(*c, b.v, Fixup::ConnUpdate);
                return;
            }
            // A peripheral needs the option enabled and a peer that does not lack feature bit 1.
            // Unknown peer features are allowed.
            if (!cfg_.connParamRequest || (c->remoteFeatures && !(*c->remoteFeatures & 2)))
                return commandStatus(opcode, status::kUnsupportedRemoteFeature);
            commandStatus(opcode, status::kSuccess);
            c->paramReqSent = true;
            Bytes b;
            // CONN_PARAM_REQ: min, max, latency, timeout, a zero byte, the current event counter,
            // then six 0xFFFF fields.
            b.u8(kConnParamReq).u16(mn).u16(mx).u16(lat).u16(to).u8(0).u16(c->counter);
            for (int i = 0; i < 6; i++)
                b.u16(0xFFFF);
            queueCtrl(*c, b.v);
            return;
        }
        case op::kLeReadRemoteFeatures:
        {
            if (!c)
                return commandStatus(opcode, status::kUnknownConnection);
            commandStatus(opcode, status::kSuccess);
            // Cached features answer at once. Otherwise one feature request is sent, its opcode
            // chosen by our role.
            if (c->remoteFeatures)
            {
                Bytes b;
                b.u8(0).u16(h);
                for (int i = 0; i < 8; i++)
                    b.u8(static_cast<uint8_t>(*c->remoteFeatures >> (8 * i)));
                leEvent(evt::kLeReadRemoteFeaturesComplete, b.v);
                return;
            }
            c->hostWantsFeatures = true;
            if (!c->featureReqSent)
            {
                c->featureReqSent = true;
                std::vector<uint8_t> req{c->central ? kFeatureReq : kPeripheralFeatureReq};
                uint64_t f = leFeatures();
                for (int i = 0; i < 8; i++)
                    req.push_back(static_cast<uint8_t>(f >> (8 * i)));
                queueCtrl(*c, req);
            }
            return;
        }
        case op::kLeStartEncryption:
        {
            if (!c)
                return commandStatus(opcode, status::kUnknownConnection);
            // Only a central not already mid-procedure may start. Parameters: Rand at 2, EDIV at
            // 10, LTK at 12.
            if (!c->central || c->enc == EncState::Starting || c->enc == EncState::Pausing)
                return commandStatus(opcode, status::kCommandDisallowed);
            commandStatus(opcode, status::kSuccess);
            std::memcpy(c->rand.data(), a + 2, 8);
            c->ediv = le16(a + 10);
            std::memcpy(c->ltk.data(), a + 12, 16);
            // With encryption already on, a pause runs first. PAUSE_ENC_RSP handling then restarts
            // with the new key as a key refresh.
            if (c->enc == EncState::On)
            {
                c->enc = EncState::Pausing;
                c->refresh = true;
                queueCtrl(*c, {kPauseEncReq});
                return;
            }
            c->enc = EncState::Starting;
            leRand(c->skdm.data(), 8);
            leRand(c->iv.data(), 4);
            Bytes b;
            b.u8(kEncReq).put(c->rand).u16(c->ediv).put(c->skdm).put(c->iv.data(), 4);
            queueCtrl(*c, b.v);
            return;
        }
        case op::kLeLtkReply:
        case op::kLeLtkNegReply:
        {
            if (!c)
                return ccHandle(status::kUnknownConnection);
            // Valid only while a peripheral waits after ENC_REQ.
            if (!c->awaitingLtk)
                return ccHandle(status::kCommandDisallowed);
            c->awaitingLtk = false;
            ccHandle(status::kSuccess);
            if (opcode == op::kLeLtkNegReply)
            {
                // A negative reply rejects the peer's ENC_REQ and leaves the link unencrypted.
                queueCtrl(*c, {kRejectExtInd, kEncReq, status::kPinOrKeyMissing});
                c->txEnc = c->rxEnc = false;
                c->enc = EncState::Off;
                c->refresh = false;
                return;
            }
            // Decryption turns on now, but START_ENC_REQ goes out in plain. Transmit encryption
            // starts when the central's START_ENC_RSP arrives.
            std::memcpy(c->ltk.data(), a + 2, 16);
            encStartKeys(*c);
            c->rxEnc = true;
            queueCtrl(*c, {kStartEncReq});
            return;
        }
        case op::kLeRemConnParamReply:
        case op::kLeRemConnParamNegReply:
        {
            if (!c)
                return ccHandle(status::kUnknownConnection);
            // Valid only after a remote request was passed to the host.
            if (!c->paramReqPending)
                return ccHandle(status::kCommandDisallowed);
            if (opcode == op::kLeRemConnParamNegReply)
            {
                c->paramReqPending = false;
                ccHandle(status::kSuccess);
                // The host's reason byte goes to the peer in REJECT_EXT_IND.
                queueCtrl(*c, {kRejectExtInd, kConnParamReq, a[2]});
                return;
            }
            uint16_t mn = le16(a + 2), mx = le16(a + 4), lat = le16(a + 6), to = le16(a + 8);
            if (!paramsValid(mn, mx, lat, to))
                return ccHandle(status::kInvalidParams);
            c->paramReqPending = false;
            ccHandle(status::kSuccess);
            Bytes b;
            b.u8(kConnUpdateInd).u8(1).u16(0).u16(mn).u16(lat).u16(to).u16(0);
            queueCtrl(*c, b.v, Fixup::ConnUpdate);
            return;
        }
        case op::kLeSetDataLength:
        {
            uint16_t oct = le16(a + 2), t = le16(a + 4);
            // Accepts 27 to 251 octets and 328 to 17040 for time. The octets are capped by the
            // configured maximum; the time value is only range-checked.
            if (oct < 27 || oct > 251 || t < 328 || t > 17040)
                return ccHandle(status::kInvalidParams);
            if (!c)
                return ccHandle(status::kUnknownConnection);
            c->connTxOctets = std::min(oct, cfg_.maxTxOctets);
            ccHandle(status::kSuccess);
            // At most one LENGTH_REQ is outstanding. The flag clears on LENGTH_RSP or on a
            // rejection naming it.
            if (!c->lengthReqSent)
            {
                c->lengthReqSent = true;
                Bytes b;
                b.u8(kLengthReq)
                    .u16(cfg_.maxRxOctets)
                    .u16(octetsTime(cfg_.maxRxOctets))
                    .u16(c->connTxOctets)
                    .u16(octetsTime(c->connTxOctets));
                queueCtrl(*c, b.v);
            }
            return;
        }
        default:
            commandComplete(opcode, status::kUnknownCommand);
            return;
    }
}

void Controller::handleAcl(const uint8_t *p, std::size_t len)
{
    // Header: handle plus packet boundary flag in bits 12 and 13, then the data length.
    if (len < 4)
        return;
    uint16_t hf = le16(p);
    uint16_t h = hf & 0x0FFF;
    uint8_t pb = (hf >> 12) & 3;
    uint16_t dlen = le16(p + 2);
    if (dlen != len - 4)
        return; // the length field disagrees with the packet: not a packet
    stats_.aclFromHost++;
    // An oversized packet, or one arriving with every buffer credit taken, is refused with a Data
    // Buffer Overflow event.
    if (dlen > cfg_.aclBufSize || aclOutstanding_ >= cfg_.numAclBufs)
    {
        event(evt::kDataBufferOverflow, {0x01});
        return;
    }
    Conn *c = conn(h);
    if (!c)
        return;
    // An empty packet takes no credit but is still counted as completed. It is reported at the
    // next event end.
    if (dlen == 0)
    {
        // Nothing to send: the buffer is free again at once.
        c->completed++;
        return;
    }
    HostPacket hp;
    hp.data.assign(p + 4, p + len);
    // Boundary flag 1 marks a continuation; any other value starts a new packet, which nextPdu
    // sends first as llid 2.
    hp.start = pb != 1;
    aclOutstanding_++;
    c->dataQ.push_back(std::move(hp));
}

} // namespace sim::controller

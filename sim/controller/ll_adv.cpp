// Link layer of the virtual controller, part 1: advertising, scanning and
// initiating (legacy PDUs on the three advertising channels).
#include <algorithm>
#include <cstring>

#include "sim/controller/controller.hpp"

namespace sim::controller
{

namespace
{
// T_IFS: the fixed 150 µs gap between the end of one frame and the start of the reply on the same
// channel.
constexpr Time kIfs = 150 * kNsPerUs;
// How late a response may start and still be heard (no clock drift here,
// so this only absorbs rounding).
constexpr Time kIfsSlack = 2 * kNsPerUs;
// Gap before moving to the next advertising channel, used when no reply is expected and after a
// scan response.
constexpr Time kAdvChannelGap = 200 * kNsPerUs;
// High duty cycle directed advertising (type 1) restarts its event every 3.75 ms, ignoring the
// host's intervals. It stops with an advertising timeout after 1.28 s.
constexpr Time kHighDutyInterval = 3750 * kNsPerUs;
constexpr Time kHighDutyDuration = 1280 * kNsPerMs;
// Upper bound of the random delay added to each advertising event that is not high duty.
constexpr Time kMaxAdvDelay = 10 * kNsPerMs;
// Units of the HCI fields: advertising and scan intervals and windows count 625 µs slots;
// connection intervals and transmit windows count 1.25 ms units.
constexpr Time kSlot = 625 * kNsPerUs;
constexpr Time kConnUnit = 1250 * kNsPerUs;

// Legacy advertising-channel PDU types, held in the low 4 bits of the first header byte.
enum PduType : uint8_t
{
    kAdvInd = 0,
    kAdvDirectInd = 1,
    kAdvNonconnInd = 2,
    kScanReq = 3,
    kScanRsp = 4,
    kConnectInd = 5,
    kAdvScanInd = 6,
};

// Maps advertising channel index 0..2 to the RF channel of channels 37..39.
uint8_t rfOfIdx(uint8_t idx)
{
    return radio::rfChannelOfAdv(static_cast<uint8_t>(37 + idx));
}

// Copies a 6-byte address out of the PDU; callers first check that off + 6 bytes exist.
BdAddr addrAt(const std::vector<uint8_t> &pdu, std::size_t off)
{
    BdAddr a;
    std::memcpy(a.data(), pdu.data() + off, 6);
    return a;
}
} // namespace

// ---------------------------------------------------------------------------
// Commands of advertising, scanning and initiating

void Controller::commandLeConn(uint16_t opcode, const uint8_t *a, std::size_t n)
{
    // Handles the advertising, scanning and initiating commands and passes any other opcode to
    // commandConn; a points at the parameters.
    switch (opcode)
    {
        case op::kLeSetAdvParams:
        {
            // Parameters cannot change while advertising runs; the host must disable it first.
            if (adv_.enabled)
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            // Layout: 0 min interval, 2 max interval, 4 type, 5 own address type, 6 peer address
            // type, 7..12 peer address, 13 channel map, 14 filter policy.
            uint16_t mn = le16(a), mx = le16(a + 2);
            uint8_t type = a[4], own = a[5], peerType = a[6], chm = a[13], filt = a[14];
            // Type 1 skips the interval checks because advEndEvent uses kHighDutyInterval for it.
            // Other types need 0x20 <= min <= max <= 0x4000 slots; for example, 0x20 is 20 ms.
            bool intervalsOk = type == 1 || (mn >= 0x20 && mx <= 0x4000 && mn <= mx);
            // The low three bits of the channel map select channels 37, 38 and 39 (0x05 means 37
            // and 39). All three clear is rejected, which lets advEvent count on at least one
            // channel.
            if (type > 4 || own > 3 || peerType > 1 || (chm & 7) == 0 || filt > 3 || !intervalsOk)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            adv_.intervalMin = mn;
            adv_.intervalMax = mx;
            adv_.type = type;
            adv_.ownType = own;
            adv_.peerType = peerType;
            std::memcpy(adv_.peer.data(), a + 7, 6);
            adv_.chanMap = chm & 7;
            adv_.filter = filt;
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeSetAdvData:
        case op::kLeSetScanRspData:
        {
            // a[0] is the significant length, at most 31; exactly that many bytes after it replace
            // the old data.
            if (a[0] > 31)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            auto &d = opcode == op::kLeSetAdvData ? adv_.data : adv_.scanRsp;
            d.assign(a + 1, a + 1 + a[0]);
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeSetAdvEnable:
        {
            if (a[0] > 1)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            // Disabling always succeeds, even when advertising is already off.
            if (a[0] == 0)
            {
                advStop();
                commandComplete(opcode, status::kSuccess);
                return;
            }
            // Enabling while already enabled leaves the running events alone and still succeeds.
            if (!adv_.enabled)
            {
                bool needsRandom = adv_.ownType == 1 || adv_.ownType == 3;
                if (needsRandom && !randomAddrSet_)
                {
                    commandComplete(opcode, status::kInvalidParams);
                    return;
                }
                advStart();
            }
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeSetScanParams:
        {
            if (scan_.enabled)
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            // Layout: 0 scan type (1 sends scan requests), 1 interval, 3 window, 5 own address
            // type, 6 filter policy. The window may not exceed the interval.
            uint16_t iv = le16(a + 1), win = le16(a + 3);
            if (a[0] > 1 || iv < 4 || iv > 0x4000 || win < 4 || win > iv || a[5] > 3 || a[6] > 3)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            scan_.type = a[0];
            scan_.interval = iv;
            scan_.window = win;
            scan_.ownType = a[5];
            scan_.filter = a[6];
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeSetScanEnable:
        {
            if (a[0] > 1 || a[1] > 1)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            if (a[0] == 0)
            {
                // Turning scanning off cancels the next window and any scan-request exchange
                // before closing, so no timer can turn the receiver back on.
                scan_.enabled = false;
                llCancel(scan_.openTimer);
                llCancel(scan_.rspTimer);
                scan_.awaitingRsp = false;
                scanWindowClose(false);
                commandComplete(opcode, status::kSuccess);
                return;
            }
            // The duplicate-filter flag is taken even when scanning is already on; the seen set is
            // cleared only on a fresh start.
            scan_.filterDup = a[1] != 0;
            if (!scan_.enabled)
            {
                if ((scan_.ownType == 1 || scan_.ownType == 3) && !randomAddrSet_)
                {
                    commandComplete(opcode, status::kInvalidParams);
                    return;
                }
                scan_.enabled = true;
                scan_.seen.clear();
                // Starting at index 2 makes the first scanWindowOpen step to (2 + 1) % 3 = 0, so
                // scanning begins on channel 37.
                scan_.chIdx = 2;
                scan_.ownUsed = ownAddress(scan_.ownType, 0, BdAddr{}, &scan_.localRpa);
                scan_.openTimer =
                    llAt(clock_.now() + radio::kMinHostToAirNs, [this] { scanWindowOpen(false); });
            }
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeCreateConn:
        {
            // Answered with Command Status rather than Command Complete; the outcome comes later
            // as a connection complete event.
            if (init_.enabled)
            {
                commandStatus(opcode, status::kCommandDisallowed);
                return;
            }
            // Layout: 0 scan interval, 2 window, 4 filter, 5 peer address type, 6..11 peer
            // address, 12 own type, 13 min interval, 15 max interval, 17 latency, 19 supervision
            // timeout.
            uint16_t iv = le16(a), win = le16(a + 2);
            uint8_t filt = a[4], peerType = a[5], own = a[12];
            uint16_t cmin = le16(a + 13), cmax = le16(a + 15), lat = le16(a + 17),
                     to = le16(a + 19);
            // The last test requires the timeout (10 ms units) to exceed twice (1 + latency) times
            // the max interval (1.25 ms units), which reduces to to*4 > (1+lat)*cmax. With cmax 40
            // and latency 0, to must be at least 11 (110 ms > 100 ms).
            bool ok = iv >= 4 && iv <= 0x4000 && win >= 4 && win <= iv && filt <= 1 &&
                      peerType <= 3 && own <= 3 && cmin >= 6 && cmax <= 0x0C80 && cmin <= cmax &&
                      lat <= 0x01F3 && to >= 0x0A && to <= 0x0C80 &&
                      static_cast<uint32_t>(to) * 4 > (1u + lat) * cmax;
            if (ok && (own == 1 || own == 3) && !randomAddrSet_)
                ok = false;
            if (!ok)
            {
                commandStatus(opcode, status::kInvalidParams);
                return;
            }
            // The status goes out first; the first window opens kMinHostToAirNs later, again
            // stepping from index 2 to channel 37.
            commandStatus(opcode, status::kSuccess);
            init_.interval = iv;
            init_.window = win;
            init_.filter = filt;
            init_.peerType = peerType;
            std::memcpy(init_.peer.data(), a + 6, 6);
            init_.ownType = own;
            init_.connIntervalMin = cmin;
            init_.connIntervalMax = cmax;
            init_.latency = lat;
            init_.timeout = to;
            init_.enabled = true;
            init_.awaitingRsp = false;
            init_.chIdx = 2;
            init_.ownUsed = ownAddress(own, peerType & 1, init_.peer, &init_.localRpa);
            init_.openTimer =
                llAt(clock_.now() + radio::kMinHostToAirNs, [this] { scanWindowOpen(true); });
            return;
        }
        case op::kLeCreateConnCancel:
            // Refused once a connect indication is scheduled; from then on it cannot be withdrawn
            // here.
            if (!init_.enabled || init_.awaitingRsp)
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            commandComplete(opcode, status::kSuccess);
            // After the Command Complete, initCancel reports a connection complete event with
            // kUnknownConnection.
            initCancel(status::kUnknownConnection);
            return;
        default:
            commandConn(opcode, a, n);
            return;
    }
}

// ---------------------------------------------------------------------------
// Advertising

void Controller::advStart()
{
    // inEvent stays false until advEvent takes the radio. The own address, possibly an RPA with
    // localRpa filled in, is chosen once per enable and reused in every PDU. The deadline is set
    // for every type but checked only for type 1.
    adv_.enabled = true;
    adv_.inEvent = false;
    adv_.ownUsed = ownAddress(adv_.ownType, adv_.peerType, adv_.peer, &adv_.localRpa);
    adv_.highDutyDeadline = clock_.now() + kHighDutyDuration;
    adv_.timer = llAt(clock_.now() + radio::kMinHostToAirNs, [this] { advEvent(); });
}

void Controller::advStop()
{
    // radioFree runs only when an event in progress held the radio; stopping between events leaves
    // the radio to its current holder.
    bool wasInEvent = adv_.inEvent;
    adv_.enabled = false;
    adv_.inEvent = false;
    llCancel(adv_.timer);
    rxOff(Owner::Adv);
    if (wasInEvent && busy_ == Owner::Adv)
        radioFree();
}

// Time from one advertising event's start to the next: the interval plus the
// random advertising delay of up to 10 ms (none for high duty cycle).
void Controller::advEndEvent()
{
    adv_.inEvent = false;
    rxOff(Owner::Adv);
    if (busy_ == Owner::Adv)
        radioFree();
    if (!adv_.enabled)
        return;
    // The next event is measured from this event's start, not its end. With intervalMin 0x20 (20
    // ms), it starts 20 to 30 ms after this one began, with the delay drawn in whole microseconds
    // 0..10000. Only intervalMin is used, and std::max starts at once if that point has already
    // passed.
    Time next;
    if (adv_.type == 1)
        next = adv_.eventStart + kHighDutyInterval;
    else
        next = adv_.eventStart + adv_.intervalMin * kSlot +
               (nextRandom() % (kMaxAdvDelay / kNsPerUs + 1)) * kNsPerUs;
    adv_.timer = llAt(std::max(next, clock_.now()), [this] { advEvent(); });
}

// A connection event needs the radio: this advertising event ends early.
void Controller::advAbortEvent()
{
    if (!adv_.inEvent)
        return;
    llCancel(adv_.timer);
    adv_.inEvent = false;
    rxOff(Owner::Adv);
    // busy_ is cleared here directly, so advEndEvent's check skips radioFree, while it still
    // schedules the next advertising event.
    busy_ = Owner::None;
    advEndEvent();
}

void Controller::advEvent()
{
    adv_.timer = 0;
    if (!adv_.enabled)
        return;
    // Past the 1.28 s deadline, high duty advertising stops and reports a failed connection
    // complete: the status, handle 0, role 1, peer type 0 and a zero address, then in the enhanced
    // form two zero RPAs, then zero interval, latency, timeout and clock accuracy.
    if (adv_.type == 1 && clock_.now() >= adv_.highDutyDeadline)
    {
        advStop();
        Bytes b;
        b.u8(status::kAdvertisingTimeout).u16(0).u8(1).u8(0).put(BdAddr{});
        // The enhanced event is used when the host has enabled it in the LE event mask; otherwise
        // the legacy one is sent.
        bool enhanced = leEventEnabled(evt::kLeEnhancedConnComplete);
        if (enhanced)
            b.put(BdAddr{}).put(BdAddr{});
        b.u16(0).u16(0).u16(0).u8(0);
        leEvent(enhanced ? evt::kLeEnhancedConnComplete : evt::kLeConnComplete, b.v);
        return;
    }
    // Another owner holds the radio, so the event is retried one connection unit (1.25 ms) later
    // instead of being skipped.
    if (busy_ != Owner::None)
    {
        adv_.timer = llAt(clock_.now() + kConnUnit, [this] { advEvent(); });
        return;
    }
    // Claims the radio and silences the scanner for the whole event. The channel map is nonzero,
    // as kLeSetAdvParams checks, so chIdx stops below 3.
    busy_ = Owner::Adv;
    rxOff(Owner::Scan);
    adv_.inEvent = true;
    adv_.eventStart = clock_.now();
    adv_.chIdx = 0;
    while (adv_.chIdx < 3 && !((adv_.chanMap >> adv_.chIdx) & 1))
        adv_.chIdx++;
    advSendOnChannel();
}

std::vector<uint8_t> Controller::advPdu()
{
    Bytes b;
    uint8_t pduType;
    uint8_t rxAdd = 0;
    // Advertising type to PDU: 0 connectable undirected, 1 and 4 directed, 2 scannable, 3 and
    // anything else non-connectable.
    switch (adv_.type)
    {
        case 0:
            pduType = kAdvInd;
            break;
        case 1:
        case 4:
            pduType = kAdvDirectInd;
            break;
        case 2:
            pduType = kAdvScanInd;
            break;
        default:
            pduType = kAdvNonconnInd;
            break;
    }
    std::vector<uint8_t> payload(adv_.ownUsed.a.begin(), adv_.ownUsed.a.end());
    // Directed PDUs carry AdvA and then the target address, with no advertising data. When address
    // resolution is on and the peer's resolving entry qualifies, the target becomes an RPA made
    // from its peer IRK and RxAdd becomes 1.
    if (pduType == kAdvDirectInd)
    {
        BdAddr target = adv_.peer;
        rxAdd = adv_.peerType;
        ResolvingEntry *e = addrResolution_ ? findResolving(adv_.peerType, adv_.peer) : nullptr;
        if (e && e->peerIrk != crypto::Block{})
        {
            target = makeRpa(e->peerIrk);
            rxAdd = 1;
        }
        payload.insert(payload.end(), target.begin(), target.end());
    }
    else
        payload.insert(payload.end(), adv_.data.begin(), adv_.data.end());
    // Header byte: type in bits 0-3, TxAdd (own address type) in bit 6, RxAdd in bit 7. The length
    // byte follows; for example, 6 + 31 = 37 for full advertising data.
    b.u8(static_cast<uint8_t>(pduType | (adv_.ownUsed.type << 6) | (rxAdd << 7)));
    b.u8(static_cast<uint8_t>(payload.size()));
    b.put(payload);
    return b.v;
}

void Controller::advSendOnChannel()
{
    adv_.timer = 0;
    // Timers that fire after advStop or an ended event stop here.
    if (!adv_.enabled || !adv_.inEvent)
        return;
    uint8_t rf = rfOfIdx(adv_.chIdx);
    std::vector<uint8_t> pdu = advPdu();
    Time end = clock_.now() + radio::airtimeNs(pdu.size());
    transmit(rf, radio::kAdvAccessAddress, std::move(pdu));
    // Non-connectable advertising expects no reply, so it moves on after kAdvChannelGap.
    if (adv_.type == 3)
    {
        advNextChannel(end + kAdvChannelGap);
        return;
    }
    // Listen for a scan request or a connect indication after T_IFS.
    adv_.timer = llAt(end,
                      [this, rf]
                      {
                          // listenFrom is the reference for advOnRx, which accepts only frames
                          // starting within kIfs + kIfsSlack of it.
                          adv_.listenFrom = clock_.now();
                          rxOn(Owner::Adv, rf, radio::kAdvAccessAddress);
                          // The receiver stays on long enough for a 36-byte connect indication,
                          // the longest reply, to arrive in full; then the next channel follows at
                          // once.
                          adv_.timer =
                              llAt(clock_.now() + kIfs + kIfsSlack + radio::airtimeNs(2 + 34),
                                   [this] { advNextChannel(clock_.now()); });
                      });
}

void Controller::advNextChannel(Time at)
{
    rxOff(Owner::Adv);
    // Skips channels cleared in the map. For example, with map 0b101 and index 0 the next is 2,
    // and after 2 it is 3, which ends the event at `at`.
    uint8_t next = static_cast<uint8_t>(adv_.chIdx + 1);
    while (next < 3 && !((adv_.chanMap >> next) & 1))
        next++;
    if (next >= 3)
    {
        adv_.timer = llAt(at,
                          [this]
                          {
                              adv_.timer = 0;
                              advEndEvent();
                          });
        return;
    }
    adv_.chIdx = next;
    adv_.timer = llAt(at, [this] { advSendOnChannel(); });
}

void Controller::advOnRx(const radio::AirFrame &f)
{
    // Ignores frames outside an event, frames too short for a header, frames starting later than
    // T_IFS plus slack after listening began, and frames whose length byte disagrees with their
    // size.
    if (!adv_.inEvent || f.pdu.size() < 2 || f.start > adv_.listenFrom + kIfs + kIfsSlack)
        return;
    uint8_t type = f.pdu[0] & 0x0F;
    uint8_t txAdd = (f.pdu[0] >> 6) & 1, rxAdd = (f.pdu[0] >> 7) & 1;
    std::size_t len = f.pdu[1];
    if (len + 2 != f.pdu.size())
        return;
    // A scan request holds ScanA at offset 2 and AdvA at offset 8. Only scannable types 0 and 2
    // answer, and AdvA with its RxAdd type must equal the address being advertised.
    if (type == kScanReq && len == 12)
    {
        if (adv_.type != 0 && adv_.type != 2)
            return;
        Addr advA{rxAdd, addrAt(f.pdu, 8)};
        if (!(advA == adv_.ownUsed))
            return;
        Addr scanA{txAdd, addrAt(f.pdu, 2)}, id;
        ResolvingEntry *e = resolve(scanA, &id);
        // Filter bit 0 puts scan requests through the white list by identity; bit 1, below, does
        // the same for connect indications.
        if (!acceptsPeer(scanA, id, e != nullptr, e) || ((adv_.filter & 1) && !whiteListed(id)))
            return;
        // The listen timer is replaced, so the event does not move to the next channel until the
        // scan response has been sent.
        llCancel(adv_.timer);
        rxOff(Owner::Adv);
        uint8_t rf = f.rfChannel;
        // The scan response goes out T_IFS after the request ends, on the same channel: header,
        // length 6 + data size, AdvA, data. The next channel follows after kAdvChannelGap.
        adv_.timer = llAt(f.end + kIfs,
                          [this, rf]
                          {
                              Bytes b;
                              b.u8(static_cast<uint8_t>(kScanRsp | (adv_.ownUsed.type << 6)));
                              b.u8(static_cast<uint8_t>(6 + adv_.scanRsp.size()))
                                  .put(adv_.ownUsed.a)
                                  .put(adv_.scanRsp);
                              Time end = clock_.now() + radio::airtimeNs(b.v.size());
                              transmit(rf, radio::kAdvAccessAddress, std::move(b.v));
                              advNextChannel(end + kAdvChannelGap);
                          });
        return;
    }
    if (type == kConnectInd && len == 34)
    {
        // Scannable and non-connectable advertising ignore connect indications.
        if (adv_.type == 2 || adv_.type == 3)
            return;
        Addr advA{rxAdd, addrAt(f.pdu, 8)};
        if (!(advA == adv_.ownUsed))
            return;
        Addr initA{txAdd, addrAt(f.pdu, 2)}, id;
        ResolvingEntry *e = resolve(initA, &id);
        if (!acceptsPeer(initA, id, e != nullptr, e))
            return;
        // Directed advertising accepts only the peer it targets, compared by identity type and
        // address. Undirected advertising uses the white list when filter bit 1 is set.
        if (adv_.type == 1 || adv_.type == 4)
        {
            if (!(id.type == adv_.peerType && id.a == adv_.peer))
                return;
        }
        else if ((adv_.filter & 2) && !whiteListed(id))
            return;
        // LLData starts after the header, InitA and AdvA: 0 access address, 4 CRC init, 7 window
        // size, 8 window offset, 10 interval, 12 latency, 14 timeout, 16..20 channel map, 21 hop
        // in the low 5 bits.
        const uint8_t *ll = f.pdu.data() + 14;
        uint16_t interval = le16(ll + 10), latency = le16(ll + 12), timeout = le16(ll + 14);
        // An indication with an out-of-range interval or timeout is ignored, and advertising goes
        // on.
        if (interval < 6 || interval > 0x0C80 || timeout < 0x0A)
            return;
        // localRpa is copied before advStop, which frees the radio held by this event before the
        // connection is created.
        std::optional<BdAddr> localRpa = adv_.localRpa;
        advStop();

        Conn &c = newConn(false);
        c.aa = le32(ll);
        c.crcInit = le24(ll + 4);
        Time winSize = ll[7] * kConnUnit;
        Time winOffset = le16(ll + 8) * kConnUnit;
        c.p = ConnParams{interval, latency, timeout};
        std::memcpy(c.chm.data(), ll + 16, 5);
        // Only data channels 0..36 exist, so the top 3 bits of the fifth map byte are cleared.
        c.chm[4] &= 0x1F;
        c.hop = ll[21] & 0x1F;
        c.peer = id;
        if (e)
            c.peerRpa = initA.a;
        c.localRpa = localRpa;
        // The first anchor is one connection unit after the indication ends, plus the window
        // offset; this file's initiator sends offset 0 and uses the same instant. The event timer
        // fires 16 µs ahead of the anchor.
        c.anchor = f.end + kConnUnit + winOffset;
        c.windowSize = winSize;
        connComplete(c, status::kSuccess);
        uint16_t h = c.handle;
        c.evTimer = llAt(c.anchor - 16 * kNsPerUs, [this, h] { connEventStart(h); });
        return;
    }
}

// ---------------------------------------------------------------------------
// Scanning and initiating

void Controller::scanWindowOpen(bool init)
{
    // Scanner and initiator share this code through their ScanState base. `init` picks which one,
    // and the same flag picks rx_.handle 1 (initiator) or 0 (scanner).
    ScanState &s = init ? static_cast<ScanState &>(init_) : scan_;
    s.openTimer = 0;
    if (!s.enabled)
        return;
    // Each window moves to the next channel index, cycling through 0, 1 and 2.
    s.chIdx = static_cast<uint8_t>((s.chIdx + 1) % 3);
    s.inWindow = true;
    // A window equal to the interval scans continuously, so no close timer is set.
    if (s.window < s.interval)
        s.closeTimer =
            llAt(clock_.now() + s.window * kSlot, [this, init] { scanWindowClose(init); });
    s.openTimer = llAt(clock_.now() + s.interval * kSlot,
                       [this, init]
                       {
                           // Before the next window tunes a new channel, the receiver is turned
                           // off only if this user still holds it, so the other user's reception
                           // is left alone.
                           if (rx_.owner == Owner::Scan && rx_.handle == (init ? 1 : 0))
                               rxOff(Owner::Scan);
                           scanWindowOpen(init);
                       });
    scanResume();
}

void Controller::scanWindowClose(bool init)
{
    ScanState &s = init ? static_cast<ScanState &>(init_) : scan_;
    s.inWindow = false;
    // Also cancels the close timer when called on disable, so it cannot fire later.
    llCancel(s.closeTimer);
    if (rx_.owner == Owner::Scan && rx_.handle == (init ? 1 : 0))
        rxOff(Owner::Scan);
    scanResume();
}

void Controller::scanResume()
{
    // While any owner holds the radio, the receiver is not touched.
    if (busy_ != Owner::None)
        return;
    // While the initiator is enabled the scanner gets no receiver time, even between initiator
    // windows.
    if (init_.enabled)
    {
        // The initiator has the receiver to itself while it runs.
        if (init_.inWindow && !init_.awaitingRsp)
        {
            // rxOn is called only when the receiver is not already on this channel for this user,
            // so a reception in progress is not restarted.
            if (!(rx_.on && rx_.owner == Owner::Scan && rx_.handle == 1 &&
                  rx_.ch == rfOfIdx(init_.chIdx)))
                rxOn(Owner::Scan, rfOfIdx(init_.chIdx), radio::kAdvAccessAddress, 1);
        }
        else if (rx_.owner == Owner::Scan && rx_.handle == 1 && !init_.awaitingRsp)
            rxOff(Owner::Scan);
        return;
    }
    if (scan_.enabled && scan_.inWindow && !scan_.awaitingRsp)
    {
        if (!(rx_.on && rx_.owner == Owner::Scan && rx_.handle == 0 &&
              rx_.ch == rfOfIdx(scan_.chIdx)))
            rxOn(Owner::Scan, rfOfIdx(scan_.chIdx), radio::kAdvAccessAddress, 0);
    }
}

void Controller::reportAdv(uint8_t evType, const Addr &addr, const std::vector<uint8_t> &data,
                           int8_t rssi)
{
    // The duplicate key is the event type, the address type and the six address bytes, 8 bytes in
    // all. The same address is therefore reported again under another event type, such as its scan
    // response after its ADV_IND.
    if (scan_.filterDup)
    {
        std::array<uint8_t, 8> key{evType, addr.type};
        std::copy(addr.a.begin(), addr.a.end(), key.begin() + 2);
        if (!scan_.seen.insert(key).second)
            return;
    }
    Bytes b;
    // One report per event: count 1, event type, address type, address, data length, data, and the
    // RSSI as a signed byte.
    b.u8(1)
        .u8(evType)
        .u8(addr.type)
        .put(addr.a)
        .u8(static_cast<uint8_t>(data.size()))
        .put(data)
        .u8(static_cast<uint8_t>(rssi));
    leEvent(evt::kLeAdvReport, b.v);
}

void Controller::scanOnRx(const radio::AirFrame &f, int8_t rssi)
{
    // A frame needs at least the 2-byte header and AdvA (8 bytes), and a length byte that matches
    // its size.
    if (f.pdu.size() < 8 || f.pdu[1] + 2u != f.pdu.size())
        return;
    uint8_t type = f.pdu[0] & 0x0F;
    uint8_t txAdd = (f.pdu[0] >> 6) & 1, rxAdd = (f.pdu[0] >> 7) & 1;
    Addr advA{txAdd, addrAt(f.pdu, 2)}, id;
    bool resolved = false;
    // Resolves AdvA. A resolved identity gets bit 1 set in its type (0 becomes 2, 1 becomes 3), as
    // reported to the host, while acceptsPeer gets the plain 0/1 type.
    auto doResolve = [&]
    {
        ResolvingEntry *e = resolve(advA, &id);
        resolved = e != nullptr;
        if (resolved)
            id.type = static_cast<uint8_t>(id.type | 2); // public/random identity
        return acceptsPeer(advA, Addr{static_cast<uint8_t>(id.type & 1), id.a}, resolved, e);
    };

    // Frames received under handle 1 belong to the initiator and never reach the scanner path
    // below.
    if (rx_.handle == 1)
    {
        if ((type == kAdvInd || type == kAdvDirectInd) && !init_.awaitingRsp && doResolve())
            initiateOnAdv(f, advA, id, resolved);
        return;
    }

    if (type == kScanRsp)
    {
        // A scan response counts only while a request is outstanding and only from the address it
        // was sent to. It ends the exchange and is reported as event type 4.
        if (scan_.awaitingRsp && advA == scan_.rspFrom)
        {
            llCancel(scan_.rspTimer);
            scan_.awaitingRsp = false;
            if (doResolve())
                reportAdv(4, id, std::vector<uint8_t>(f.pdu.begin() + 8, f.pdu.end()), rssi);
            scanResume();
        }
        return;
    }
    if (type != kAdvInd && type != kAdvDirectInd && type != kAdvNonconnInd && type != kAdvScanInd)
        return;
    // Advertisements are dropped while a scan-request exchange is pending.
    if (scan_.awaitingRsp || !doResolve())
        return;
    if (type == kAdvDirectInd)
    {
        // A directed advertisement is reported only when it is exactly 14 bytes and targets this
        // scanner's own address.
        if (f.pdu.size() != 14 || !targetsUs(Addr{rxAdd, addrAt(f.pdu, 8)}, scan_.ownUsed))
            return;
    }
    if ((scan_.filter & 1) && !whiteListed(Addr{static_cast<uint8_t>(id.type & 1), id.a}))
        return;
    // Report event types: 0 ADV_IND, 1 directed, 2 scannable, 3 non-connectable; directed reports
    // carry no data.
    uint8_t evType = type == kAdvInd ? 0 : type == kAdvDirectInd ? 1 : type == kAdvScanInd ? 2 : 3;
    std::vector<uint8_t> data;
    if (type != kAdvDirectInd)
        data.assign(f.pdu.begin() + 8, f.pdu.end());
    reportAdv(evType, id, data, rssi);

    // Active scanning sends a scan request to connectable or scannable undirected advertisers,
    // after reporting the advertisement. The request goes out T_IFS after the advertisement, on
    // its channel; the scanner then listens for T_IFS + slack + a 39-byte response before giving
    // up and resuming.
    if (scan_.type == 1 && (type == kAdvInd || type == kAdvScanInd))
    {
        scan_.awaitingRsp = true;
        scan_.rspFrom = advA;
        rxOff(Owner::Scan);
        uint8_t rf = f.rfChannel;
        scan_.rspTimer = llAt(
            f.end + kIfs,
            [this, rf, advA]
            {
                Bytes b;
                b.u8(static_cast<uint8_t>(kScanReq | (scan_.ownUsed.type << 6) | (advA.type << 7)));
                b.u8(12).put(scan_.ownUsed.a).put(advA.a);
                Time end = clock_.now() + radio::airtimeNs(b.v.size());
                transmit(rf, radio::kAdvAccessAddress, std::move(b.v));
                scan_.rspTimer = llAt(end,
                                      [this, rf]
                                      {
                                          // If another owner has taken the radio meanwhile, no
                                          // receiver is turned on, but the timeout below still
                                          // ends the exchange.
                                          if (busy_ == Owner::None)
                                              rxOn(Owner::Scan, rf, radio::kAdvAccessAddress, 0);
                                          scan_.rspTimer = llAt(clock_.now() + kIfs + kIfsSlack +
                                                                    radio::airtimeNs(2 + 37),
                                                                [this]
                                                                {
                                                                    scan_.rspTimer = 0;
                                                                    scan_.awaitingRsp = false;
                                                                    rxOff(Owner::Scan);
                                                                    scanResume();
                                                                });
                                      });
            });
    }
}

void Controller::initiateOnAdv(const radio::AirFrame &f, const Addr &advA, const Addr &identity,
                               bool resolved)
{
    // A directed advertisement must be exactly 14 bytes and target the initiator's own address.
    uint8_t type = f.pdu[0] & 0x0F;
    if (type == kAdvDirectInd)
    {
        uint8_t rxAdd = (f.pdu[0] >> 7) & 1;
        if (f.pdu.size() != 14 || !targetsUs(Addr{rxAdd, addrAt(f.pdu, 8)}, init_.ownUsed))
            return;
    }
    // Keeps only bit 0 of the identity type (3 becomes 1). With filter 0, the peer matches by
    // identity, or, when unresolved, by the raw advertised address and exact type; otherwise the
    // white list decides.
    Addr id1{static_cast<uint8_t>(identity.type & 1), identity.a};
    if (init_.filter == 0)
    {
        bool match = (init_.peer == identity.a && (init_.peerType & 1) == id1.type) ||
                     (!resolved && init_.peer == advA.a && init_.peerType == advA.type);
        if (!match)
            return;
    }
    else if (!whiteListed(id1))
        return;

    // Set before scheduling, so later advertisements and kLeCreateConnCancel are refused while the
    // indication is pending.
    init_.awaitingRsp = true;
    rxOff(Owner::Scan);
    uint8_t rf = f.rfChannel;
    std::optional<BdAddr> peerRpa;
    if (resolved)
        peerRpa = advA.a;
    init_.txTimer = llAt(
        f.end + kIfs,
        [this, rf, advA, identity, peerRpa]
        {
            init_.txTimer = 0;
            // Redraws any access address equal to the advertising or test address, or with equal
            // 16-bit halves (such as 0x5A5A5A5A).
            uint32_t aa;
            do
            {
                aa = static_cast<uint32_t>(nextRandom());
            } while (aa == radio::kAdvAccessAddress || aa == radio::kTestAccessAddress ||
                     (aa & 0xFFFF) == (aa >> 16));
            uint32_t crcInit = static_cast<uint32_t>(nextRandom()) & 0xFFFFFF;
            // Hop increment in 5..16, from a remainder in 0..11.
            uint8_t hop = static_cast<uint8_t>(5 + nextRandom() % 12);
            Bytes b;
            // 34 bytes: InitA, AdvA and 22 bytes of LLData with window size 1, offset 0, the
            // minimum interval, latency, timeout, host channel map and hop.
            b.u8(static_cast<uint8_t>(kConnectInd | (init_.ownUsed.type << 6) | (advA.type << 7)))
                .u8(34);
            b.put(init_.ownUsed.a).put(advA.a);
            b.u32(aa)
                .u24(crcInit)
                .u8(1)
                .u16(0)
                .u16(init_.connIntervalMin)
                .u16(init_.latency)
                .u16(init_.timeout);
            b.put(hostChm_).u8(hop);
            Time end = clock_.now() + radio::airtimeNs(b.v.size());
            transmit(rf, radio::kAdvAccessAddress, std::move(b.v));
            init_.txTimer =
                llAt(end,
                     [this, aa, crcInit, hop, identity, peerRpa]
                     {
                         init_.txTimer = 0;
                         std::optional<BdAddr> localRpa = init_.localRpa;
                         ConnParams p{init_.connIntervalMin, init_.latency, init_.timeout};
                         // Initiating ends when the indication's airtime is over; the connection
                         // takes the host channel map as it stands at that moment.
                         init_.enabled = false;
                         init_.awaitingRsp = false;
                         llCancel(init_.openTimer);
                         llCancel(init_.closeTimer);
                         init_.inWindow = false;
                         rxOff(Owner::Scan);

                         Conn &c = newConn(true);
                         c.aa = aa;
                         c.crcInit = crcInit;
                         c.hop = hop;
                         c.chm = hostChm_;
                         c.p = p;
                         c.peer = Addr{static_cast<uint8_t>(identity.type & 1), identity.a};
                         c.peerRpa = peerRpa;
                         c.localRpa = localRpa;
                         // The anchor is one connection unit after the indication ends, where a
                         // peripheral puts it with offset 0.
                         c.anchor = clock_.now() + kConnUnit;
                         connComplete(c, status::kSuccess);
                         uint16_t h = c.handle;
                         c.evTimer = llAt(c.anchor, [this, h] { connEventStart(h); });
                         // Lets the scanner back onto the receiver now that the initiator is
                         // disabled.
                         scanResume();
                     });
        });
}

// Stops initiating and reports a failed connection complete with status st: handle 0, role 0, and
// zero addresses and parameters, in the enhanced form when the host enabled it.
void Controller::initCancel(uint8_t st)
{
    init_.enabled = false;
    llCancel(init_.openTimer);
    llCancel(init_.txTimer);
    init_.awaitingRsp = false;
    scanWindowClose(true);
    Bytes b;
    b.u8(st).u16(0).u8(0).u8(0).put(BdAddr{});
    bool enhanced = leEventEnabled(evt::kLeEnhancedConnComplete);
    if (enhanced)
        b.put(BdAddr{}).put(BdAddr{});
    b.u16(0).u16(0).u16(0).u8(0);
    leEvent(enhanced ? evt::kLeEnhancedConnComplete : evt::kLeConnComplete, b.v);
}

} // namespace sim::controller

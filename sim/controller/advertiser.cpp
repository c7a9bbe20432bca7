// The advertiser; see advertiser.hpp.
#include "advertiser.hpp"

#include <algorithm>
#include <cstring>

#include "air_pdus.hpp"
#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

namespace
{
// The gap before moving to the next channel when no reply is awaited, after a non-connectable PDU
// or a scan response.
constexpr Time kAdvChannelGap = 200 * kNsPerUs;
constexpr Time kHighDutyInterval = 3750 * kNsPerUs;
// High duty cycle directed advertising gives up this long after it is enabled.
constexpr Time kHighDutyDuration = 1280 * kNsPerMs;
constexpr Time kMaxAdvDelay = 10 * kNsPerMs;

// Advertising types of LE Set Advertising Parameters.
constexpr uint8_t kHighDutyDirected = 1;
constexpr uint8_t kScannable = 2;
constexpr uint8_t kNonConnectable = 3;
constexpr uint8_t kLowDutyDirected = 4;
} // namespace

void Advertiser::reset()
{
    // Stopping first cancels any pending timer and releases the radio before the parameters are
    // reset.
    stop();
    intervalMin_ = intervalMax_ = 0x0800;
    type_ = ownType_ = peerType_ = 0;
    peer_ = {};
    chanMap_ = 7;
    filter_ = 0;
    data_.clear();
    scanRsp_.clear();
}

void Advertiser::start()
{
    enabled_ = true;
    inEvent_ = false;
    // The own address is chosen once per enable, so every PDU until the next enable uses the same
    // AdvA.
    ownUsed_ = e_.addrs.ownAddress(ownType_, peerType_, peer_, &localRpa_);
    highDutyDeadline_ = e_.clock.now() + kHighDutyDuration;
    timer_ = e_.trx.at(e_.clock.now() + radio::kMinHostToAirNs, [this] { event(); });
}

void Advertiser::stop()
{
    bool wasInEvent = inEvent_;
    enabled_ = false;
    inEvent_ = false;
    e_.trx.cancel(timer_);
    e_.trx.rxOff(Owner::Adv);
    // The radio is released only when this advertiser took it for an event in progress.
    if (wasInEvent && e_.trx.holder() == Owner::Adv)
        e_.trx.release();
}

// Time from one advertising event's start to the next: the interval plus the
// random advertising delay of up to 10 ms (none for high duty cycle).
void Advertiser::endEvent()
{
    inEvent_ = false;
    e_.trx.rxOff(Owner::Adv);
    if (e_.trx.holder() == Owner::Adv)
        e_.trx.release();
    if (!enabled_)
        return;
    Time next;
    if (type_ == kHighDutyDirected)
        next = eventStart_ + kHighDutyInterval;
    else
        next = eventStart_ + intervalMin_ * kSlot +
               (e_.rng.next() % (kMaxAdvDelay / kNsPerUs + 1)) * kNsPerUs;
    // For example, intervalMin 0xA0 gives 160 × 625 µs = 100 ms, plus 0-10000 µs drawn in whole
    // microseconds. Taking the max with now keeps an overrunning event from scheduling into the
    // past.
    timer_ = e_.trx.at(std::max(next, e_.clock.now()), [this] { event(); });
}

void Advertiser::abortEvent()
{
    if (!inEvent_)
        return;
    e_.trx.cancel(timer_);
    inEvent_ = false;
    e_.trx.rxOff(Owner::Adv);
    // The holder is set to None here, so the release check in endEvent is skipped.
    e_.trx.hold(Owner::None); // straight to the connection event, not to scanning
    endEvent();
}

void Advertiser::event()
{
    timer_ = 0;
    if (!enabled_)
        return;
    if (type_ == kHighDutyDirected && e_.clock.now() >= highDutyDeadline_)
    {
        stop();
        e_.conns.reportFailed(status::kAdvertisingTimeout, false);
        return;
    }
    // If another role holds the radio, the event is retried 1.25 ms later. The high duty deadline
    // still applies to the retry.
    if (e_.trx.holder() != Owner::None)
    {
        timer_ = e_.trx.at(e_.clock.now() + kConnUnit, [this] { event(); });
        return;
    }
    e_.trx.hold(Owner::Adv);
    e_.trx.rxOffScanning();
    inEvent_ = true;
    eventStart_ = e_.clock.now();
    chIdx_ = 0;
    // Skips to the first channel in the map. setParams and reset guarantee at least one of the
    // three bits is set.
    while (chIdx_ < 3 && !((chanMap_ >> chIdx_) & 1))
        chIdx_++;
    sendOnChannel();
}

std::vector<uint8_t> Advertiser::pdu()
{
    uint8_t pduType;
    uint8_t rxAdd = 0;
    switch (type_)
    {
        case 0:
            pduType = kAdvInd;
            break;
        case kHighDutyDirected:
        case kLowDutyDirected:
            pduType = kAdvDirectInd;
            break;
        case kScannable:
            pduType = kAdvScanInd;
            break;
        default:
            pduType = kAdvNonconnInd;
            break;
    }
    std::vector<uint8_t> payload(ownUsed_.a.begin(), ownUsed_.a.end());
    // A directed PDU carries AdvA followed by the target address, 12 bytes in all. Other types
    // carry AdvA plus 0-31 data bytes.
    if (pduType == kAdvDirectInd)
    {
        BdAddr target = peer_;
        rxAdd = peerType_;
        ResolvingEntry *e =
            e_.addrs.resolutionEnabled() ? e_.addrs.findResolving(peerType_, peer_) : nullptr;
        // With resolution on and a peer IRK, a fresh target RPA is made for every PDU, and RxAdd
        // is forced to random.
        if (e && e->peerIrk != crypto::Block{})
        {
            target = e_.addrs.makeRpa(e->peerIrk);
            rxAdd = 1;
        }
        payload.insert(payload.end(), target.begin(), target.end());
    }
    else
        payload.insert(payload.end(), data_.begin(), data_.end());
    Bytes b;
    // First header byte: PDU type in the low four bits, TxAdd in bit 6, RxAdd in bit 7. The
    // payload length follows.
    b.u8(static_cast<uint8_t>(pduType | (ownUsed_.type << 6) | (rxAdd << 7)));
    b.u8(static_cast<uint8_t>(payload.size()));
    b.put(payload);
    return b.v;
}

void Advertiser::sendOnChannel()
{
    timer_ = 0;
    if (!enabled_ || !inEvent_)
        return;
    uint8_t rf = rfOfAdvIdx(chIdx_);
    std::vector<uint8_t> p = pdu();
    Time end = e_.clock.now() + radio::airtimeNs(p.size());
    e_.trx.transmit(rf, radio::kAdvAccessAddress, std::move(p));
    // Non-connectable advertising expects no reply, so it moves on without listening.
    if (type_ == kNonConnectable)
    {
        nextChannel(end + kAdvChannelGap);
        return;
    }
    // Listen for a scan request or a connect indication after T_IFS.
    timer_ = e_.trx.at(end,
                       [this, rf]
                       {
                           listenFrom_ = e_.clock.now();
                           e_.trx.rxOn(Owner::Adv, rf, radio::kAdvAccessAddress);
                           // The receiver stays on for T_IFS plus slack plus the airtime of a
                           // 36-byte PDU, which is the size of a connect indication. Then it moves
                           // to the next channel.
                           timer_ = e_.trx.at(e_.clock.now() + kIfs + kIfsSlack +
                                                  radio::airtimeNs(2 + 34),
                                              [this] { nextChannel(e_.clock.now()); });
                       });
}

void Advertiser::nextChannel(Time at)
{
    e_.trx.rxOff(Owner::Adv);
    uint8_t next = static_cast<uint8_t>(chIdx_ + 1);
    while (next < 3 && !((chanMap_ >> next) & 1))
        next++;
    // Past the last enabled channel, the event ends at `at` instead of transmitting again.
    if (next >= 3)
    {
        timer_ = e_.trx.at(at,
                           [this]
                           {
                               timer_ = 0;
                               endEvent();
                           });
        return;
    }
    chIdx_ = next;
    timer_ = e_.trx.at(at, [this] { sendOnChannel(); });
}

void Advertiser::onRx(const radio::AirFrame &f)
{
    // Frames that start later than T_IFS plus slack after listening began are ignored.
    if (!inEvent_ || f.pdu.size() < 2 || f.start > listenFrom_ + kIfs + kIfsSlack)
        return;
    uint8_t type = f.pdu[0] & 0x0F;
    std::size_t len = f.pdu[1];
    // The length byte must agree with the received size, otherwise the frame is dropped.
    if (len + 2 != f.pdu.size())
        return;
    // A scan request carries ScanA and AdvA (12 bytes). A connect indication carries InitA, AdvA
    // and 22 bytes of LLData (34 bytes).
    if (type == kScanReq && len == 12)
        onScanRequest(f);
    else if (type == kConnectInd && len == 34)
        onConnectInd(f);
}

bool Advertiser::fromPeer(const radio::AirFrame &f, Addr *peerA, Addr *identity,
                          ResolvingEntry **entry)
{
    uint8_t txAdd = (f.pdu[0] >> 6) & 1, rxAdd = (f.pdu[0] >> 7) & 1;
    // The AdvA at offset 8, with its RxAdd type, must equal the own address in use. The sender's
    // address sits at offset 2 with TxAdd.
    if (!(Addr{rxAdd, addrAt(f.pdu, 8)} == ownUsed_))
        return false;
    *peerA = Addr{txAdd, addrAt(f.pdu, 2)};
    *entry = e_.addrs.resolve(*peerA, identity);
    return e_.addrs.acceptsPeer(*peerA, *identity, *entry != nullptr);
}

void Advertiser::onScanRequest(const radio::AirFrame &f)
{
    // Only types 0 and 2 answer scan requests.
    if (type_ != 0 && type_ != kScannable)
        return;
    Addr scanA, id;
    ResolvingEntry *e;
    // Filter bit 0 applies the white list to scan requests, checked against the resolved identity.
    if (!fromPeer(f, &scanA, &id, &e) || ((filter_ & 1) && !e_.addrs.whiteListed(id)))
        return;
    // Cancelling the listen-window timer stops nextChannel from also running from there. The
    // response goes out T_IFS after the request ends.
    e_.trx.cancel(timer_);
    e_.trx.rxOff(Owner::Adv);
    uint8_t rf = f.rfChannel;
    timer_ =
        e_.trx.at(f.end + kIfs,
                  [this, rf]
                  {
                      Bytes b;
                      b.u8(static_cast<uint8_t>(kScanRsp | (ownUsed_.type << 6)));
                      b.u8(static_cast<uint8_t>(6 + scanRsp_.size())).put(ownUsed_.a).put(scanRsp_);
                      Time end = e_.clock.now() + radio::airtimeNs(b.v.size());
                      e_.trx.transmit(rf, radio::kAdvAccessAddress, std::move(b.v));
                      nextChannel(end + kAdvChannelGap);
                  });
}

void Advertiser::onConnectInd(const radio::AirFrame &f)
{
    if (type_ == kScannable || type_ == kNonConnectable)
        return;
    Addr initA, id;
    ResolvingEntry *e;
    if (!fromPeer(f, &initA, &id, &e))
        return;
    // Directed advertising accepts only its configured peer identity. Undirected advertising
    // applies the white list when filter bit 1 is set.
    if (type_ == kHighDutyDirected || type_ == kLowDutyDirected)
    {
        if (!(id.type == peerType_ && id.a == peer_))
            return;
    }
    else if ((filter_ & 2) && !e_.addrs.whiteListed(id))
        return;
    // LLData starts after the header and both addresses (offset 14). Layout: AA 0-3, CRCInit 4-6,
    // WinSize 7, WinOffset 8-9, Interval 10-11, Latency 12-13, Timeout 14-15, ChM 16-20, Hop in
    // the low 5 bits of 21.
    const uint8_t *ll = f.pdu.data() + 14;
    uint16_t interval = le16(ll + 10), latency = le16(ll + 12), timeout = le16(ll + 14);
    // The interval must be 6-0x0C80 units of 1.25 ms and the timeout at least 0x0A. Otherwise the
    // request is ignored and advertising continues.
    if (interval < 6 || interval > 0x0C80 || timeout < 0x0A)
        return;
    std::optional<BdAddr> localRpa = localRpa_;
    stop();

    Connection &c = e_.conns.create(false);
    c.aa = le32(ll);
    c.crcInit = le24(ll + 4);
    Time winSize = ll[7] * kConnUnit;
    Time winOffset = le16(ll + 8) * kConnUnit;
    c.p = ConnParams{interval, latency, timeout};
    std::memcpy(c.chm.data(), ll + 16, 5);
    // Keeps 37 channel bits, bits 0-36 across the five bytes.
    c.chm[4] &= 0x1F;
    c.hop = ll[21] & 0x1F;
    c.peer = id;
    if (e)
        c.peerRpa = initA.a;
    c.localRpa = localRpa;
    // The anchor is the connect indication's end + 1.25 ms + WinOffset. For example, WinOffset 2
    // gives end + 3.75 ms.
    c.anchor = f.end + kConnUnit + winOffset;
    c.windowSize = winSize;
    e_.conns.established(c, c.anchor - 16 * kNsPerUs);
}

// ---------------------------------------------------------------------------
// HCI commands

void Advertiser::setParams(Command &cmd)
{
    if (enabled_)
        return cmd.reply(status::kCommandDisallowed);
    uint16_t mn = cmd.u16(0), mx = cmd.u16(2);
    uint8_t type = cmd[4], own = cmd[5], peerType = cmd[6], chm = cmd[13], filt = cmd[14];
    // High duty directed skips the interval check. Other types need 0x20 ≤ min ≤ max ≤ 0x4000.
    bool intervalsOk = type == kHighDutyDirected || (mn >= 0x20 && mx <= 0x4000 && mn <= mx);
    // Command layout: min 0-1, max 2-3, type 4, own type 5, peer type 6, peer address 7-12,
    // channel map 13, filter 14.
    if (type > 4 || own > 3 || peerType > 1 || (chm & 7) == 0 || filt > 3 || !intervalsOk)
        return cmd.reply(status::kInvalidParams);
    intervalMin_ = mn;
    intervalMax_ = mx;
    type_ = type;
    ownType_ = own;
    peerType_ = peerType;
    peer_ = cmd.addr(7);
    chanMap_ = chm & 7;
    filter_ = filt;
    cmd.reply(status::kSuccess);
}

void Advertiser::storeData(Command &cmd, std::vector<uint8_t> &to)
{
    if (cmd[0] > 31)
        return cmd.reply(status::kInvalidParams);
    // Byte 0 is the length (at most 31) and that many bytes follow from byte 1.
    to.assign(cmd.at(1), cmd.at(1 + cmd[0]));
    cmd.reply(status::kSuccess);
}

void Advertiser::setData(Command &cmd)
{
    storeData(cmd, data_);
}

void Advertiser::setScanResponseData(Command &cmd)
{
    storeData(cmd, scanRsp_);
}

void Advertiser::setEnable(Command &cmd)
{
    if (cmd[0] > 1)
        return cmd.reply(status::kInvalidParams);
    if (cmd[0] == 0)
    {
        stop();
        return cmd.reply(status::kSuccess);
    }
    // Enabling while already enabled leaves the running advertiser untouched and still succeeds.
    if (!enabled_)
    {
        bool needsRandom = ownType_ == 1 || ownType_ == 3;
        // Own types 1 and 3 may fall back to the random address, so it must have been set.
        if (needsRandom && !e_.addrs.randomAddressSet())
            return cmd.reply(status::kInvalidParams);
        start();
    }
    cmd.reply(status::kSuccess);
}

void Advertiser::readTxPower(Command &cmd)
{
    // The cast sends a negative dBm value modulo 256, for example -4 as 0xFC.
    cmd.complete({status::kSuccess, static_cast<uint8_t>(e_.trx.txPowerDbm())});
}

} // namespace sim::controller

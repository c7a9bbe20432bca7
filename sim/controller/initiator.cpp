// The initiator; see initiator.hpp.
#include "initiator.hpp"

#include "air_pdus.hpp"
#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

// Clears enabled_, closes the window, and cancels both the window timer and the connect-indication
// timer. Unlike cancelCreateConnection, it reports no connection complete event.
void Initiator::reset()
{
    enabled_ = false;
    close();
    e_.trx.cancel(openTimer_);
    e_.trx.cancel(txTimer_);
}

void Initiator::resume()
{
    // Keeps the receiver on the current channel only while a window is open and no connect
    // indication is pending. During that exchange the receiver is left alone, and rxOn is skipped
    // when it is already listening on that channel.
    if (inWindow_ && !awaitingRsp_)
    {
        uint8_t rf = rfOfAdvIdx(chIdx_);
        if (!e_.trx.listening(Owner::Init, rf))
            e_.trx.rxOn(Owner::Init, rf, radio::kAdvAccessAddress);
    }
    else if (!awaitingRsp_)
        e_.trx.rxOff(Owner::Init);
}

void Initiator::onRx(const radio::AirFrame &f)
{
    // Only connectable undirected and directed advertisements count, and none while an indication
    // is pending. admitAdvertiser fills id and resolved, which connectTo then uses.
    std::optional<Heard> heard = read(f);
    Addr id;
    bool resolved;
    if (heard && (heard->type == kAdvInd || heard->type == kAdvDirectInd) && !awaitingRsp_ &&
        e_.addrs.admitAdvertiser(heard->advA, &id, &resolved))
        connectTo(f, heard->advA, id, resolved);
}

void Initiator::connectTo(const radio::AirFrame &f, const Addr &advA, const Addr &identity,
                          bool resolved)
{
    uint8_t type = f.pdu[0] & 0x0F;
    if (type == kAdvDirectInd && !directedAtUs(f))
        return;
    // Keeps only bit 0 of the identity type (3 becomes 1). With filter 0, a peer type of 2 matches
    // a resolved public identity, while an unresolved advertiser must match both address and type
    // exactly. Otherwise the white list decides.
    Addr id1{static_cast<uint8_t>(identity.type & 1), identity.a};
    if (filter_ == 0)
    {
        bool match = (peer_ == identity.a && (peerType_ & 1) == id1.type) ||
                     (!resolved && peer_ == advA.a && peerType_ == advA.type);
        if (!match)
            return;
    }
    else if (!e_.addrs.whiteListed(id1))
        return;

    // Set before the transmission is scheduled, so from here on cancelCreateConnection is refused
    // and further advertisements are ignored.
    awaitingRsp_ = true;
    e_.trx.rxOff(Owner::Init);
    uint8_t rf = f.rfChannel;
    std::optional<BdAddr> peerRpa;
    if (resolved)
        peerRpa = advA.a;
    // The indication goes out T_IFS after the advertisement ends, on the same RF channel.
    txTimer_ = e_.trx.at(f.end + kIfs, [this, rf, advA, identity, peerRpa]
                         { sendConnectInd(rf, advA, identity, peerRpa); });
}

void Initiator::sendConnectInd(uint8_t rf, const Addr &advA, const Addr &identity,
                               std::optional<BdAddr> peerRpa)
{
    txTimer_ = 0;
    uint32_t aa;
    // Redraws any access address that equals the advertising or test address, or whose two 16-bit
    // halves are equal (such as 0x5A5A5A5A).
    do
    {
        aa = static_cast<uint32_t>(e_.rng.next());
    } while (aa == radio::kAdvAccessAddress || aa == radio::kTestAccessAddress ||
             (aa & 0xFFFF) == (aa >> 16));
    uint32_t crcInit = static_cast<uint32_t>(e_.rng.next()) & 0xFFFFFF;
    // Hop increment in 5..16, from a remainder in 0..11.
    uint8_t hop = static_cast<uint8_t>(5 + e_.rng.next() % 12);
    Bytes b;
    // Header with TxAdd set to our own address type and RxAdd to the advertiser's. Length 34 =
    // InitA 6 + AdvA 6 + 22 bytes of LLData: window size 1, offset 0, the minimum interval,
    // latency, timeout, channel map and hop.
    b.u8(static_cast<uint8_t>(kConnectInd | (ownUsed_.type << 6) | (advA.type << 7))).u8(34);
    b.put(ownUsed_.a).put(advA.a);
    b.u32(aa).u24(crcInit).u8(1).u16(0).u16(connIntervalMin_).u16(latency_).u16(timeout_);
    b.put(e_.conns.hostChannelMap()).u8(hop);
    Time end = e_.clock.now() + radio::airtimeNs(b.v.size());
    e_.trx.transmit(rf, radio::kAdvAccessAddress, std::move(b.v));
    // The connection starts once the indication's airtime has passed.
    txTimer_ = e_.trx.at(end, [this, aa, crcInit, hop, identity, peerRpa]
                         { connected(aa, crcInit, hop, identity, peerRpa); });
}

void Initiator::connected(uint32_t aa, uint32_t crcInit, uint8_t hop, const Addr &identity,
                          std::optional<BdAddr> peerRpa)
{
    txTimer_ = 0;
    // The local RPA and the parameters are copied before the initiating state is cleared.
    std::optional<BdAddr> localRpa = localRpa_;
    ConnParams p{connIntervalMin_, latency_, timeout_};
    enabled_ = false;
    awaitingRsp_ = false;
    e_.trx.cancel(openTimer_);
    e_.trx.cancel(closeTimer_);
    inWindow_ = false;
    e_.trx.rxOffScanning();

    Connection &c = e_.conns.create(true);
    c.aa = aa;
    c.crcInit = crcInit;
    c.hop = hop;
    c.chm = e_.conns.hostChannelMap();
    c.p = p;
    c.peer = Addr{static_cast<uint8_t>(identity.type & 1), identity.a};
    c.peerRpa = peerRpa;
    c.localRpa = localRpa;
    // The first anchor is one connection unit after the indication ends, the same instant a
    // peripheral computes from window offset 0.
    c.anchor = e_.clock.now() + kConnUnit;
    e_.conns.established(c, c.anchor);
    e_.resumeScanning();
}

// ---------------------------------------------------------------------------
// HCI commands

void Initiator::createConnection(Command &cmd)
{
    // Parameter layout: 0 scan interval, 2 window, 4 filter, 5 peer type, 6 peer address, 12 own
    // type, 13 min interval, 15 max interval, 17 latency, 19 timeout.
    if (enabled_)
        return cmd.reply(status::kCommandDisallowed);
    uint16_t iv = cmd.u16(0), win = cmd.u16(2);
    uint8_t filt = cmd[4], peerType = cmd[5], own = cmd[12];
    uint16_t cmin = cmd.u16(13), cmax = cmd.u16(15), lat = cmd.u16(17), to = cmd.u16(19);
    bool ok = iv >= 4 && iv <= 0x4000 && win >= 4 && win <= iv && filt <= 1 && peerType <= 3 &&
              own <= 3 && connParamsValid(cmin, cmax, lat, to);
    // Random or resolvable own address types need the random address to be set first.
    if (ok && (own == 1 || own == 3) && !e_.addrs.randomAddressSet())
        ok = false;
    if (!ok)
        return cmd.reply(status::kInvalidParams);
    cmd.reply(status::kSuccess);
    interval_ = iv;
    window_ = win;
    filter_ = filt;
    peerType_ = peerType;
    peer_ = cmd.addr(6);
    ownType_ = own;
    connIntervalMin_ = cmin;
    connIntervalMax_ = cmax;
    latency_ = lat;
    timeout_ = to;
    awaitingRsp_ = false;
    begin(peerType & 1, peer_);
}

void Initiator::cancelCreateConnection(Command &cmd)
{
    // Refused when not initiating, or once a connect indication is pending. Otherwise, after the
    // reply, the host gets a failed connection reported with kUnknownConnection.
    if (!enabled_ || awaitingRsp_)
        return cmd.reply(status::kCommandDisallowed);
    cmd.reply(status::kSuccess);
    enabled_ = false;
    e_.trx.cancel(openTimer_);
    e_.trx.cancel(txTimer_);
    awaitingRsp_ = false;
    close();
    e_.conns.reportFailed(status::kUnknownConnection, true);
}

} // namespace sim::controller

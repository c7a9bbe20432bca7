// The set of connections and the HCI commands that name one; see
// connections.hpp.
#include "connections.hpp"

#include <algorithm>
#include <cstring>

#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

namespace
{
// Both values must fall in inclusive ranges: octets 27 to 251 and time 328 to 17040. For example
// (251, 2120) passes, while (26, 328) fails on the octets bound alone.
bool dataLengthValid(uint16_t octets, uint16_t time)
{
    return octets >= 27 && octets <= 251 && time >= 328 && time <= 17040;
}

// Steps a handle by one and wraps from 0x0EFF, or anything above it, back to 1, so the result is
// always in 1..0x0EFF and never 0. For example 0x0EFE gives 0x0EFF, and 0x0EFF gives 1.
uint16_t nextHandleAfter(uint16_t h)
{
    return static_cast<uint16_t>(h >= 0x0EFF ? 1 : h + 1);
}
} // namespace

// The pointer does not own the object and stays valid until close or reset erases the entry. It is
// null for an unknown handle.
Connection *Connections::find(uint16_t handle)
{
    auto it = links_.find(handle);
    return it == links_.end() ? nullptr : it->second.get();
}

const Connection *Connections::find(uint16_t handle) const
{
    auto it = links_.find(handle);
    return it == links_.end() ? nullptr : it->second.get();
}

// Handles come out in ascending order because links_ is a std::map.
std::vector<uint16_t> Connections::handles() const
{
    std::vector<uint16_t> h;
    for (auto &[handle, c] : links_)
        h.push_back(handle);
    return h;
}

Connection &Connections::create(bool central)
{
    // Skips handles still in use. With nextHandle_ at 3 and handles 3 and 4 taken, the loop stops
    // at 5.
    while (links_.count(nextHandle_))
        nextHandle_ = nextHandleAfter(nextHandle_);
    uint16_t h = nextHandle_;
    // Moves past the handle just taken, so the next create starts beyond it even if this
    // connection closes soon.
    nextHandle_ = nextHandleAfter(nextHandle_);
    auto c = std::make_unique<Connection>(e_, h, central);
    c->createdAt = e_.clock.now();
    // Starts from the host's default capped by the configured maximum, or 27 when longer packets
    // are off. For example, a default of 251 with maxTxOctets 100 gives 100.
    c->connTxOctets = e_.cfg.dataLength ? std::min(defTxOctets_, e_.cfg.maxTxOctets) : 27;
    // The reference is taken before the unique_ptr moves into the map; the object itself does not
    // move, so the reference stays good.
    Connection &ref = *c;
    links_[h] = std::move(c);
    // Only a length above 27 needs the procedure, so with the default of 27 nothing is queued.
    if (e_.cfg.dataLength && ref.connTxOctets > 27)
        ref.requestLength();
    return ref;
}

// The host's event mask picks the plain or the enhanced form. With c null, as from reportFailed,
// the handle, peer address and parameters are all sent as zeros.
void Connections::reportComplete(uint8_t st, bool central, const Connection *c)
{
    Addr peer = c ? c->peer : Addr{};
    bool viaRpa = c && c->peerRpa;
    ConnParams p = c ? c->p : ConnParams{};
    bool enhanced = e_.host.leEventEnabled(evt::kLeEnhancedConnComplete);
    Bytes b;
    b.u8(st).u16(c ? c->handle : 0).u8(central ? 0 : 1);
    if (enhanced)
    {
        // Bit 1 is set in the address type when the peer was reached through its RPA, so type 1
        // becomes 3. The local and peer RPAs follow, each zeros when absent.
        b.u8(static_cast<uint8_t>(peer.type | (viaRpa ? 2 : 0))).put(peer.a);
        b.put(c && c->localRpa ? *c->localRpa : BdAddr{}).put(viaRpa ? *c->peerRpa : BdAddr{});
    }
    else
        b.u8(peer.type).put(peer.a);
    // The three parameters are followed by one octet fixed at 0.
    b.u16(p.interval).u16(p.latency).u16(p.timeout).u8(0);
    e_.host.leEvent(enhanced ? evt::kLeEnhancedConnComplete : evt::kLeConnComplete, b.v);
}

void Connections::established(Connection &c, Time firstEvent)
{
    reportComplete(status::kSuccess, c.central, &c);
    // The timer handle is kept in evTimer so that close and reset can cancel it.
    c.evTimer = c.at(firstEvent, &Connection::eventStart);
}

void Connections::reportFailed(uint8_t st, bool central)
{
    reportComplete(st, central, nullptr);
}

void Connections::close(uint16_t h, uint8_t reason)
{
    Connection *c = find(h);
    if (!c)
        return;
    // Timers and the link's receive are stopped before the entry is erased, so nothing scheduled
    // runs for a connection that no longer exists.
    e_.trx.cancel(c->evTimer);
    e_.trx.cancel(c->rxTimer);
    e_.trx.rxOffLink(h);
    // Packets still queued go back to the host with the disconnection.
    unsigned held = static_cast<unsigned>(c->dataQ.size());
    // The packet in flight counts as held only if it finishes a host packet. With 5 outstanding, 3
    // queued and such a current packet, held is 4 and aclOutstanding_ drops to 1; a larger held
    // floors it at 0 instead of wrapping.
    if (c->haveCur && c->cur.completesHostPacket)
        held++;
    aclOutstanding_ = held > aclOutstanding_ ? 0 : aclOutstanding_ - held;
    // Runs before the Disconnection Complete event is sent, so its report reaches the host first.
    c->reportCompleted();
    Bytes b;
    b.u8(0).u16(h).u8(reason);
    e_.host.event(evt::kDisconnectionComplete, b.v);
    // Read before the erase, because afterwards the handle names no link; the radio is released
    // only after the entry is gone.
    bool hadRadio = e_.trx.heldByLink(h);
    links_.erase(h);
    if (hadRadio)
        e_.trx.release();
}

// Cancels only the timers. Unlike close, it sends no event and no completed report.
void Connections::reset()
{
    for (auto &[h, c] : links_)
    {
        e_.trx.cancel(c->evTimer);
        e_.trx.cancel(c->rxTimer);
    }
    links_.clear();
    aclOutstanding_ = 0;
    defTxOctets_ = 27;
    defTxTime_ = 328;
    hostChm_ = {0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
}

void Connections::bufferFreed()
{
    // The floor at zero keeps an extra call from wrapping the unsigned count.
    if (aclOutstanding_ > 0)
        aclOutstanding_--;
}

void Connections::fromHost(const uint8_t *p, std::size_t len)
{
    if (len < 4)
        return;
    // The handle is the low 12 bits and the packet boundary flag is bits 12 to 13. For example,
    // 0x2001 gives handle 1 with flag 2.
    uint16_t hf = le16(p);
    uint16_t h = hf & 0x0FFF;
    uint8_t pb = (hf >> 12) & 3;
    uint16_t dlen = le16(p + 2);
    // len - 4 cannot wrap here because len >= 4 was checked above.
    if (dlen != len - 4)
        return; // the length field disagrees with the packet: not a packet
    e_.stats.aclFromHost++;
    // Checked before the handle lookup, so even a packet for an unknown handle can raise Data
    // Buffer Overflow. Because the test is >=, with numAclBufs 4 and 4 outstanding the next packet
    // is refused.
    if (dlen > e_.cfg.aclBufSize || aclOutstanding_ >= e_.cfg.numAclBufs)
    {
        e_.host.event(evt::kDataBufferOverflow, {0x01});
        return;
    }
    Connection *c = find(h);
    if (!c)
        return;
    if (e_.dropAclFromHost > 0)
    {
        // Taken and lost: the buffer is free again, nothing goes on the air.
        e_.dropAclFromHost--;
        e_.stats.droppedFromHost++;
        // The packet is counted as completed but never added to aclOutstanding_, so the
        // outstanding count stays unchanged.
        c->completed++;
        return;
    }
    if (dlen == 0)
    {
        // Nothing to send: the buffer is free again at once.
        c->completed++;
        return;
    }
    Connection::HostPacket hp;
    hp.data.assign(p + 4, p + len);
    // Flag value 1 marks a continuing fragment; every other value starts a new packet.
    hp.start = pb != 1;
    // Stays counted until bufferFreed or close takes it off.
    aclOutstanding_++;
    c->dataQ.push_back(std::move(hp));
}

// ---------------------------------------------------------------------------
// HCI commands

void Connections::disconnect(Command &cmd)
{
    // The reason follows the two-byte handle. Only the seven listed codes pass; any other gets
    // Invalid Parameters before the handle is even looked up.
    uint8_t reason = cmd[2];
    bool ok = reason == 0x05 || reason == 0x13 || reason == 0x14 || reason == 0x15 ||
              reason == 0x1A || reason == 0x29 || reason == 0x3B;
    if (!ok)
        return cmd.reply(status::kInvalidParams);
    Connection *c = find(cmd.handle());
    if (!c)
        return cmd.reply(status::kUnknownConnection);
    // A second Disconnect while one is under way is refused.
    if (c->terminating)
        return cmd.reply(status::kCommandDisallowed);
    cmd.reply(status::kSuccess);
    c->terminating = true;
    c->termReason = reason;
    c->termStarted = e_.clock.now();
    c->queueCtrl({kTerminateInd, reason});
}

void Connections::readRemoteVersion(Command &cmd)
{
    Connection *c = find(cmd.handle());
    if (!c)
        return cmd.reply(status::kUnknownConnection);
    cmd.reply(status::kSuccess);
    // A cached version is reported right after the status. Otherwise the host's interest is noted,
    // and the version exchange starts only if it has not been sent yet.
    if (c->remoteVersion)
    {
        Bytes b;
        b.u8(0).u16(c->handle).put(*c->remoteVersion);
        e_.host.event(evt::kReadRemoteVersionComplete, b.v);
        return;
    }
    c->hostWantsVersion = true;
    if (!c->versionSent)
        c->sendVersion();
}

// The power level is the radio's current setting, the same for any handle. The signed dBm value
// keeps its bits in the byte, so -4 goes out as 0xFC.
void Connections::readTxPowerLevel(Command &cmd)
{
    const Connection *c = find(cmd.handle());
    Bytes b;
    b.u8(c ? status::kSuccess : status::kUnknownConnection)
        .u16(cmd.handle())
        .u8(static_cast<uint8_t>(e_.trx.txPowerDbm()));
    cmd.complete(b.v);
}

void Connections::readAuthPayloadTimeout(Command &cmd)
{
    const Connection *c = find(cmd.handle());
    Bytes b;
    b.u8(c ? status::kSuccess : status::kUnknownConnection)
        .u16(cmd.handle())
        .u16(c ? c->authPayloadTimeout : 0);
    cmd.complete(b.v);
}

void Connections::writeAuthPayloadTimeout(Command &cmd)
{
    Connection *c = find(cmd.handle());
    uint16_t to = cmd.u16(2);
    if (!c)
        return cmd.completeWithHandle(status::kUnknownConnection);
    // At least the longest time between two events the peer may skip to.
    if (to == 0 || static_cast<uint32_t>(to) * 10 <
                       static_cast<uint32_t>(c->p.interval) * (1u + c->p.latency) * 125 / 100)
        return cmd.completeWithHandle(status::kInvalidParams);
    c->authPayloadTimeout = to;
    cmd.completeWithHandle(status::kSuccess);
}

void Connections::readRssi(Command &cmd)
{
    const Connection *c = find(cmd.handle());
    Bytes b;
    b.u8(c ? status::kSuccess : status::kUnknownConnection)
        .u16(cmd.handle())
        .u8(static_cast<uint8_t>(c ? c->rssi : 127));
    cmd.complete(b.v);
}

void Connections::readChannelMap(Command &cmd)
{
    const Connection *c = find(cmd.handle());
    Bytes b;
    b.u8(c ? status::kSuccess : status::kUnknownConnection)
        .u16(cmd.handle())
        .put(c ? c->chm : std::array<uint8_t, 5>{});
    cmd.complete(b.v);
}

void Connections::readPhy(Command &cmd)
{
    const Connection *c = find(cmd.handle());
    Bytes b;
    // Reports 1 for both the transmit and receive PHY, for any handle.
    b.u8(c ? status::kSuccess : status::kUnknownConnection).u16(cmd.handle()).u8(1).u8(1);
    cmd.complete(b.v);
}

void Connections::update(Command &cmd)
{
    Connection *c = find(cmd.handle());
    uint16_t mn = cmd.u16(2), mx = cmd.u16(4), lat = cmd.u16(6), to = cmd.u16(8);
    if (!c)
        return cmd.reply(status::kUnknownConnection);
    if (!connParamsValid(mn, mx, lat, to))
        return cmd.reply(status::kInvalidParams);
    // Only one update may be in progress at a time, whether it is pending, requested from the peer
    // or started by the host.
    if (c->pendingUpdate || c->paramReqSent || c->updateFromHost)
        return cmd.reply(status::kCommandDisallowed);
    // Peer features not yet learned count as support; once known, the bit with value 2 must be
    // set.
    const bool peerMayAsk =
        e_.cfg.connParamRequest && (!c->remoteFeatures || (*c->remoteFeatures & 2));
    // A central that will not use the request procedure applies the update itself, using the
    // minimum interval. A peripheral always goes through the request path or is refused.
    if (c->central && !(e_.cfg.centralParamRequest && peerMayAsk))
    {
        cmd.reply(status::kSuccess);
        c->updateFromHost = true;
        c->indicateUpdate(mn, lat, to);
        return;
    }
    if (!peerMayAsk)
        return cmd.reply(status::kUnsupportedRemoteFeature);
    cmd.reply(status::kSuccess);
    c->requestParams(mn, mx, lat, to);
}

void Connections::readRemoteFeatures(Command &cmd)
{
    Connection *c = find(cmd.handle());
    if (!c)
        return cmd.reply(status::kUnknownConnection);
    cmd.reply(status::kSuccess);
    // A cached feature set is reported right after the status; otherwise the feature request is
    // sent at most once.
    if (c->remoteFeatures)
    {
        Bytes b;
        b.u8(0).u16(c->handle).u64(*c->remoteFeatures);
        e_.host.leEvent(evt::kLeReadRemoteFeaturesComplete, b.v);
        return;
    }
    c->hostWantsFeatures = true;
    if (!c->featureReqSent)
        c->requestFeatures();
}

void Connections::startEncryption(Command &cmd)
{
    Connection *c = find(cmd.handle());
    if (!c)
        return cmd.reply(status::kUnknownConnection);
    // Only a central may start encryption, and not while a start or pause is under way.
    if (!c->central || c->enc == Connection::EncState::Starting ||
        c->enc == Connection::EncState::Pausing)
        return cmd.reply(status::kCommandDisallowed);
    cmd.reply(status::kSuccess);
    // The command carries rand at offset 2 (8 bytes), ediv at offset 10 and the key at offset 12
    // (16 bytes).
    std::memcpy(c->rand.data(), cmd.at(2), 8);
    c->ediv = cmd.u16(10);
    std::memcpy(c->ltk.data(), cmd.at(12), 16);
    // If the link is already encrypted, it is paused first with refresh set; otherwise encryption
    // is requested directly.
    if (c->enc == Connection::EncState::On)
    {
        c->enc = Connection::EncState::Pausing;
        c->refresh = true;
        c->queueCtrl({kPauseEncReq});
        return;
    }
    c->requestEncryption();
}

// `waiting` names the flag that must be set. On failure the command is answered here, so callers
// simply return on null.
Connection *Connections::awaitingAnswer(Command &cmd, bool Connection::*waiting)
{
    Connection *c = find(cmd.handle());
    if (!c || !(c->*waiting))
    {
        cmd.completeWithHandle(c ? status::kCommandDisallowed : status::kUnknownConnection);
        return nullptr;
    }
    return c;
}

Connection *Connections::awaitingLtk(Command &cmd)
{
    // The wait is cleared before the caller uses the key, so a repeated reply is refused as
    // disallowed.
    Connection *c = awaitingAnswer(cmd, &Connection::awaitingLtk);
    if (c)
    {
        c->awaitingLtk = false;
        cmd.completeWithHandle(status::kSuccess);
    }
    return c;
}

void Connections::ltkReply(Command &cmd)
{
    Connection *c = awaitingLtk(cmd);
    if (!c)
        return;
    std::memcpy(c->ltk.data(), cmd.at(2), 16);
    c->encStartKeys();
    // Only the receive side is marked encrypted here, before the start request is queued.
    c->rxEnc = true;
    c->queueCtrl({kStartEncReq});
}

void Connections::ltkNegativeReply(Command &cmd)
{
    Connection *c = awaitingLtk(cmd);
    if (!c)
        return;
    c->queueCtrl({kRejectExtInd, kEncReq, status::kPinOrKeyMissing});
    // Both directions are cleared and no refresh is left pending.
    c->txEnc = c->rxEnc = false;
    c->enc = Connection::EncState::Off;
    c->refresh = false;
}

void Connections::connParamReply(Command &cmd)
{
    Connection *c = awaitingAnswer(cmd, &Connection::paramReqPending);
    if (!c)
        return;
    uint16_t mn = cmd.u16(2), mx = cmd.u16(4), lat = cmd.u16(6), to = cmd.u16(8);
    // Validation comes after the wait check but before the flag is cleared, so after Invalid
    // Parameters the host can still answer again.
    if (!connParamsValid(mn, mx, lat, to))
        return cmd.completeWithHandle(status::kInvalidParams);
    c->paramReqPending = false;
    cmd.completeWithHandle(status::kSuccess);
    c->acceptParams(mn, mx, lat, to);
}

void Connections::connParamNegativeReply(Command &cmd)
{
    Connection *c = awaitingAnswer(cmd, &Connection::paramReqPending);
    if (!c)
        return;
    c->paramReqPending = false;
    cmd.completeWithHandle(status::kSuccess);
    // The host's reason at byte 2 goes into the reject unchanged.
    c->queueCtrl({kRejectExtInd, kConnParamReq, cmd[2]});
}

void Connections::setDataLength(Command &cmd)
{
    // Validated before the lookup, so bad values give Invalid Parameters even for an unknown
    // handle. The time is checked but not stored.
    if (!dataLengthValid(cmd.u16(2), cmd.u16(4)))
        return cmd.completeWithHandle(status::kInvalidParams);
    Connection *c = find(cmd.handle());
    if (!c)
        return cmd.completeWithHandle(status::kUnknownConnection);
    // The value is capped at the configured maximum, so 251 with a maximum of 200 gives 200.
    c->connTxOctets = std::min(cmd.u16(2), e_.cfg.maxTxOctets);
    cmd.completeWithHandle(status::kSuccess);
    if (!c->lengthReqSent)
        c->requestLength();
}

void Connections::readDefaultDataLength(Command &cmd)
{
    Bytes b;
    // These are 27 and 328 after reset.
    b.u8(status::kSuccess).u16(defTxOctets_).u16(defTxTime_);
    cmd.complete(b.v);
}

void Connections::writeDefaultDataLength(Command &cmd)
{
    if (!dataLengthValid(cmd.u16(0), cmd.u16(2)))
        return cmd.reply(status::kInvalidParams);
    // Only connections created later use these, since create reads defTxOctets_.
    defTxOctets_ = cmd.u16(0);
    defTxTime_ = cmd.u16(2);
    cmd.reply(status::kSuccess);
}

void Connections::readMaxDataLength(Command &cmd)
{
    const ControllerConfig &cfg = e_.cfg;
    Bytes b;
    b.u8(status::kSuccess)
        .u16(cfg.maxTxOctets)
        .u16(octetsTime(cfg.maxTxOctets))
        .u16(cfg.maxRxOctets)
        .u16(octetsTime(cfg.maxRxOctets));
    cmd.complete(b.v);
}

void Connections::setHostChannelClass(Command &cmd)
{
    std::array<uint8_t, 5> m;
    // Masking the last byte with 0x1F leaves 37 usable bits, and at least two must be set. For
    // example {1,0,0,0,0} counts 1 and is refused.
    std::memcpy(m.data(), cmd.at(0), 5);
    m[4] &= 0x1F;
    int used = 0;
    for (auto x : m)
        used += __builtin_popcount(x);
    if (used < 2)
        return cmd.reply(status::kInvalidParams);
    hostChm_ = m;
    cmd.reply(status::kSuccess);
}

} // namespace sim::controller

// The LL control procedures of a connection: version exchange, feature
// exchange, connection update and connection parameters request (either
// role asks), encryption
// start and pause, data length update, termination and ping.
#include <algorithm>
#include <cstring>

#include "air_pdus.hpp"
#include "connection.hpp"
#include "engine.hpp"

namespace sim::controller
{

// ---------------------------------------------------------------------------
// Procedures started here

void Connection::sendVersion()
{
    // Marks the indication as sent before it is queued, so that onVersionInd, on the peer's
    // indication, does not answer with a second one.
    versionSent = true;
    const ControllerConfig &cfg = e_.cfg;
    Bytes b;
    // Five bytes follow the opcode: a 1-byte version, a 2-byte manufacturer and a 2-byte
    // subversion, the exact length onVersionInd requires.
    b.u8(kVersionInd).u8(cfg.lmpVersion).u16(cfg.manufacturer).u16(cfg.lmpSubversion);
    queueCtrl(b.v);
}

void Connection::requestFeatures()
{
    featureReqSent = true;
    Bytes b;
    // The opcode depends on the role, but both carry our 8-byte feature set; the peer's onFeatures
    // answers either one with kFeatureRsp.
    b.u8(central ? kFeatureReq : kPeripheralFeatureReq).u64(leFeatures(e_.cfg));
    queueCtrl(b.v);
}

void Connection::requestEncryption()
{
    // Starting is set first because kEncRsp and kStartEncReq from the peer are dropped in any
    // other state.
    enc = EncState::Starting;
    e_.rng.fill(skdm.data(), 8);
    // Only the first 4 bytes of iv are ours; the peripheral's kEncRsp supplies the other 4 at iv +
    // 4.
    e_.rng.fill(iv.data(), 4);
    Bytes b;
    // rand (8 bytes, as onEncReq copies it), ediv (2), skdm (8) and our half of iv (4) make the 22
    // bytes a peripheral requires after the opcode.
    b.u8(kEncReq).put(rand).u16(ediv).put(skdm).put(iv.data(), 4);
    queueCtrl(b.v);
}

std::vector<uint8_t> Connection::lengthPdu(uint8_t opcode) const
{
    const ControllerConfig &cfg = e_.cfg;
    Bytes b;
    // Our max receive octets and its time, then connTxOctets and its time; onLength on the other
    // side reads only the octet counts at offsets 0 and 4.
    b.u8(opcode)
        .u16(cfg.maxRxOctets)
        .u16(octetsTime(cfg.maxRxOctets))
        .u16(connTxOctets)
        .u16(octetsTime(connTxOctets));
    return b.v;
}

void Connection::requestLength()
{
    queueCtrl(lengthPdu(kLengthReq));
    // Cleared again by the peer's kLengthRsp, or by a reject that names kLengthReq.
    lengthReqSent = true;
}

void Connection::indicateUpdate(uint16_t interval, uint16_t latency, uint16_t timeout)
{
    Bytes b;
    // The body is 11 bytes, the length onConnUpdateInd's caller requires: interval, latency and
    // timeout land at offsets 3, 5 and 7, and the trailing zero sits where the receiver reads the
    // instant.
    b.u8(kConnUpdateInd).u8(1).u16(0).u16(interval).u16(latency).u16(timeout).u16(0);
    queueCtrl(b.v, Fixup::ConnUpdate);
}

std::vector<uint8_t> Connection::paramsPdu(uint8_t opcode, uint16_t intervalMin,
                                           uint16_t intervalMax, uint16_t latency,
                                           uint16_t timeout) const
{
    // No preferred periodicity, this event as the reference, and no offsets
    // preferred (0xFFFF each).
    Bytes b;
    // After the four values come a zero byte and the current event counter as the reference; the
    // six 0xFFFF offsets bring the body to 23 bytes, the length both parameter handlers require.
    b.u8(opcode).u16(intervalMin).u16(intervalMax).u16(latency).u16(timeout).u8(0).u16(counter);
    for (int i = 0; i < 6; i++)
        b.u16(0xFFFF);
    return b.v;
}

void Connection::requestParams(uint16_t intervalMin, uint16_t intervalMax, uint16_t latency,
                               uint16_t timeout)
{
    paramReqSent = true;
    // Kept so that onReject can fall back to a plain update indication with these values if the
    // peer does not know this procedure.
    paramReqAsked = ConnParams{intervalMin, latency, timeout};
    queueCtrl(paramsPdu(kConnParamReq, intervalMin, intervalMax, latency, timeout));
}

void Connection::acceptParams(uint16_t intervalMin, uint16_t intervalMax, uint16_t latency,
                              uint16_t timeout)
{
    // A central decides at once and indicates the update using intervalMin; a peripheral only
    // answers, and the central then indicates from onConnParamRsp.
    if (central)
        indicateUpdate(intervalMin, latency, timeout);
    else
        queueCtrl(paramsPdu(kConnParamRsp, intervalMin, intervalMax, latency, timeout));
}

// ---------------------------------------------------------------------------
// Outcomes

void Connection::applyUpdate()
{
    // pendingUpdate must hold a value here; it was set by onConnUpdateInd.
    p = *pendingUpdate;
    pendingUpdate.reset();
    if (!central)
        windowSize = kConnUnit;
    // Clearing both flags ends whichever procedure led to this update.
    updateFromHost = false;
    paramReqSent = false;
    Bytes b;
    b.u8(0).u16(handle).u16(p.interval).u16(p.latency).u16(p.timeout);
    e_.host.leEvent(evt::kLeConnUpdateComplete, b.v);
}

void Connection::dataLengthChanged(uint16_t remoteRx, uint16_t remoteTx)
{
    // Each effective length is the smaller of what one side sends and the other receives, but
    // never below 27. Example: connTxOctets 251 and remoteRx 100 give 100; a remoteRx of 20 gives
    // 27.
    uint16_t tx = std::max<uint16_t>(27, std::min(connTxOctets, remoteRx));
    uint16_t rx = std::max<uint16_t>(27, std::min(e_.cfg.maxRxOctets, remoteTx));
    // The host hears only of an actual change, so a repeated exchange with the same outcome stays
    // silent.
    if (tx == effTx && rx == effRx)
        return;
    effTx = tx;
    effRx = rx;
    Bytes b;
    b.u16(handle).u16(tx).u16(octetsTime(tx)).u16(rx).u16(octetsTime(rx));
    e_.host.leEvent(evt::kLeDataLengthChange, b.v);
}

void Connection::encDone(uint8_t st)
{
    Bytes b;
    // A success after a pause (refresh was set then) is reported as a key refresh; otherwise an
    // encryption change with enabled 1 on success and 0 on failure.
    if (st == 0 && refresh)
    {
        b.u8(0).u16(handle);
        e_.host.event(evt::kEncryptionKeyRefresh, b.v);
    }
    else
    {
        b.u8(st).u16(handle).u8(st == 0 ? 1 : 0);
        e_.host.event(evt::kEncryptionChange, b.v);
    }
    refresh = false;
    // On failure the state stays On only while transmit encryption is still set.
    enc = st == 0 ? EncState::On : (txEnc ? EncState::On : EncState::Off);
}

// ---------------------------------------------------------------------------
// Control PDUs from the peer

void Connection::control(const std::vector<uint8_t> &pl)
{
    // An empty payload carries no opcode to name in an unknown response, so it is dropped
    // silently.
    if (pl.empty())
        return;
    uint8_t opcode = pl[0];
    const uint8_t *d = pl.data() + 1;
    std::size_t n = pl.size() - 1;
    auto unknown = [&] { queueCtrl({kUnknownRsp, opcode}); };

    switch (opcode)
    {
        case kConnUpdateInd:
            // Only a peripheral takes an update indication.
            if (central || n != 11)
                return unknown();
            onConnUpdateInd(d, n);
            return;
        case kChannelMapInd:
            // Channel map updates are not initiated here; a peer's is taken at
            // its instant only approximately: right away.
            if (n == 7)
            {
                std::memcpy(chm.data(), d, 5);
                // Clearing the top 3 bits of the fifth byte leaves 37 channel bits; the 2 instant
                // bytes that follow are ignored.
                chm[4] &= 0x1F;
            }
            return;
        case kTerminateInd:
            // A malformed terminate is dropped without an unknown response.
            if (n != 1)
                return;
            closeAfterTx = true;
            closeReason = d[0];
            forceOneMore = true;
            return;
        case kEncReq:
            // Only a peripheral with encryption configured takes the request.
            if (central || n != 22 || !e_.cfg.encryption)
                return unknown();
            onEncReq(d, n);
            return;
        case kEncRsp:
            if (!central || n != 12 || enc != EncState::Starting)
                return;
            std::memcpy(skds.data(), d, 8);
            // The peripheral's half of iv goes after the central's 4 bytes, completing it before
            // encStartKeys.
            std::memcpy(iv.data() + 4, d + 8, 4);
            encStartKeys();
            return;
        case kStartEncReq:
            if (!central || enc != EncState::Starting)
                return;
            // The central turns on both directions before answering the peripheral's start
            // request.
            txEnc = rxEnc = true;
            queueCtrl({kStartEncRsp});
            return;
        case kStartEncRsp:
            if (enc != EncState::Starting)
                return;
            // A peripheral receiving the central's response turns on transmit and answers; a
            // central receiving the peripheral's answer just finishes.
            if (!central)
            {
                txEnc = true;
                queueCtrl({kStartEncRsp});
            }
            encDone(status::kSuccess);
            return;
        case kUnknownRsp:
        case kRejectInd:
        case kRejectExtInd:
            onReject(opcode, d, n);
            return;
        case kFeatureReq:
        case kPeripheralFeatureReq:
        case kFeatureRsp:
            onFeatures(opcode, d, n);
            return;
        case kPauseEncReq:
            // Rejected unless this is a peripheral with encryption on.
            if (central || enc != EncState::On)
                return unknown();
            queueCtrl({kPauseEncRsp});
            rxEnc = false;
            enc = EncState::Pausing;
            // Marks the restart that follows as a refresh, so encDone reports a key refresh rather
            // than a change.
            refresh = true;
            return;
        case kPauseEncRsp:
            onPauseEncRsp();
            return;
        case kVersionInd:
            onVersionInd(d, n);
            return;
        case kConnParamReq:
            // Taken from either role, but only if the procedure is configured.
            if (!e_.cfg.connParamRequest || n != 23)
                return unknown();
            onConnParamReq(d, n);
            return;
        case kConnParamRsp:
            // Only a peripheral answers a parameters request.
            if (!central || !e_.cfg.connParamRequest || n != 23)
                return unknown();
            onConnParamRsp(d, n);
            return;
        case kPingReq:
            queueCtrl({kPingRsp});
            return;
        case kPingRsp:
            return;
        case kLengthReq:
        case kLengthRsp:
            if (!e_.cfg.dataLength)
                return unknown();
            onLength(opcode, d, n);
            return;
        default:
            unknown();
            return;
    }
}

// The instant is compared modulo 16 bits: at or above 0x8000 it lies in the past. Example: counter
// 100, instant 90 gives 0xFFF6, so the connection closes; instant 110 gives 10 and the update
// waits.
void Connection::onConnUpdateInd(const uint8_t *d, std::size_t)
{
    uint16_t instant = le16(d + 9);
    if (static_cast<uint16_t>(instant - counter) >= 0x8000)
    {
        e_.conns.close(handle, status::kInstantPassed);
        return;
    }
    // Held until the instant, when applyUpdate installs it.
    pendingUpdate = ConnParams{le16(d + 3), le16(d + 5), le16(d + 7)};
    updateInstant = instant;
}

void Connection::onEncReq(const uint8_t *d, std::size_t)
{
    std::memcpy(rand.data(), d, 8);
    ediv = le16(d + 8);
    std::memcpy(skdm.data(), d + 10, 8);
    std::memcpy(iv.data(), d + 18, 4);
    // The peripheral makes its own key diversifier and its half of iv, behind the central's 4
    // bytes.
    e_.rng.fill(skds.data(), 8);
    e_.rng.fill(iv.data() + 4, 4);
    enc = EncState::Starting;
    Bytes b;
    b.u8(kEncRsp).put(skds).put(iv.data() + 4, 4);
    queueCtrl(b.v);
    awaitingLtk = true;
    // Without the LTK request event enabled the host cannot supply a key, so the request is
    // refused with kPinOrKeyMissing and encryption stays off.
    if (e_.host.leEventEnabled(evt::kLeLtkRequest))
    {
        Bytes ev;
        ev.u16(handle).put(rand).u16(ediv);
        e_.host.leEvent(evt::kLeLtkRequest, ev.v);
    }
    else
    {
        awaitingLtk = false;
        queueCtrl({kRejectExtInd, kEncReq, status::kPinOrKeyMissing});
        enc = EncState::Off;
    }
}

void Connection::onReject(uint8_t opcode, const uint8_t *d, std::size_t n)
{
    // What the peer refused: named by the response, or the encryption
    // request for a plain reject.
    uint8_t about = static_cast<uint8_t>(kEncReq);
    // A plain reject names no opcode, so it is taken to refuse encryption. Example: an extended
    // reject of {kConnParamReq, kLlProcedureCollision} gives about = kConnParamReq and err =
    // kLlProcedureCollision.
    if ((opcode == kUnknownRsp || opcode == kRejectExtInd) && n >= 1)
        about = d[0];
    uint8_t err = opcode == kUnknownRsp  ? status::kUnsupportedRemoteFeature
                  : opcode == kRejectInd ? (n >= 1 ? d[0] : status::kUnspecifiedError)
                                         : (n >= 2 ? d[1] : status::kUnspecifiedError);
    if (about == kLengthReq)
        lengthReqSent = false;
    else if (about == kFeatureReq || about == kPeripheralFeatureReq)
    {
        featureReqSent = false;
        if (hostWantsFeatures)
        {
            hostWantsFeatures = false;
            Bytes b;
            b.u8(err).u16(handle).u64(0);
            e_.host.leEvent(evt::kLeReadRemoteFeaturesComplete, b.v);
        }
    }
    else if (about == kConnParamReq)
    {
        // A reject of a parameters request we have no record of is ignored.
        if (!paramReqSent)
            return;
        paramReqSent = false;
        // A peripheral without the procedure: the central updates with the
        // connection update procedure instead.
        if (central && err == status::kUnsupportedRemoteFeature)
        {
            updateFromHost = true;
            indicateUpdate(paramReqAsked.interval, paramReqAsked.latency, paramReqAsked.timeout);
            return;
        }
        Bytes b;
        // The failure event reports the parameters still in use.
        b.u8(err).u16(handle).u16(p.interval).u16(p.latency).u16(p.timeout);
        e_.host.leEvent(evt::kLeConnUpdateComplete, b.v);
    }
    else if ((about == kEncReq || about == kPauseEncReq) && central && enc != EncState::On)
    {
        txEnc = rxEnc = false;
        encDone(err);
    }
}

void Connection::onFeatures(uint8_t opcode, const uint8_t *d, std::size_t n)
{
    // A wrong-length feature PDU is dropped silently.
    if (n != 8)
        return;
    remoteFeatures = le64(d);
    // A request from the peer is answered with our features; only a response completes our own
    // request.
    if (opcode != kFeatureRsp)
    {
        Bytes b;
        b.u8(kFeatureRsp).u64(leFeatures(e_.cfg));
        queueCtrl(b.v);
        return;
    }
    featureReqSent = false;
    if (hostWantsFeatures)
    {
        hostWantsFeatures = false;
        Bytes b;
        b.u8(0).u16(handle).put(d, 8);
        e_.host.leEvent(evt::kLeReadRemoteFeaturesComplete, b.v);
    }
}

void Connection::onPauseEncRsp()
{
    // A pausing central, on the peer's response, stops both directions, sends its own response and
    // restarts with fresh key material; a peripheral, on that final response, stops transmit
    // encryption.
    if (central && enc == EncState::Pausing)
    {
        rxEnc = txEnc = false;
        queueCtrl({kPauseEncRsp});
        requestEncryption();
    }
    else if (!central)
        txEnc = false;
}

void Connection::onVersionInd(const uint8_t *d, std::size_t n)
{
    if (n != 5)
        return;
    std::array<uint8_t, 5> v;
    std::memcpy(v.data(), d, 5);
    remoteVersion = v;
    // Answer with our own version only if we have not sent it yet.
    if (!versionSent)
        sendVersion();
    if (hostWantsVersion)
    {
        hostWantsVersion = false;
        Bytes b;
        b.u8(0).u16(handle).put(v);
        e_.host.event(evt::kReadRemoteVersionComplete, b.v);
    }
}

void Connection::onConnParamReq(const uint8_t *d, std::size_t)
{
    uint16_t mn = le16(d), mx = le16(d + 2), lat = le16(d + 4), to = le16(d + 6);
    // Both asked at once: the central's own request goes on, the
    // peripheral's is refused. A peripheral answers the central's and has
    // its own refused.
    if (central && (paramReqSent || pendingUpdate))
    {
        queueCtrl({kRejectExtInd, kConnParamReq, status::kLlProcedureCollision});
        return;
    }
    if (!connParamsValid(mn, mx, lat, to))
    {
        queueCtrl({kRejectExtInd, kConnParamReq, status::kInvalidParams});
        return;
    }
    // With the event enabled the host decides and paramReqPending records that an answer is owed;
    // otherwise the values are accepted unchanged.
    if (e_.host.leEventEnabled(evt::kLeRemConnParamRequest))
    {
        paramReqPending = true;
        Bytes b;
        b.u16(handle).u16(mn).u16(mx).u16(lat).u16(to);
        e_.host.leEvent(evt::kLeRemConnParamRequest, b.v);
    }
    else
        acceptParams(mn, mx, lat, to);
}

void Connection::onConnParamRsp(const uint8_t *d, std::size_t)
{
    // A response is only taken while our own request is out and no update is pending.
    if (!paramReqSent || pendingUpdate)
        return;
    uint16_t mn = le16(d), mx = le16(d + 2), lat = le16(d + 4), to = le16(d + 6);
    if (!connParamsValid(mn, mx, lat, to))
    {
        paramReqSent = false;
        Bytes b;
        // Unacceptable values end the request with kUnsupportedLlParam and the current parameters.
        b.u8(status::kUnsupportedLlParam).u16(handle).u16(p.interval).u16(p.latency).u16(p.timeout);
        e_.host.leEvent(evt::kLeConnUpdateComplete, b.v);
        return;
    }
    updateFromHost = true;
    indicateUpdate(mn, lat, to);
}

void Connection::onLength(uint8_t opcode, const uint8_t *d, std::size_t n)
{
    if (n != 8)
        return;
    // The octet counts sit at offsets 0 and 4; the times at 2 and 6 are not read.
    uint16_t remoteRx = le16(d), remoteTx = le16(d + 4);
    if (opcode == kLengthReq)
        queueCtrl(lengthPdu(kLengthRsp));
    else
        lengthReqSent = false;
    dataLengthChanged(remoteRx, remoteTx);
}

} // namespace sim::controller

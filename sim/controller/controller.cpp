// HCI command engine of the virtual controller; see controller.hpp for what it
// models and approximates. The link layer lives in ll_adv.cpp, ll_conn.cpp
// and dtm.cpp.
#include "sim/controller/controller.hpp"

#include <algorithm>
#include <cstring>

namespace sim::controller
{

namespace
{
enum class Need : uint8_t
{
    Always,
    Enc,
    ConnParam,
    Privacy,
    DataLen,
    Sc,
};

struct CmdInfo
{
    uint16_t opcode;
    int8_t octet; // supported-commands position; -1: always supported, not in the mask
    uint8_t bit;
    int16_t len; // parameter length
    Need need;
    bool status; // answered by Command Status
};

constexpr CmdInfo kCommands[] = {
    {op::kDisconnect, 0, 5, 3, Need::Always, true},
    {op::kReadRemoteVersion, 2, 7, 2, Need::Always, true},
    {op::kSetEventMask, 5, 6, 8, Need::Always, false},
    {op::kReset, 5, 7, 0, Need::Always, false},
    {op::kReadTxPowerLevel, 10, 2, 3, Need::Always, false},
    {op::kSetEventMaskPage2, 22, 2, 8, Need::Always, false},
    {op::kReadAuthPayloadTimeout, 32, 4, 2, Need::Enc, false},
    {op::kWriteAuthPayloadTimeout, 32, 5, 4, Need::Enc, false},
    {op::kReadLocalVersion, 14, 3, 0, Need::Always, false},
    {op::kReadLocalCommands, -1, 0, 0, Need::Always, false},
    {op::kReadLocalFeatures, 14, 5, 0, Need::Always, false},
    {op::kReadBufferSize, 14, 7, 0, Need::Always, false},
    {op::kReadBdAddr, 15, 1, 0, Need::Always, false},
    {op::kReadRssi, 15, 5, 2, Need::Always, false},
    {op::kLeSetEventMask, 25, 0, 8, Need::Always, false},
    {op::kLeReadBufferSize, 25, 1, 0, Need::Always, false},
    {op::kLeReadLocalFeatures, 25, 2, 0, Need::Always, false},
    {op::kLeSetRandomAddr, 25, 4, 6, Need::Always, false},
    {op::kLeSetAdvParams, 25, 5, 15, Need::Always, false},
    {op::kLeReadAdvTxPower, 25, 6, 0, Need::Always, false},
    {op::kLeSetAdvData, 25, 7, 32, Need::Always, false},
    {op::kLeSetScanRspData, 26, 0, 32, Need::Always, false},
    {op::kLeSetAdvEnable, 26, 1, 1, Need::Always, false},
    {op::kLeSetScanParams, 26, 2, 7, Need::Always, false},
    {op::kLeSetScanEnable, 26, 3, 2, Need::Always, false},
    {op::kLeCreateConn, 26, 4, 25, Need::Always, true},
    {op::kLeCreateConnCancel, 26, 5, 0, Need::Always, false},
    {op::kLeReadWhiteListSize, 26, 6, 0, Need::Always, false},
    {op::kLeClearWhiteList, 26, 7, 0, Need::Always, false},
    {op::kLeAddWhiteList, 27, 0, 7, Need::Always, false},
    {op::kLeRemoveWhiteList, 27, 1, 7, Need::Always, false},
    {op::kLeConnUpdate, 27, 2, 14, Need::Always, true},
    {op::kLeSetHostChannelClass, 27, 3, 5, Need::Always, false},
    {op::kLeReadChannelMap, 27, 4, 2, Need::Always, false},
    {op::kLeReadRemoteFeatures, 27, 5, 2, Need::Always, true},
    {op::kLeEncrypt, 27, 6, 32, Need::Enc, false},
    {op::kLeRand, 27, 7, 0, Need::Enc, false},
    {op::kLeStartEncryption, 28, 0, 28, Need::Enc, true},
    {op::kLeLtkReply, 28, 1, 18, Need::Enc, false},
    {op::kLeLtkNegReply, 28, 2, 2, Need::Enc, false},
    {op::kLeReadSupportedStates, 28, 3, 0, Need::Always, false},
    {op::kLeReceiverTest, 28, 4, 1, Need::Always, false},
    {op::kLeTransmitterTest, 28, 5, 3, Need::Always, false},
    {op::kLeTestEnd, 28, 6, 0, Need::Always, false},
    {op::kLeRemConnParamReply, 33, 4, 14, Need::ConnParam, false},
    {op::kLeRemConnParamNegReply, 33, 5, 3, Need::ConnParam, false},
    {op::kLeSetDataLength, 33, 6, 6, Need::DataLen, false},
    {op::kLeReadDefaultDataLength, 33, 7, 0, Need::DataLen, false},
    {op::kLeWriteDefaultDataLength, 34, 0, 4, Need::DataLen, false},
    {op::kLeReadLocalP256, 34, 1, 0, Need::Sc, true},
    {op::kLeGenerateDhKey, 34, 2, 64, Need::Sc, true},
    {op::kLeAddResolvingList, 34, 3, 39, Need::Privacy, false},
    {op::kLeRemoveResolvingList, 34, 4, 7, Need::Privacy, false},
    {op::kLeClearResolvingList, 34, 5, 0, Need::Privacy, false},
    {op::kLeReadResolvingListSize, 34, 6, 0, Need::Privacy, false},
    {op::kLeReadPeerRpa, 34, 7, 7, Need::Privacy, false},
    {op::kLeReadLocalRpa, 35, 0, 7, Need::Privacy, false},
    {op::kLeSetAddrResEnable, 35, 1, 1, Need::Privacy, false},
    {op::kLeSetRpaTimeout, 35, 2, 2, Need::Privacy, false},
    {op::kLeReadMaxDataLength, 35, 3, 0, Need::DataLen, false},
    {op::kLeReadPhy, 35, 4, 2, Need::Always, false},
    {op::kLeSetDefaultPhy, 35, 5, 3, Need::Always, false},
    {op::kLeSetPrivacyMode, 39, 2, 8, Need::Privacy, false},
};

const CmdInfo *findCommand(uint16_t opcode)
{
    for (const auto &c : kCommands)
        if (c.opcode == opcode)
            return &c;
    return nullptr;
}

// Event mask bits (page 1) of the events this controller sends.
int eventMaskBit(uint8_t code)
{
    switch (code)
    {
        case evt::kDisconnectionComplete:
            return 4;
        case evt::kEncryptionChange:
            return 7;
        case evt::kReadRemoteVersionComplete:
            return 11;
        case evt::kHardwareError:
            return 15;
        case evt::kDataBufferOverflow:
            return 25;
        case evt::kEncryptionKeyRefresh:
            return 47;
        case evt::kLeMeta:
            return 61;
        default:
            return -1;
    }
}

constexpr uint64_t kDefaultEventMask = 0x00001FFFFFFFFFFFull;
constexpr uint64_t kDefaultLeEventMask = 0x000000000000001Full;

uint64_t rotl(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

// The published Bluetooth P-256 debug key pair.
constexpr crypto::Key256 kDebugPriv = {
    0x3f, 0x49, 0xf6, 0xd4, 0xa3, 0xc5, 0x5f, 0x38, 0x74, 0xc9, 0xb3, 0xe3, 0xd2, 0x10, 0x3f, 0x50,
    0x4a, 0xff, 0x60, 0x7b, 0xeb, 0x40, 0xb7, 0x99, 0x58, 0x99, 0xb8, 0xa6, 0xcd, 0x3c, 0x1a, 0xbd};
} // namespace

Controller::Controller(radio::Air &air, const ControllerConfig &cfg, radio::Position pos)
    : air_(air), clock_(air.clock()), cfg_(cfg)
{
    // xoshiro256** seeded through splitmix64.
    uint64_t s = cfg_.seed;
    for (auto &r : rng_)
    {
        uint64_t z = (s += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        r = z ^ (z >> 31);
    }
    nodeId_ = air_.attach(*this, pos);
    reset();
}

Controller::~Controller()
{
    for (auto &[id, t] : llEvents_)
        clock_.cancel(id);
    for (EventId id : hostEvents_)
        clock_.cancel(id);
    air_.detach(nodeId_);
}

void Controller::setPosition(radio::Position pos)
{
    air_.setPosition(nodeId_, pos);
}

uint64_t Controller::nextRandom()
{
    uint64_t result = rotl(rng_[1] * 5, 7) * 9;
    uint64_t t = rng_[1] << 17;
    rng_[2] ^= rng_[0];
    rng_[3] ^= rng_[1];
    rng_[1] ^= rng_[2];
    rng_[0] ^= rng_[3];
    rng_[2] ^= t;
    rng_[3] = rotl(rng_[3], 45);
    return result;
}

void Controller::leRand(uint8_t *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += 8)
    {
        uint64_t r = nextRandom();
        for (std::size_t j = 0; j < 8 && i + j < n; j++)
            out[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
}

const crypto::P256KeyPair &Controller::localKey()
{
    if (!p256_)
    {
        if (cfg_.debugP256Key)
            p256_ = crypto::p256FromPrivate(kDebugPriv);
        while (!p256_)
        {
            crypto::Key256 priv;
            leRand(priv.data(), priv.size());
            p256_ = crypto::p256FromPrivate(priv);
        }
    }
    return *p256_;
}

// ---------------------------------------------------------------------------
// Masks

uint64_t Controller::leFeatures() const
{
    if (cfg_.leFeatures)
        return *cfg_.leFeatures;
    uint64_t f = 0;
    if (cfg_.encryption)
        f |= 1u << 0 | 1u << 4; // LE encryption, LE ping
    if (cfg_.connParamRequest)
        f |= 1u << 1;
    f |= 1u << 2 | 1u << 3; // extended reject indication, peripheral-initiated features exchange
    if (cfg_.dataLength)
        f |= 1u << 5;
    if (cfg_.privacy)
        f |= 1u << 6;
    return f;
}

std::array<uint8_t, 64> Controller::supportedCommands() const
{
    if (cfg_.supportedCommands)
        return *cfg_.supportedCommands;
    std::array<uint8_t, 64> m{};
    for (const auto &c : kCommands)
    {
        bool on = true;
        switch (c.need)
        {
            case Need::Always:
                break;
            case Need::Enc:
                on = cfg_.encryption;
                break;
            case Need::ConnParam:
                on = cfg_.connParamRequest;
                break;
            case Need::Privacy:
                on = cfg_.privacy;
                break;
            case Need::DataLen:
                on = cfg_.dataLength;
                break;
            case Need::Sc:
                on = cfg_.secureConnections;
                break;
        }
        if (on && c.octet >= 0)
            m[static_cast<std::size_t>(c.octet)] |= static_cast<uint8_t>(1u << c.bit);
    }
    return m;
}

bool Controller::commandSupported(uint16_t opcode) const
{
    const CmdInfo *c = findCommand(opcode);
    if (!c)
        return false;
    if (c->octet < 0)
        return true;
    auto m = supportedCommands();
    return (m[static_cast<std::size_t>(c->octet)] >> c->bit) & 1;
}

bool Controller::eventEnabled(uint8_t code) const
{
    if (code == evt::kAuthPayloadTimeoutExpired)
        return (eventMask2_ >> 23) & 1;
    int bit = eventMaskBit(code);
    return bit < 0 || ((eventMask_ >> bit) & 1);
}

bool Controller::leEventEnabled(uint8_t sub) const
{
    return eventEnabled(evt::kLeMeta) && sub >= 1 && ((leEventMask_ >> (sub - 1)) & 1);
}

// ---------------------------------------------------------------------------
// Host interface

void Controller::toHost(uint8_t type, std::vector<uint8_t> pkt, Time delay)
{
    auto holder = std::make_shared<EventId>(0);
    *holder =
        clock_.scheduleIn(cfg_.responseDelay + delay,
                          [this, holder, type, pkt = std::move(pkt)]
                          {
                              hostEvents_.erase(*holder);
                              if (dropToHost_ > 0)
                              {
                                  dropToHost_--;
                                  stats_.droppedToHost++;
                                  return;
                              }
                              if (type == h4::kEvent)
                                  stats_.eventsToHost++;
                              else
                                  stats_.aclToHost++;
                              if (snoop_)
                                  snoop_->record(clock_.now(), type, true, pkt.data(), pkt.size());
                              if (hostSink_)
                                  hostSink_(type, pkt);
                          });
    hostEvents_.insert(*holder);
}

void Controller::event(uint8_t code, const std::vector<uint8_t> &params, Time delay)
{
    if (!eventEnabled(code))
        return;
    std::vector<uint8_t> pkt;
    pkt.reserve(params.size() + 2);
    pkt.push_back(code);
    pkt.push_back(static_cast<uint8_t>(params.size()));
    pkt.insert(pkt.end(), params.begin(), params.end());
    toHost(h4::kEvent, std::move(pkt), delay);
}

void Controller::leEvent(uint8_t sub, const std::vector<uint8_t> &params, Time delay)
{
    if (!leEventEnabled(sub))
        return;
    std::vector<uint8_t> p;
    p.push_back(sub);
    p.insert(p.end(), params.begin(), params.end());
    event(evt::kLeMeta, p, delay);
}

void Controller::commandComplete(uint16_t opcode, const std::vector<uint8_t> &ret)
{
    Bytes b;
    b.u8(1).u16(opcode).put(ret);
    event(evt::kCommandComplete, b.v);
}

void Controller::commandStatus(uint16_t opcode, uint8_t st)
{
    Bytes b;
    b.u8(st).u8(1).u16(opcode);
    event(evt::kCommandStatus, b.v);
}

void Controller::sendCommandComplete(uint16_t opcode, std::span<const uint8_t> ret)
{
    commandComplete(opcode, std::vector<uint8_t>(ret.begin(), ret.end()));
}

void Controller::sendCommandStatus(uint16_t opcode, uint8_t st)
{
    commandStatus(opcode, st);
}

void Controller::sendEvent(uint8_t code, std::span<const uint8_t> params)
{
    event(code, std::vector<uint8_t>(params.begin(), params.end()));
}

void Controller::addVendorCommand(uint16_t opcode, VendorHandler handler)
{
    vendor_[opcode] = std::move(handler);
}

void Controller::injectHardwareError(uint8_t code)
{
    event(evt::kHardwareError, {code});
}

void Controller::setRadioSilent(bool on)
{
    silent_ = on;
    if (on)
        rx_.on = false;
}

void Controller::receiveFromHost(uint8_t h4Type, const uint8_t *data, std::size_t len)
{
    if (dropFromHost_ > 0)
    {
        dropFromHost_--;
        stats_.droppedFromHost++;
        return;
    }
    if (snoop_)
        snoop_->record(clock_.now(), h4Type, false, data, len);
    if (h4Type == h4::kCommand)
        handleCommand(data, len);
    else if (h4Type == h4::kAcl)
        handleAcl(data, len);
    // Events and unknown indicators from a host carry nothing for us.
}

std::vector<uint16_t> Controller::connectionHandles() const
{
    std::vector<uint16_t> h;
    for (auto &[handle, c] : conns_)
        h.push_back(handle);
    return h;
}

bool Controller::encrypted(uint16_t handle) const
{
    auto it = conns_.find(handle);
    return it != conns_.end() && it->second->txEnc && it->second->rxEnc;
}

void Controller::hardReset()
{
    for (EventId id : hostEvents_)
        clock_.cancel(id);
    hostEvents_.clear();
    unresponsive_ = false;
    silent_ = false;
    dropToHost_ = dropFromHost_ = 0;
    reset();
}

void Controller::reset()
{
    advStop();
    scan_.enabled = false;
    scanWindowClose(false);
    llCancel(scan_.openTimer);
    llCancel(scan_.rspTimer);
    init_.enabled = false;
    scanWindowClose(true);
    llCancel(init_.openTimer);
    llCancel(init_.txTimer);
    llCancel(init_.rspTimer);
    if (dtm_.mode != DtmMode::Off)
        endTest();
    for (auto &[h, c] : conns_)
    {
        llCancel(c->evTimer);
        llCancel(c->rxTimer);
    }
    conns_.clear();
    rx_.on = false;
    rx_.owner = Owner::None;
    busy_ = Owner::None;

    eventMask_ = kDefaultEventMask;
    eventMask2_ = 0;
    leEventMask_ = kDefaultLeEventMask;
    randomAddr_ = {};
    randomAddrSet_ = false;
    txPowerDbm_ = cfg_.txPowerDbm;
    whiteList_.clear();
    resolvingList_.clear();
    addrResolution_ = false;
    rpaTimeout_ = 900;
    defTxOctets_ = 27;
    defTxTime_ = 328;
    hostChm_ = {0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
    aclOutstanding_ = 0;
    adv_.intervalMin = adv_.intervalMax = 0x0800;
    adv_.type = adv_.ownType = adv_.peerType = 0;
    adv_.peer = {};
    adv_.chanMap = 7;
    adv_.filter = 0;
    adv_.data.clear();
    adv_.scanRsp.clear();
    scan_.type = 0;
    scan_.interval = scan_.window = 0x0010;
    scan_.ownType = scan_.filter = 0;
    scan_.seen.clear();
}

// ---------------------------------------------------------------------------
// Commands

void Controller::handleCommand(const uint8_t *p, std::size_t len)
{
    if (len < 3 || len < 3u + p[2])
        return; // not a whole command: nothing to answer
    stats_.commands++;
    if (unresponsive_)
        return;
    uint16_t opcode = le16(p);
    std::size_t n = p[2];
    const uint8_t *a = p + 3;

    if (op::ogf(opcode) == op::kVendorOgf)
    {
        auto it = vendor_.find(opcode);
        if (it != vendor_.end())
            it->second(*this, opcode, std::span<const uint8_t>(a, n));
        else
            commandComplete(opcode, status::kUnknownCommand);
        return;
    }
    const CmdInfo *info = findCommand(opcode);
    if (!info || !commandSupported(opcode))
    {
        if (info && info->status)
            commandStatus(opcode, status::kUnknownCommand);
        else
            commandComplete(opcode, status::kUnknownCommand);
        return;
    }
    if (static_cast<std::size_t>(info->len) != n)
    {
        if (info->status)
            commandStatus(opcode, status::kInvalidParams);
        else
            commandComplete(opcode, status::kInvalidParams);
        return;
    }
    // Nothing else may use the radio while a test runs.
    if (dtm_.mode != DtmMode::Off &&
        (opcode == op::kLeSetAdvEnable || opcode == op::kLeSetScanEnable ||
         opcode == op::kLeCreateConn || opcode == op::kLeReceiverTest ||
         opcode == op::kLeTransmitterTest))
    {
        if (info->status)
            commandStatus(opcode, status::kCommandDisallowed);
        else
            commandComplete(opcode, status::kCommandDisallowed);
        return;
    }

    switch (opcode)
    {
        case op::kReset:
            reset();
            commandComplete(opcode, status::kSuccess);
            return;
        case op::kSetEventMask:
            eventMask_ = 0;
            for (int i = 7; i >= 0; i--)
                eventMask_ = (eventMask_ << 8) | a[i];
            commandComplete(opcode, status::kSuccess);
            return;
        case op::kSetEventMaskPage2:
            eventMask2_ = 0;
            for (int i = 7; i >= 0; i--)
                eventMask2_ = (eventMask2_ << 8) | a[i];
            commandComplete(opcode, status::kSuccess);
            return;
        case op::kLeSetEventMask:
            leEventMask_ = 0;
            for (int i = 7; i >= 0; i--)
                leEventMask_ = (leEventMask_ << 8) | a[i];
            commandComplete(opcode, status::kSuccess);
            return;
        case op::kReadLocalVersion:
        {
            Bytes b;
            b.u8(0)
                .u8(cfg_.hciVersion)
                .u16(cfg_.hciRevision)
                .u8(cfg_.lmpVersion)
                .u16(cfg_.manufacturer)
                .u16(cfg_.lmpSubversion);
            commandComplete(opcode, b.v);
            return;
        }
        case op::kReadLocalCommands:
        {
            Bytes b;
            b.u8(0).put(supportedCommands());
            commandComplete(opcode, b.v);
            return;
        }
        case op::kReadLocalFeatures:
            // LE supported (controller), BR/EDR not supported.
            commandComplete(opcode, {0, 0, 0, 0, 0, 0x60, 0, 0, 0});
            return;
        case op::kReadBufferSize:
            // LE only: the host uses LE Read Buffer Size.
            commandComplete(opcode, {0, 0, 0, 0, 0, 0, 0, 0});
            return;
        case op::kReadBdAddr:
        {
            Bytes b;
            b.u8(0).put(cfg_.bdAddr);
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeReadBufferSize:
        {
            Bytes b;
            b.u8(0).u16(cfg_.aclBufSize).u8(cfg_.numAclBufs);
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeReadLocalFeatures:
        {
            Bytes b;
            b.u8(0);
            uint64_t f = leFeatures();
            for (int i = 0; i < 8; i++)
                b.u8(static_cast<uint8_t>(f >> (8 * i)));
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeReadSupportedStates:
        {
            Bytes b;
            b.u8(0);
            for (int i = 0; i < 8; i++)
                b.u8(static_cast<uint8_t>(cfg_.supportedStates >> (8 * i)));
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeReadAdvTxPower:
            commandComplete(opcode, {0, static_cast<uint8_t>(txPowerDbm_)});
            return;
        case op::kLeSetRandomAddr:
            if (adv_.enabled || scan_.enabled || init_.enabled)
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            std::memcpy(randomAddr_.data(), a, 6);
            randomAddrSet_ = true;
            commandComplete(opcode, status::kSuccess);
            return;
        case op::kLeEncrypt:
        {
            crypto::Block key, pt;
            std::memcpy(key.data(), a, 16);
            std::memcpy(pt.data(), a + 16, 16);
            // HCI carries both least significant byte first.
            crypto::Block ct =
                crypto::reversed(crypto::aes128(crypto::reversed(key), crypto::reversed(pt)));
            Bytes b;
            b.u8(0).put(ct);
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeRand:
        {
            std::vector<uint8_t> r(9, 0);
            leRand(r.data() + 1, 8);
            commandComplete(opcode, r);
            return;
        }
        case op::kLeReadLocalP256:
        {
            commandStatus(opcode, status::kSuccess);
            const auto &k = localKey();
            Bytes b;
            b.u8(0).put(crypto::reversed(k.xMsb)).put(crypto::reversed(k.yMsb));
            leEvent(evt::kLeReadLocalP256Complete, b.v, cfg_.p256Delay);
            return;
        }
        case op::kLeGenerateDhKey:
        {
            commandStatus(opcode, status::kSuccess);
            crypto::Key256 x, y;
            for (int i = 0; i < 32; i++)
            {
                x[static_cast<std::size_t>(31 - i)] = a[i];
                y[static_cast<std::size_t>(31 - i)] = a[32 + i];
            }
            auto dh = crypto::p256DhKey(localKey().privMsb, x, y);
            Bytes b;
            if (dh)
                b.u8(0).put(crypto::reversed(*dh));
            else
            {
                b.u8(status::kInvalidParams);
                for (int i = 0; i < 32; i++)
                    b.u8(0xFF);
            }
            leEvent(evt::kLeGenerateDhKeyComplete, b.v, cfg_.p256Delay);
            return;
        }
        case op::kLeReadWhiteListSize:
            commandComplete(opcode, {0, cfg_.whiteListSize});
            return;
        case op::kLeClearWhiteList:
            if (whiteListInUse())
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            whiteList_.clear();
            commandComplete(opcode, status::kSuccess);
            return;
        case op::kLeAddWhiteList:
        case op::kLeRemoveWhiteList:
        {
            if (whiteListInUse())
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            if (a[0] > 1 && a[0] != 0xFF)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            Addr e{a[0], {}};
            std::memcpy(e.a.data(), a + 1, 6);
            auto it = std::find(whiteList_.begin(), whiteList_.end(), e);
            if (opcode == op::kLeRemoveWhiteList)
            {
                if (it != whiteList_.end())
                    whiteList_.erase(it);
            }
            else if (it == whiteList_.end())
            {
                if (whiteList_.size() >= cfg_.whiteListSize)
                {
                    commandComplete(opcode, status::kMemoryExceeded);
                    return;
                }
                whiteList_.push_back(e);
            }
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeAddResolvingList:
        case op::kLeRemoveResolvingList:
        case op::kLeClearResolvingList:
        {
            if (resolvingListInUse())
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            if (opcode == op::kLeClearResolvingList)
            {
                resolvingList_.clear();
                commandComplete(opcode, status::kSuccess);
                return;
            }
            if (a[0] > 1)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            BdAddr id;
            std::memcpy(id.data(), a + 1, 6);
            ResolvingEntry *e = findResolving(a[0], id);
            if (opcode == op::kLeRemoveResolvingList)
            {
                if (!e)
                {
                    commandComplete(opcode, status::kUnknownConnection);
                    return;
                }
                resolvingList_.erase(resolvingList_.begin() + (e - resolvingList_.data()));
                commandComplete(opcode, status::kSuccess);
                return;
            }
            if (e)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            if (resolvingList_.size() >= cfg_.resolvingListSize)
            {
                commandComplete(opcode, status::kMemoryExceeded);
                return;
            }
            ResolvingEntry r;
            r.peerType = a[0];
            r.peerId = id;
            std::memcpy(r.peerIrk.data(), a + 7, 16);
            std::memcpy(r.localIrk.data(), a + 23, 16);
            resolvingList_.push_back(r);
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeReadResolvingListSize:
            commandComplete(opcode, {0, cfg_.resolvingListSize});
            return;
        case op::kLeReadPeerRpa:
        case op::kLeReadLocalRpa:
        {
            BdAddr id;
            std::memcpy(id.data(), a + 1, 6);
            ResolvingEntry *e = a[0] <= 1 ? findResolving(a[0], id) : nullptr;
            Bytes b;
            if (!e)
            {
                b.u8(status::kUnknownConnection).put(BdAddr{});
                commandComplete(opcode, b.v);
                return;
            }
            auto &rpa = opcode == op::kLeReadPeerRpa ? e->peerRpa : e->localRpa;
            b.u8(0).put(rpa ? *rpa : BdAddr{});
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeSetAddrResEnable:
            if (a[0] > 1)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            if (adv_.enabled || scan_.enabled || init_.enabled)
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            addrResolution_ = a[0] != 0;
            commandComplete(opcode, status::kSuccess);
            return;
        case op::kLeSetRpaTimeout:
        {
            uint16_t t = le16(a);
            if (t < 1 || t > 0x0E10)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            rpaTimeout_ = t;
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeSetPrivacyMode:
        {
            BdAddr id;
            std::memcpy(id.data(), a + 1, 6);
            ResolvingEntry *e = a[0] <= 1 ? findResolving(a[0], id) : nullptr;
            if (!e)
            {
                commandComplete(opcode, status::kUnknownConnection);
                return;
            }
            if (a[7] > 1)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            if (resolvingListInUse())
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            e->privacyMode = a[7];
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeReadDefaultDataLength:
        {
            Bytes b;
            b.u8(0).u16(defTxOctets_).u16(defTxTime_);
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeWriteDefaultDataLength:
        {
            uint16_t oct = le16(a), t = le16(a + 2);
            if (oct < 27 || oct > 251 || t < 328 || t > 17040)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            defTxOctets_ = oct;
            defTxTime_ = t;
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeReadMaxDataLength:
        {
            Bytes b;
            auto timeOf = [](uint16_t o) { return static_cast<uint16_t>((o + 14) * 8); };
            b.u8(0)
                .u16(cfg_.maxTxOctets)
                .u16(timeOf(cfg_.maxTxOctets))
                .u16(cfg_.maxRxOctets)
                .u16(timeOf(cfg_.maxRxOctets));
            commandComplete(opcode, b.v);
            return;
        }
        case op::kLeSetHostChannelClass:
        {
            std::array<uint8_t, 5> m;
            std::memcpy(m.data(), a, 5);
            m[4] &= 0x1F;
            int used = 0;
            for (auto x : m)
                used += __builtin_popcount(x);
            if (used < 2)
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            hostChm_ = m;
            commandComplete(opcode, status::kSuccess);
            return;
        }
        case op::kLeSetDefaultPhy:
            commandComplete(opcode, status::kSuccess);
            return;
        case op::kLeReceiverTest:
        case op::kLeTransmitterTest:
        case op::kLeTestEnd:
        {
            if (opcode == op::kLeTestEnd)
            {
                if (dtm_.mode == DtmMode::Off)
                {
                    commandComplete(opcode, {status::kCommandDisallowed, 0, 0});
                    return;
                }
                uint16_t count = endTest();
                Bytes b;
                b.u8(0).u16(count);
                commandComplete(opcode, b.v);
                return;
            }
            if (adv_.enabled || scan_.enabled || init_.enabled || !conns_.empty())
            {
                commandComplete(opcode, status::kCommandDisallowed);
                return;
            }
            if (a[0] > 39 || (opcode == op::kLeTransmitterTest && a[2] > 7))
            {
                commandComplete(opcode, status::kInvalidParams);
                return;
            }
            dtm_.ch = a[0];
            dtm_.received = 0;
            if (opcode == op::kLeReceiverTest)
            {
                dtm_.mode = DtmMode::Rx;
                busy_ = Owner::Test;
                rxOn(Owner::Test, dtm_.ch, radio::kTestAccessAddress);
            }
            else
            {
                dtm_.mode = DtmMode::Tx;
                dtm_.len = a[1];
                dtm_.payload = a[2];
                busy_ = Owner::Test;
                dtm_.timer = llAt(clock_.now() + radio::kMinHostToAirNs, [this] { dtmTxNext(); });
            }
            commandComplete(opcode, status::kSuccess);
            return;
        }
        default:
            commandLeConn(opcode, a, n);
            return;
    }
}

// ---------------------------------------------------------------------------
// Address helpers

bool Controller::whiteListed(const Addr &a) const
{
    for (const auto &w : whiteList_)
        if (w == a)
            return true;
    return false;
}

bool Controller::whiteListInUse() const
{
    return (adv_.enabled && adv_.filter != 0) || (scan_.enabled && (scan_.filter & 1)) ||
           (init_.enabled && init_.filter != 0);
}

bool Controller::resolvingListInUse() const
{
    return addrResolution_ && (adv_.enabled || scan_.enabled || init_.enabled);
}

Controller::ResolvingEntry *Controller::findResolving(uint8_t type, const BdAddr &id)
{
    for (auto &e : resolvingList_)
        if (e.peerType == type && e.peerId == id)
            return &e;
    return nullptr;
}

Controller::ResolvingEntry *Controller::resolve(const Addr &a, Addr *identity)
{
    *identity = a;
    if (!addrResolution_ || !isRpa(a))
        return nullptr;
    uint32_t hash = le24(a.a.data());
    uint32_t prand = le24(a.a.data() + 3);
    for (auto &e : resolvingList_)
    {
        if (e.peerIrk == crypto::Block{})
            continue;
        if (crypto::ah(crypto::reversed(e.peerIrk), prand) == hash)
        {
            identity->type = e.peerType;
            identity->a = e.peerId;
            e.peerRpa = a.a;
            return &e;
        }
    }
    return nullptr;
}

BdAddr Controller::makeRpa(const crypto::Block &irkLe)
{
    uint32_t prand;
    do
    {
        prand = static_cast<uint32_t>(nextRandom()) & 0x3FFFFF;
    } while (prand == 0 || prand == 0x3FFFFF);
    prand |= 0x400000; // resolvable: the two top bits are 01
    uint32_t hash = crypto::ah(crypto::reversed(irkLe), prand);
    return BdAddr{static_cast<uint8_t>(hash),       static_cast<uint8_t>(hash >> 8),
                  static_cast<uint8_t>(hash >> 16), static_cast<uint8_t>(prand),
                  static_cast<uint8_t>(prand >> 8), static_cast<uint8_t>(prand >> 16)};
}

Controller::Addr Controller::ownAddress(uint8_t ownAddrType, uint8_t peerType, const BdAddr &peer,
                                        std::optional<BdAddr> *rpa)
{
    rpa->reset();
    if (ownAddrType >= 2 && addrResolution_)
    {
        ResolvingEntry *e = findResolving(peerType, peer);
        if (e && e->localIrk != crypto::Block{})
        {
            e->localRpa = makeRpa(e->localIrk);
            *rpa = e->localRpa;
            return Addr{1, *e->localRpa};
        }
    }
    if (ownAddrType == 1 || ownAddrType == 3)
        return Addr{1, randomAddr_};
    return Addr{0, cfg_.bdAddr};
}

// A peer seen on the air passes the resolving list's privacy mode: with
// network privacy, a device whose IRK we hold must use a private address.
bool Controller::acceptsPeer(const Addr &seen, const Addr &identity, bool resolved,
                             const ResolvingEntry *) const
{
    if (resolved || !addrResolution_)
        return true;
    for (const auto &e : resolvingList_)
        if (e.peerType == identity.type && e.peerId == seen.a && e.peerIrk != crypto::Block{} &&
            e.privacyMode == 0)
            return false;
    return true;
}

bool Controller::targetsUs(const Addr &target, const Addr &ownUsed)
{
    if (target == ownUsed)
        return true;
    if (!addrResolution_ || !isRpa(target))
        return false;
    uint32_t hash = le24(target.a.data());
    uint32_t prand = le24(target.a.data() + 3);
    for (auto &e : resolvingList_)
        if (e.localIrk != crypto::Block{} &&
            crypto::ah(crypto::reversed(e.localIrk), prand) == hash)
            return true;
    return false;
}

// ---------------------------------------------------------------------------
// Radio

EventId Controller::llAt(Time at, std::function<void()> fn)
{
    auto holder = std::make_shared<EventId>(0);
    EventId id = clock_.schedule(at,
                                 [this, holder, fn = std::move(fn)]
                                 {
                                     llEvents_.erase(*holder);
                                     fn();
                                 });
    *holder = id;
    llEvents_[id] = std::max(at, clock_.now());
    return id;
}

void Controller::llCancel(EventId &id)
{
    if (id)
    {
        clock_.cancel(id);
        llEvents_.erase(id);
    }
    id = 0;
}

Time Controller::nextAirActivity() const
{
    Time t = kNever;
    for (auto &[id, at] : llEvents_)
        t = std::min(t, at);
    return t;
}

void Controller::transmit(uint8_t rfChannel, uint32_t aa, std::vector<uint8_t> pdu)
{
    rx_.on = false;
    if (silent_)
        return;
    radio::AirFrame f;
    f.rfChannel = rfChannel;
    f.accessAddress = aa;
    f.pdu = std::move(pdu);
    f.txPowerDbm = txPowerDbm_;
    stats_.framesSent++;
    air_.transmit(nodeId_, std::move(f));
}

void Controller::rxOn(Owner owner, uint8_t rfChannel, uint32_t aa, uint16_t handle)
{
    rx_.on = !silent_;
    rx_.ch = rfChannel;
    rx_.aa = aa;
    rx_.since = clock_.now();
    rx_.owner = owner;
    rx_.handle = handle;
}

void Controller::rxOff(Owner owner)
{
    if (rx_.owner == owner)
    {
        rx_.on = false;
        rx_.owner = Owner::None;
    }
}

void Controller::airReceive(const radio::AirFrame &f, int8_t rssi)
{
    if (!rx_.on || silent_ || f.rfChannel != rx_.ch || f.accessAddress != rx_.aa ||
        f.start < rx_.since)
        return;
    stats_.framesReceived++;
    switch (rx_.owner)
    {
        case Owner::Adv:
            advOnRx(f);
            break;
        case Owner::Scan:
            scanOnRx(f, rssi);
            break;
        case Owner::Conn:
            if (Conn *c = conn(rx_.handle))
                connOnRx(*c, f, rssi);
            break;
        case Owner::Test:
            dtmOnRx(f);
            break;
        case Owner::None:
            break;
    }
}

// A higher-priority user released the radio: scanning picks it up again.
void Controller::radioFree()
{
    busy_ = Owner::None;
    scanResume();
}

} // namespace sim::controller

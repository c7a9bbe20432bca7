// The phone's scenario interface (phone.hpp): construction, waiting, and
// the requests a test makes (advertising, scanning, links, security, raw
// fixed channels), each handed to the insides (phone_impl.cpp) that speak
// HCI. GATT is in phone_gatt.cpp.
#include "sim/peers/phone/phone.hpp"

#include <cstdio>

#include "bluez_port/bluez_port.hpp"
#include "phone_impl.hpp"

extern "C"
{
#include "emulator/bthost.h"
#include "monitor/bt.h"
}

namespace sim::peers::phone
{

namespace
{

constexpr uint16_t kLeSetAdvParams = 0x2006;
constexpr uint16_t kLeSetAdvData = 0x2008;
constexpr uint16_t kLeSetScanRspData = 0x2009;
constexpr uint16_t kLeSetAdvEnable = 0x200A;
constexpr uint16_t kLeSetScanParams = 0x200B;
constexpr uint16_t kLeSetScanEnable = 0x200C;
constexpr uint16_t kLeCreateConnection = 0x200D;

// Derives a seed for one purpose from the scenario seed and a name. Each byte of the name is XORed
// in and the result multiplied, so "x/controller" and "x" give different streams from one seed,
// and the same pair always gives the same value.
uint64_t mixSeed(uint64_t seed, const std::string &name)
{
    uint64_t h = seed ^ 0xCBF29CE484222325ull;
    for (char c : name)
    {
        h = (h ^ static_cast<uint8_t>(c)) * 0x100000001B3ull;
    }
    return h;
}
} // namespace

// ===========================================================================
// Phone
// ===========================================================================

Phone::Phone(radio::Air &air, const PhoneConfig &config) : cfg_(config), clock_(air.clock())
{
    // The controller config is copied so cfg_ stays as given. A public identity becomes the
    // controller's own address; a random identity leaves the configured controller address in
    // place.
    controller::ControllerConfig cc = cfg_.controller;
    if (!cfg_.identity.isRandom())
    {
        cc.bdAddr = cfg_.identity.bytes;
    }
    // Seeded from name + "/controller", so the controller's randomness differs from the host side,
    // which construct() seeds from the bare name.
    cc.seed = mixSeed(cfg_.seed, cfg_.name + "/controller");
    // This phone owns both the controller and the link over it. The destructor releases them after
    // impl_, which talks through the link.
    ownController_ = std::make_unique<controller::Controller>(air, cc, cfg_.position);
    ownLink_ = std::make_unique<hci_link::ControllerLink>(*ownController_);
    construct(*ownLink_);
}

Phone::Phone(Clock &clock, hci_link::HciLink &link, const PhoneConfig &config)
    : cfg_(config), clock_(clock)
{
    // Here the link, and whatever stands behind it, belong to the caller and must outlive this
    // phone.
    construct(link);
}

void Phone::construct(hci_link::HciLink &link)
{
    if (cfg_.deviceName.empty())
    {
        cfg_.deviceName = cfg_.name;
    }
    // The default runner drives the shared clock one event at a time until pred holds. When the
    // next event lies past the deadline, or there is none, the clock jumps to a finite deadline so
    // the time still passes, and the loop stops. pred is checked once more, so a condition met by
    // the last event still counts. setRunner replaces this runner.
    runner_ = [this](const std::function<bool()> &pred, Time deadline)
    {
        while (!pred())
        {
            const Time t = clock_.nextEventTime();
            if (t == kNever || t > deadline)
            {
                if (deadline != kNever && clock_.now() < deadline)
                {
                    clock_.advanceTo(deadline);
                }
                break;
            }
            clock_.runNext();
        }
        return pred();
    };
    reporter_ = [this](const std::string &m)
    { std::fprintf(stderr, "phone %s: %s\n", cfg_.name.c_str(), m.c_str()); };
    // The BlueZ port reads time from this clock and draws random bytes from the seed set next. The
    // IRK below and anything Impl draws depend on this order.
    bluez_port::ClockScope scope(clock_);
    bluez_port::seedRandom(mixSeed(cfg_.seed, cfg_.name));
    // A configured IRK is kept as given. Otherwise 16 random bytes are drawn, the same ones for
    // the same seed and name.
    if (cfg_.irk)
    {
        irk_ = *cfg_.irk;
    }
    else
    {
        bluez_port::randomBytes(irk_.data(), irk_.size());
    }
    impl_ = std::make_unique<Impl>(*this, link);
    impl_->start();
}

Phone::~Phone()
{
    // Impl goes first, inside the clock scope because its BlueZ objects may touch the clock. The
    // owned link and controller it used go after it.
    bluez_port::ClockScope scope(clock_);
    impl_.reset();
    ownLink_.reset();
    ownController_.reset();
}

void Phone::setRunner(Runner runner)
{
    runner_ = std::move(runner);
}

bool Phone::runUntil(const std::function<bool()> &pred, Time timeout, const std::string &what)
{
    const Time now = clock_.now();
    // Saturates: when now + timeout would pass kNever, the deadline is kNever, so a very long wait
    // cannot wrap into a deadline in the past.
    const Time deadline = timeout > kNever - now ? kNever : now + timeout;
    if (runner_(pred, deadline))
    {
        return true;
    }
    if (reporter_)
    {
        reporter_("timed out after " + seconds(timeout) + " s (at " + seconds(clock_.now()) +
                  " s) waiting for " + what);
    }
    return false;
}

bool Phone::wait(const RequestPtr &request, Time timeout)
{
    // A null request counts as a failed wait, and nothing is reported.
    if (!request)
    {
        return false;
    }
    // Waits for the request to be done, not for it to succeed; the caller reads the outcome from
    // the request.
    return runUntil([&] { return request->done; }, timeout, request->what);
}

void Phone::runFor(Time duration)
{
    const Time end = clock_.now() + duration;
    // The predicate never holds, so the runner spends time until end. If no events remain before
    // then, the clock jumps to end.
    runner_([] { return false; }, end);
}

bool Phone::ready() const
{
    return impl_->ready();
}

Address Phone::identity() const
{
    // A random identity is returned as configured. A public one is the address the controller
    // holds, with the type left at its default.
    if (cfg_.identity.isRandom())
    {
        return cfg_.identity;
    }
    Address a;
    a.bytes = impl_->controllerAddress_;
    return a;
}

Address Phone::address() const
{
    return impl_->ownAddress();
}

void Phone::rotatePrivateAddress()
{
    // Does nothing unless the config asks for a private address.
    if (!cfg_.privateAddress)
    {
        return;
    }
    bluez_port::ClockScope scope(clock_);
    uint8_t b[3];
    bluez_port::randomBytes(b, 3);
    // Three random bytes give 24 bits, least significant first. makeResolvablePrivateAddress keeps
    // 22 of them and sets the top two to 0b01.
    impl_->private_ = makeResolvablePrivateAddress(irk_, b[0] | (b[1] << 8) | (b[2] << 16));
    impl_->havePrivate_ = true;
    impl_->setRandomAddress(impl_->private_);
}

std::optional<Address> Phone::resolve(const Address &address) const
{
    // Returns the identity of the first bond whose IRK generates this address. Bonds without an
    // IRK never match.
    for (const Bond &b : bonds_)
    {
        if (b.peerIrk && resolvesWith(*b.peerIrk, address))
        {
            return b.peerIdentity;
        }
    }
    return std::nullopt;
}

const Bond *Phone::bondFor(const Address &peer) const
{
    return impl_->bondFor(peer);
}

bool Phone::pairingInProgress() const
{
    return impl_->smp_ && impl_->smp_->active();
}

std::optional<AdvReport> Phone::lastReportFrom(const Address &address) const
{
    // Searched newest first, so the latest report from that address wins.
    for (auto it = reports_.rbegin(); it != reports_.rend(); ++it)
    {
        if (it->address == address)
        {
            return *it;
        }
    }
    return std::nullopt;
}

// ---- Advertising and scanning ----

RequestPtr Phone::startAdvertising(const AdvertisingParameters &p)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("advertising to start");
    // Legacy advertising and scan response data hold at most 31 bytes each. Longer data fails the
    // request at once with Invalid Parameters, and no command is sent.
    if (p.data.size() > 31 || p.scanResponse.size() > 31)
    {
        impl_->finish(req, false, 0, controller::status::kInvalidParams);
        return req;
    }
    std::vector<uint8_t> params;
    put16(params, p.intervalMin);
    put16(params, p.intervalMax);
    // HCI advertising type: 0x00 is connectable undirected. Otherwise 0x02 (scannable) when a scan
    // response is given, else 0x03 (non-connectable).
    params.push_back(p.connectable ? 0x00 : (p.scanResponse.empty() ? 0x03 : 0x02));
    params.push_back(impl_->ownAddressType());
    // Next come the peer address type and six zero bytes of peer address, which matter only for
    // directed advertising. Then channel map 0x07, all three channels, and filter policy 0x00.
    params.push_back(0x00);
    params.insert(params.end(), 6, 0x00);
    params.push_back(0x07);
    params.push_back(0x00);
    impl_->command(kLeSetAdvParams, params);
    // HCI takes a length byte and a fixed 31-byte field. Three bytes of data give {3, d0, d1, d2}
    // followed by 28 zeros, 32 bytes in all.
    auto padded = [](const std::vector<uint8_t> &d)
    {
        std::vector<uint8_t> v{static_cast<uint8_t>(d.size())};
        v.insert(v.end(), d.begin(), d.end());
        v.resize(32, 0x00);
        return v;
    };
    impl_->command(kLeSetAdvData, padded(p.data));
    impl_->command(kLeSetScanRspData, padded(p.scanResponse));
    // Only the enable command carries the request, so it completes when the controller answers
    // this last command.
    impl_->command(kLeSetAdvEnable, {0x01}, req);
    impl_->log("advertising");
    return req;
}

RequestPtr Phone::stopAdvertising()
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("advertising to stop");
    impl_->command(kLeSetAdvEnable, {0x00}, req);
    return req;
}

RequestPtr Phone::startScan(bool active, uint16_t interval, uint16_t window)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("scanning to start");
    // Scan type comes first: 1 for active (scan requests are sent), 0 for passive. Then interval
    // and window in HCI units, and filter policy 0x00 accepts every advertiser.
    std::vector<uint8_t> params{static_cast<uint8_t>(active ? 1 : 0)};
    put16(params, interval);
    put16(params, window);
    params.push_back(impl_->ownAddressType());
    params.push_back(0x00);
    impl_->command(kLeSetScanParams, params);
    // Enables scanning with duplicate filtering off, so every report reaches the phone.
    impl_->command(kLeSetScanEnable, {0x01, 0x00}, req);
    return req;
}

RequestPtr Phone::stopScan()
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("scanning to stop");
    impl_->command(kLeSetScanEnable, {0x00, 0x00}, req);
    return req;
}

// ---- Links ----

RequestPtr Phone::connect(const Address &peer, const ConnectionParameters &cp)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("a connection to " + peer.toString());
    // Only one link and one pending connection at a time: a second call fails at once with Command
    // Disallowed.
    if (link_ || impl_->connectReq_)
    {
        impl_->finish(req, false, 0, controller::status::kCommandDisallowed);
        return req;
    }
    impl_->connectReq_ = req;
    impl_->log("connecting to " + peer.toString());
    if (cfg_.smp == SmpImplementation::BlueZTestHost)
    {
        // BlueZ's own SMP learns who initiated only through this call.
        bthost_hci_connect(impl_->host_, peer.bytes.data(),
                           peer.isRandom() ? BDADDR_LE_RANDOM : BDADDR_LE_PUBLIC);
        return req;
    }
    std::vector<uint8_t> params;
    // In 0.625 ms units this is a 60 ms scan interval with a 30 ms window.
    put16(params, 0x0060);  // scan interval
    put16(params, 0x0030);  // scan window
    params.push_back(0x00); // no white list
    params.push_back(static_cast<uint8_t>(peer.type));
    params.insert(params.end(), peer.bytes.begin(), peer.bytes.end());
    params.push_back(impl_->ownAddressType());
    put16(params, cp.intervalMin);
    put16(params, cp.intervalMax);
    put16(params, cp.latency);
    put16(params, cp.supervisionTimeout);
    put16(params, 0x0000);
    put16(params, 0x0000);
    // The weak pointer lets the scenario drop the request before the status arrives. A failing
    // status ends the request only while it is still the pending connection.
    std::weak_ptr<Request> weak = req;
    impl_->hci_.command(kLeCreateConnection, params,
                        [this, weak](uint8_t status, const std::vector<uint8_t> &)
                        {
                            auto r = weak.lock();
                            if (status != 0 && r && impl_->connectReq_ == r)
                            {
                                impl_->connectReq_.reset();
                                impl_->finish(r, false, 0, status);
                            }
                        });
    return req;
}

RequestPtr Phone::acceptConnection()
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("a central to connect");
    // With a link already up the call completes at once. It succeeds only if this phone is the
    // link's peripheral.
    if (link_)
    {
        impl_->finish(req, !link_->central);
        return req;
    }
    impl_->acceptReq_ = req;
    return req;
}

RequestPtr Phone::disconnect(uint8_t reason)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("the link to close");
    // Without a link there is nothing to close, so the request succeeds at once.
    if (!link_)
    {
        impl_->finish(req, true);
        return req;
    }
    impl_->disconnectReq_ = req;
    std::vector<uint8_t> params;
    put16(params, link_->handle);
    params.push_back(reason);
    impl_->hci_.command(kDisconnect, params);
    return req;
}

RequestPtr Phone::requestConnectionUpdate(const ConnectionParameters &cp)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("the answer to a connection parameter update request");
    // Only a peripheral sends this L2CAP request. On a central, or with no link, it fails with
    // Command Disallowed.
    if (!link_ || link_->central)
    {
        impl_->finish(req, false, 0, controller::status::kCommandDisallowed);
        return req;
    }
    // Sent and answered here: BlueZ's test host takes the answer for a
    // malformed request and rejects it.
    uint8_t ident = impl_->nextIdent_++;
    // Identifiers wrap from 255 to 0x80, so 0 is never handed out; L2CAP signalling does not allow
    // identifier 0.
    if (impl_->nextIdent_ == 0)
    {
        impl_->nextIdent_ = 0x80;
    }
    // Code, identifier, and the length 8 as two little-endian bytes, then the four 16-bit
    // parameters: 12 bytes in all.
    std::vector<uint8_t> pdu{BT_L2CAP_PDU_CONN_PARAM_REQ, ident, 8, 0};
    put16(pdu, cp.intervalMin);
    put16(pdu, cp.intervalMax);
    put16(pdu, cp.latency);
    put16(pdu, cp.supervisionTimeout);
    impl_->signalling_[ident] = req;
    impl_->updateReqs_.push_back(req);
    impl_->sendOnChannel(kCidLeSignalling, pdu);
    return req;
}

RequestPtr Phone::updateConnection(const ConnectionParameters &cp)
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("a link-layer connection update");
    if (!link_ || impl_->llUpdateReq_)
    {
        // No link fails with Unknown Connection; an update already pending fails with Command
        // Disallowed.
        impl_->finish(req, false, 0,
                      link_ ? controller::status::kCommandDisallowed
                            : controller::status::kUnknownConnection);
        return req;
    }
    impl_->llUpdateReq_ = req;
    std::vector<uint8_t> params;
    put16(params, link_->handle);
    put16(params, cp.intervalMin);
    put16(params, cp.intervalMax);
    put16(params, cp.latency);
    put16(params, cp.supervisionTimeout);
    put16(params, 0x0000); // connection event lengths: no preference
    put16(params, 0x0000);
    impl_->log("asking for connection parameters over the link layer");
    std::weak_ptr<Request> weak = req;
    impl_->hci_.command(kLeConnUpdate, params,
                        [this, weak](uint8_t status, const std::vector<uint8_t> &)
                        {
                            auto r = weak.lock();
                            if (status != 0 && r && impl_->llUpdateReq_ == r)
                            {
                                impl_->llUpdateReq_.reset();
                                impl_->finish(r, false, 0, status);
                            }
                        });
    return req;
}

// ---- Security ----

RequestPtr Phone::pair()
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("pairing to end");
    if (!link_)
    {
        impl_->finish(req, false, 0, controller::status::kUnknownConnection);
        return req;
    }
    // The request is queued before anything starts, so the pairing's outcome can finish it.
    impl_->pairReqs_.push_back(req);
    if (cfg_.smp == SmpImplementation::BlueZTestHost)
    {
        impl_->log("pairing with BlueZ's test host SMP");
        bthost_request_auth(impl_->host_, link_->handle);
        return req;
    }
    // Values shown during an earlier pairing are cleared, so the scenario sees only this
    // pairing's.
    displayedPasskey_.reset();
    comparedNumber_.reset();
    impl_->smp_->start(cfg_.security, cfg_.script);
    return req;
}

RequestPtr Phone::encrypt()
{
    bluez_port::ClockScope scope(clock_);
    auto req = impl_->newRequest("encryption with the stored keys");
    if (!link_)
    {
        impl_->finish(req, false, 0, controller::status::kUnknownConnection);
        return req;
    }
    // A central starts encryption itself from the stored bond.
    if (link_->central)
    {
        impl_->encryptWithBond(req);
        return req;
    }
    // A peripheral asks the central, which encrypts with its keys.
    impl_->encryptReqs_.push_back(req);
    impl_->smp_->start(cfg_.security, cfg_.script);
    return req;
}

void Phone::enterPasskey(uint32_t passkey)
{
    bluez_port::ClockScope scope(clock_);
    // The flag is cleared even when there is no SMP.
    waitingForPasskey_ = false;
    if (impl_->smp_)
    {
        impl_->smp_->passkeyEntered(passkey);
    }
}

void Phone::confirmNumeric(bool same)
{
    bluez_port::ClockScope scope(clock_);
    if (impl_->smp_)
    {
        impl_->smp_->numericAnswered(same);
    }
}

// ---- Raw fixed channels ----

void Phone::sendFixed(uint16_t cid, const std::vector<uint8_t> &pdu)
{
    bluez_port::ClockScope scope(clock_);
    // ATT requests sent raw are counted in rawAttRequests_; every other PDU, and every other
    // channel, goes out uncounted.
    if (cid == kCidAtt && !pdu.empty() && isAttRequest(pdu[0]))
    {
        impl_->rawAttRequests_++;
    }
    impl_->sendOnChannel(cid, pdu);
}

void Phone::setAttSilent(bool silent)
{
    // Only stores the flag in Impl; nothing is sent.
    impl_->attSilent_ = silent;
}

} // namespace sim::peers::phone

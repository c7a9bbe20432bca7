// The phone's insides: bring-up, the HCI events it handles itself,
// advertising reports, links, L2CAP signalling and security, on BlueZ's test
// host. The scenario interface is phone.cpp; GATT is in phone_gatt.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bluez_port/bluez_port.hpp"
#include "phone_impl.hpp"

// Runs the phone's host side on BlueZ's emulated test host, between the phone's HCI link and the
// scenario-facing Phone object. The constructor hooks three callbacks into the HCI layer: logging,
// an event filter (onEvent) and an ACL filter (onL2cap). Each filter's boolean says whether the
// phone kept the packet itself. start() then configures and starts the test host and queues the
// bring-up commands. Each new link gets a fresh Smp and AttBearer in linkOpened(). Outcomes reach
// the scenario through shared Request objects that finish() completes once, and failPending()
// fails them all when the link ends.
extern "C"
{
#include "emulator/bthost.h"
#include "lib/bluetooth.h"
#include "lib/uuid.h"
#include "monitor/bt.h"
#include "src/shared/att.h"
#include "src/shared/gatt-client.h"
#include "src/shared/gatt-db.h"
#include "src/shared/gatt-server.h"
}

namespace sim::peers::phone
{

namespace
{
namespace evt = controller::evt;
using controller::le16;

constexpr uint16_t kSetEventMask = 0x0C01;
constexpr uint16_t kReadBdAddr = 0x1009;
constexpr uint16_t kLeReadBufferSize = 0x2002;
constexpr uint16_t kLeSetRandomAddress = 0x2005;
constexpr uint16_t kLeStartEncryption = 0x2019;
constexpr uint16_t kLeLtkReply = 0x201A;
constexpr uint16_t kLeLtkNegReply = 0x201B;

// The default events plus LE Meta (bit 61) and Encryption Key Refresh
// Complete (bit 47).
constexpr uint64_t kEventMask = 0x00001FFFFFFFFFFFull | (1ull << 47) | (1ull << 61);

// Serialises v least significant byte first, so 0x0102 becomes 02 01 followed by six zero bytes,
// the order HCI parameters use.
std::vector<uint8_t> u64le(uint64_t v)
{
    std::vector<uint8_t> b;
    for (int i = 0; i < 8; i++)
    {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return b;
}

bool isAttResponse(uint8_t op)
{
    // Relies on ATT's convention that a response's opcode is its request's opcode plus one; for
    // 0x0B it asks whether 0x0A is a request. The op > 0 guard stops opcode 0 wrapping to 0xFF,
    // and 0x01 is always accepted.
    return op == 0x01 || (op > 0 && isAttRequest(static_cast<uint8_t>(op - 1)));
}
} // namespace

// ===========================================================================
// Impl: bring-up, HCI events, links, security
// ===========================================================================

Phone::Impl::Impl(Phone &phone, hci_link::HciLink &link)
    : phone_(phone), clock_(phone.clock_), hci_(phone.clock_, link)
{
    // The three filters are installed before the host is attached, so no event or ACL packet can
    // pass through unfiltered.
    hci_.setLog([this](const std::string &l) { log(l); });
    hci_.setEventFilter([this](uint8_t code, const std::vector<uint8_t> &params)
                        { return onEvent(code, params); });
    hci_.setAclFilter([this](uint16_t handle, const std::vector<uint8_t> &pdu)
                      { return onL2cap(handle, pdu); });
    // A snoop file that cannot be opened is only logged; bring-up carries on without a capture.
    if (!phone_.cfg_.snoopPath.empty() && !hci_.openSnoop(phone_.cfg_.snoopPath))
    {
        log("cannot write " + phone_.cfg_.snoopPath);
    }
    host_ = bthost_create();
    hci_.attach(host_);
    // Connection callbacks come back through the static newConnection with this as the user
    // pointer, so Impl must outlive host_.
    bthost_set_connect_cb(host_, &Impl::newConnection, this);
    // The server database starts out empty; the scenario may rebuild it later.
    buildServerDatabase({});
}

Phone::Impl::~Impl()
{
    // Outstanding requests are failed first, while every object they might touch still exists.
    // serverDb_ is the only object released without a null check.
    failPending(controller::status::kLocalHostTerminated);
    if (client_ != nullptr)
    {
        bt_gatt_client_unref(client_);
    }
    if (server_ != nullptr)
    {
        bt_gatt_server_unref(server_);
    }
    bearer_.reset();
    if (clientDb_ != nullptr)
    {
        gatt_db_unref(clientDb_);
    }
    smp_.reset();
    bthost_destroy(host_);
    gatt_db_unref(serverDb_);
}

Phone::Impl::Req Phone::Impl::newRequest(const std::string &what)
{
    // Requests are shared so the scenario can hold one while HCI callbacks keep only weak
    // references to it.
    auto r = std::make_shared<Request>();
    r->what = what;
    return r;
}

void Phone::Impl::finish(const Req &r, bool ok, uint8_t attError, uint8_t hciStatus)
{
    // Only the first completion counts and a null request is ignored. A request failed by
    // failPending keeps that result even if a late command complete arrives afterwards.
    if (!r || r->done)
    {
        return;
    }
    r->done = true;
    r->ok = ok;
    r->attError = attError;
    r->hciStatus = hciStatus;
    r->doneAt = clock_.now();
}

void Phone::Impl::log(const std::string &line)
{
    // Every line is timestamped and kept in the phone's log; it is echoed to stderr only in
    // verbose mode.
    std::string l = seconds(clock_.now()) + " " + line;
    if (phone_.verbose_)
    {
        std::fprintf(stderr, "[%s] %s\n", phone_.cfg_.name.c_str(), l.c_str());
    }
    phone_.log_.push_back(std::move(l));
}

void Phone::Impl::start()
{
    const PhoneConfig &cfg = phone_.cfg_;
    // The security settings go to BlueZ's own SMP only when it does the pairing. The scripted Smp
    // gets them per link in linkOpened instead. Bit 0x01 asks for bonding, 0x04 for MITM and 0x08
    // for Secure Connections.
    if (cfg.smp == SmpImplementation::BlueZTestHost)
    {
        bthost_set_io_capability(host_, static_cast<uint8_t>(cfg.security.io));
        uint8_t auth = static_cast<uint8_t>((cfg.security.bonding ? 0x01 : 0) |
                                            (cfg.security.mitm ? 0x04 : 0));
        if (cfg.security.secureConnections)
        {
            auth |= 0x08;
        }
        bthost_set_auth_req(host_, auth);
    }
    bthost_start(host_);
    // While bringUp_ is set, each command() call adds to setupPending_. With a random identity and
    // no privacy, four commands are counted here until their completions arrive.
    bringUp_ = true;
    command(kSetEventMask, u64le(kEventMask));
    command(kLeReadBufferSize, {});
    command(kReadBdAddr, {});
    // A random static identity is programmed directly. With privacy enabled, the private address
    // rotation sets the address instead.
    if (cfg.identity.isRandom() && !cfg.privateAddress)
    {
        setRandomAddress(cfg.identity);
    }
    if (cfg.privateAddress)
    {
        phone_.rotatePrivateAddress();
    }
    bringUp_ = false;
}

void Phone::Impl::command(uint16_t opcode, const std::vector<uint8_t> &params, const Req &req)
{
    // The flag is copied at issue time because bringUp_ is already false again by the time the
    // completion callback runs.
    const bool bringUp = bringUp_;
    if (bringUp)
    {
        setupPending_++;
    }
    // A weak reference lets a request that nobody holds any more simply go away; the completion
    // then only does its bookkeeping.
    std::weak_ptr<Request> weak = req;
    hci_.command(opcode, params,
                 [this, weak, opcode, bringUp](uint8_t status, const std::vector<uint8_t> &ret)
                 {
                     if (bringUp)
                     {
                         setupPending_--;
                     }
                     // The controller's address is recorded only from a successful Read BD_ADDR
                     // that returns at least six bytes.
                     if (opcode == kReadBdAddr && status == 0 && ret.size() >= 6)
                     {
                         std::memcpy(controllerAddress_.data(), ret.data(), 6);
                         bdaddrRead_ = true;
                     }
                     if (auto r = weak.lock())
                     {
                         finish(r, status == 0, 0, status);
                     }
                 });
}

uint8_t Phone::Impl::ownAddressType() const
{
    // A random own address type is used whenever the identity is random or privacy is enabled,
    // even before a private address exists.
    return (phone_.cfg_.identity.isRandom() || phone_.cfg_.privateAddress) ? 0x01 : 0x00;
}

Address Phone::Impl::ownAddress() const
{
    // Until a private address has been generated, the identity is reported even when privacy is
    // configured.
    if (phone_.cfg_.privateAddress && havePrivate_)
    {
        return private_;
    }
    return phone_.identity();
}

void Phone::Impl::setRandomAddress(const Address &a)
{
    command(kLeSetRandomAddress, std::vector<uint8_t>(a.bytes.begin(), a.bytes.end()));
}

bool Phone::Impl::onEvent(uint8_t code, const std::vector<uint8_t> &p)
{
    // Returning true keeps the event away from BlueZ's test host; false lets it see the event too.
    // Handles are masked to their low 12 bits because the top bits of the 16-bit field carry
    // flags.
    switch (code)
    {
        case evt::kLeMeta:
            return onLeEvent(p);
        case evt::kDisconnectionComplete:
            // Only successful disconnections are acted on. Byte 0 is the status, bytes 1-2 the
            // handle and byte 3 the reason.
            if (p.size() >= 4 && p[0] == 0)
            {
                onDisconnection(le16(&p[1]) & 0x0FFF, p[3]);
            }
            return false;
        case evt::kEncryptionChange:
            if (p.size() >= 4)
            {
                // The layout is status, handle, then an enabled byte, where any non-zero value
                // means encryption is on.
                onEncryptionChange(le16(&p[1]) & 0x0FFF, p[0], p[3] != 0);
            }
            return false;
        case evt::kEncryptionKeyRefresh:
            if (p.size() >= 3)
            {
                // A key refresh has no enabled byte, so it is treated as encryption being on with
                // the refreshed key.
                onEncryptionChange(le16(&p[1]) & 0x0FFF, p[0], true);
            }
            return true; // BlueZ's test host does not know it
        default:
            return false;
    }
}

bool Phone::Impl::onLeEvent(const std::vector<uint8_t> &p)
{
    // An LE meta event with no subevent byte is swallowed.
    if (p.empty())
    {
        return true;
    }
    switch (p[0])
    {
        case evt::kLeConnComplete:
            onConnectionComplete(p, false);
            return false;
        case evt::kLeEnhancedConnComplete:
            onConnectionComplete(p, true);
            return false;
        case evt::kLeAdvReport:
            onAdvertisingReport(p);
            return true;
        case evt::kLeConnUpdateComplete:
            onConnUpdateComplete(p);
            return false;
        case evt::kLeLtkRequest:
            // When BlueZ does the pairing, it also answers key requests. Otherwise bytes 1-2 are
            // the handle, 3-10 Rand and 11-12 EDIV, so at least 13 bytes are needed.
            if (phone_.cfg_.smp == SmpImplementation::BlueZTestHost)
            {
                return false;
            }
            if (p.size() >= 13)
            {
                std::array<uint8_t, 8> rand;
                std::memcpy(rand.data(), &p[3], 8);
                onLtkRequest(le16(&p[1]) & 0x0FFF, rand, le16(&p[11]));
            }
            return true;
        case evt::kLeDataLengthChange:
        // These two subevents are never shown to BlueZ's test host.
        case evt::kLeRemConnParamRequest:
            return true;
        default:
            return false;
    }
}

void Phone::Impl::onConnUpdateComplete(const std::vector<uint8_t> &p)
{
    // Status, handle, interval, latency, time-out.
    if (p.size() < 10 || !phone_.link_ || (le16(&p[2]) & 0x0FFF) != phone_.link_->handle)
    {
        return;
    }
    const uint8_t status = p[1];
    if (status == 0)
    {
        phone_.link_->interval = le16(&p[4]);
        phone_.link_->latency = le16(&p[6]);
        phone_.link_->supervisionTimeout = le16(&p[8]);
        // Each accepted change is recorded with its time so the scenario can check the sequence of
        // parameters.
        phone_.paramChanges_.emplace_back(clock_.now(), *phone_.link_);
        log("connection parameters: interval " + std::to_string(phone_.link_->interval) +
            ", latency " + std::to_string(phone_.link_->latency) + ", time-out " +
            std::to_string(phone_.link_->supervisionTimeout));
    }
    else
    {
        log("connection update failed, status " + std::to_string(status));
    }
    // A pending link-layer update request is completed either way, with the status the controller
    // reported.
    if (llUpdateReq_)
    {
        auto r = llUpdateReq_;
        llUpdateReq_.reset();
        finish(r, status == 0, 0, status);
    }
}

void Phone::Impl::onConnectionComplete(const std::vector<uint8_t> &p, bool enhanced)
{
    // Status, handle, role, peer address type and address, [local and peer
    // private addresses,] interval, latency, time-out, clock accuracy.
    const std::size_t need = enhanced ? 31 : 19;
    // The enhanced event adds two 6-byte private addresses, so it needs 31 bytes instead of 19.
    if (p.size() < need)
    {
        return;
    }
    const uint8_t status = p[1];
    if (status != 0)
    {
        log("connection failed, status " + std::to_string(status));
        // A failed connection fails only a pending connect request; a pending accept request keeps
        // waiting.
        if (connectReq_)
        {
            auto r = connectReq_;
            connectReq_.reset();
            finish(r, false, 0, status);
        }
        return;
    }
    LinkInfo l;
    l.handle = le16(&p[2]) & 0x0FFF;
    // Role byte 0x00 means this phone is central. Any peer address type with bit 0 set (0x01 or
    // 0x03) is treated as random.
    l.central = p[4] == 0x00;
    l.peer.type = (p[5] & 0x01) ? Address::Type::Random : Address::Type::Public;
    std::memcpy(l.peer.bytes.data(), &p[6], 6);
    std::size_t o = 12;
    if (enhanced)
    {
        BdAddr localRpa, peerRpa;
        std::memcpy(localRpa.data(), &p[12], 6);
        std::memcpy(peerRpa.data(), &p[18], 6);
        // When the controller reports a peer private address, that address rather than the
        // identity is recorded as the peer.
        if (peerRpa != BdAddr{})
        {
            l.peer.type = Address::Type::Random;
            l.peer.bytes = peerRpa;
        }
        // Interval, latency and time-out follow the private addresses. For example, an enhanced
        // event's interval is read at byte 24, a legacy one's at byte 12.
        o = 24;
    }
    l.own = ownAddress();
    l.interval = le16(&p[o]);
    l.latency = le16(&p[o + 2]);
    l.supervisionTimeout = le16(&p[o + 4]);
    l.connectedAt = clock_.now();
    phone_.link_ = l;
    phone_.paramChanges_.emplace_back(clock_.now(), l);
    log(std::string("connected as ") + (l.central ? "central" : "peripheral") + " to " +
        l.peer.toString() + ", handle " + std::to_string(l.handle));
    // The link objects are built before any request is finished, so a scenario resuming on connect
    // already finds SMP and ATT ready.
    linkOpened();
    if (l.central && connectReq_)
    {
        auto r = connectReq_;
        connectReq_.reset();
        finish(r, true);
    }
    if (!l.central && acceptReq_)
    {
        auto r = acceptReq_;
        acceptReq_.reset();
        finish(r, true);
    }
}

void Phone::Impl::linkOpened()
{
    const LinkInfo &l = *phone_.link_;
    // The security state of the previous link is cleared. The key size defaults to 16 until
    // pairing or a bond sets it.
    linkPairing_.reset();
    linkKeyAuthenticated_ = false;
    linkKeySc_ = false;
    linkKeySize_ = 16;
    phone_.services_.clear();
    // The central initiated the connection, so the role decides which address is the initiator and
    // which the responder.
    const Address initiator = l.central ? l.own : l.peer;
    const Address responder = l.central ? l.peer : l.own;
    Smp::Identity id;
    id.address = phone_.identity();
    id.irk = phone_.irk_;
    smp_ = std::make_unique<Smp>(clock_, l.central, initiator, responder, id, smpCallbacks());
    smp_->setAnswers(phone_.cfg_.security, phone_.cfg_.script);

    const uint16_t handle = l.handle;
    bearer_ = std::make_unique<AttBearer>(
        clock_,
        [this, handle](const std::vector<uint8_t> &pdu)
        { bthost_send_cid(host_, handle, kCidAtt, pdu.data(), static_cast<uint16_t>(pdu.size())); },
        [this]
        {
            log("ATT bearer shut down by BlueZ: closing the link");
            if (phone_.link_)
            {
                std::vector<uint8_t> params;
                put16(params, phone_.link_->handle);
                params.push_back(0x13);
                hci_.command(kDisconnect, params);
            }
        });
    // The bearer's security level is set before the server is attached, so the server sees the
    // link's level from the start.
    updateBearerSecurity();
    attachServer();
    registerValueHandlers();
}

bool Phone::Impl::onL2cap(uint16_t handle, const std::vector<uint8_t> &pdu)
{
    // Only LE signalling on the current link is looked at; anything else goes on to BlueZ.
    if (!phone_.link_ || phone_.link_->handle != handle || pdu.size() < 4 ||
        le16(&pdu[2]) != kCidLeSignalling)
    {
        return false;
    }
    const std::vector<uint8_t> sig(pdu.begin() + 4, pdu.end());
    // Every signalling PDU is logged, including those left to BlueZ.
    phone_.fixedLog_.push_back({clock_.now(), kCidLeSignalling, sig});
    if (!sig.empty() && sig[0] == BT_L2CAP_PDU_CONN_PARAM_REQ)
    {
        return refuseUpdateRequest(sig);
    }
    // The answers to this phone's own requests: an update response or a
    // command reject with the request's identifier.
    if (sig.size() < 4 || (sig[0] != BT_L2CAP_PDU_CONN_PARAM_RSP && sig[0] != 0x01))
    {
        return false;
    }
    // Answers are matched to this phone's requests by the identifier byte, and each identifier is
    // used once. Unknown identifiers are left to BlueZ.
    auto it = signalling_.find(sig[1]);
    if (it == signalling_.end())
    {
        return false;
    }
    Req r = it->second;
    signalling_.erase(it);
    if (sig[0] == BT_L2CAP_PDU_CONN_PARAM_RSP && sig.size() >= 6)
    {
        // Bytes 4-5 hold the result, kept raw for the scenario; result 0 means accepted.
        r->value = {sig[4], sig[5]};
        const bool accepted = le16(&sig[4]) == 0;
        log(std::string("connection parameter update ") + (accepted ? "accepted" : "rejected"));
        finish(r, accepted);
    }
    else
    {
        log("connection parameter update request rejected as a command");
        finish(r, false);
    }
    return true;
}

bool Phone::Impl::refuseUpdateRequest(const std::vector<uint8_t> &sig)
{
    // Code, identifier, length 8, then the four parameters. Anything else
    // is BlueZ's to answer (with a Command Reject when malformed).
    if (!phone_.updateAnswer_ || !phone_.link_->central || sig.size() != 12 || le16(&sig[2]) != 8)
    {
        return false;
    }
    ConnectionParameters asked;
    asked.intervalMin = le16(&sig[4]);
    asked.intervalMax = le16(&sig[6]);
    asked.latency = le16(&sig[8]);
    asked.supervisionTimeout = le16(&sig[10]);
    const std::string what = "connection parameter update request, interval " +
                             std::to_string(asked.intervalMin) + "-" +
                             std::to_string(asked.intervalMax);
    if (phone_.updateAnswer_(asked))
    {
        log(what + ": accepted");
        // An accepted request is passed on to BlueZ to answer and apply.
        return false;
    }
    log(what + ": refused");
    // Refusing answers with the request's identifier, a 2-byte length and result 0x0001, and the
    // request is kept from BlueZ.
    sendOnChannel(kCidLeSignalling, {BT_L2CAP_PDU_CONN_PARAM_RSP, sig[1], 2, 0, 0x01, 0x00});
    return true;
}

void Phone::Impl::newConnection(uint16_t handle, void *user)
{
    // A static trampoline for BlueZ's C callback; user is the Impl registered in the constructor.
    static_cast<Impl *>(user)->installHooks(handle);
}

void Phone::Impl::installHooks(uint16_t handle)
{
    // ATT on every link is routed through this phone. SMP is taken over only for scripted pairing;
    // otherwise BlueZ's own SMP handles it.
    bthost_add_cid_hook(host_, handle, kCidAtt, &Impl::attHook, this);
    if (phone_.cfg_.smp == SmpImplementation::Scripted)
    {
        bthost_add_cid_hook(host_, handle, kCidSmp, &Impl::smpHook, this);
    }
}

void Phone::Impl::attHook(const void *data, uint16_t len, void *user)
{
    auto *self = static_cast<Impl *>(user);
    const auto *p = static_cast<const uint8_t *>(data);
    // Each ATT PDU is logged before any filtering, so dropped and raw answers show up too.
    self->phone_.fixedLog_.push_back(
        {self->clock_.now(), kCidAtt, std::vector<uint8_t>(p, p + len)});
    // The answer to a request the scenario sent raw is the scenario's, not
    // bt_att's (which would take an answer it did not ask for as a
    // protocol error and close the bearer).
    if (self->rawAttRequests_ > 0 && len > 0 && isAttResponse(p[0]))
    {
        self->rawAttRequests_--;
        return;
    }
    // While attSilent_ is set, incoming ATT PDUs are logged but not delivered to the bearer.
    if (self->bearer_ && !self->attSilent_)
    {
        self->bearer_->receive(p, len);
    }
}

void Phone::Impl::smpHook(const void *data, uint16_t len, void *user)
{
    auto *self = static_cast<Impl *>(user);
    const auto *p = static_cast<const uint8_t *>(data);
    self->phone_.fixedLog_.push_back(
        {self->clock_.now(), kCidSmp, std::vector<uint8_t>(p, p + len)});
    // PDUs that arrive before a link's Smp exists are only logged.
    if (self->smp_)
    {
        self->smp_->onPdu(p, len);
    }
}

void Phone::Impl::sendOnChannel(uint16_t cid, const std::vector<uint8_t> &pdu)
{
    // Without a link, the PDU is dropped without any report.
    if (!phone_.link_)
    {
        return;
    }
    bthost_send_cid(host_, phone_.link_->handle, cid, pdu.data(),
                    static_cast<uint16_t>(pdu.size()));
}

void Phone::Impl::onDisconnection(uint16_t handle, uint8_t reason)
{
    if (!phone_.link_ || phone_.link_->handle != handle)
    {
        return;
    }
    // The link is cleared before the callbacks below run, so none of them sees a closed link as
    // current.
    log("disconnected, reason " + std::to_string(reason));
    phone_.disconnections_.push_back(reason);
    phone_.link_.reset();
    hci_.linkClosed(handle);
    if (smp_)
    {
        smp_->onDisconnected(reason);
    }
    // Pending requests fail with the disconnection reason, and the link objects are released only
    // after that.
    failPending(reason);
    releaseLinkObjects();
    if (disconnectReq_)
    {
        auto r = disconnectReq_;
        disconnectReq_.reset();
        // A requested disconnect counts as a success whatever reason the controller gives.
        finish(r, true);
    }
}

void Phone::Impl::failPending(uint8_t hciStatus)
{
    // Each request in these four lists fails with the given status, and each list is emptied.
    for (auto *list : {&pairReqs_, &encryptReqs_, &gattPending_, &updateReqs_})
    {
        for (auto &r : *list)
        {
            finish(r, false, 0, hciStatus);
        }
        list->clear();
    }
    signalling_.clear();
    // Raw ATT answers that never came are forgotten, so a new link starts counting from zero.
    rawAttRequests_ = 0;
    if (llUpdateReq_)
    {
        auto r = llUpdateReq_;
        llUpdateReq_.reset();
        finish(r, false, 0, hciStatus);
    }
}

void Phone::Impl::onAdvertisingReport(const std::vector<uint8_t> &p)
{
    // Subevent, number of reports, then each report: event type, address
    // type, address, data length, data, RSSI.
    if (p.size() < 2)
    {
        return;
    }
    std::size_t o = 2;
    // Each report is parsed in place and takes 10 plus its data length bytes. A report with 3 data
    // bytes at offset 2 has its data at bytes 11-13 and its RSSI at byte 14, and the next report
    // starts at offset 15.
    for (unsigned i = 0; i < p[1]; i++)
    {
        if (o + 9 > p.size())
        {
            return;
        }
        AdvReport r;
        r.time = clock_.now();
        r.eventType = p[o];
        r.address.type = (p[o + 1] & 0x01) ? Address::Type::Random : Address::Type::Public;
        std::memcpy(r.address.bytes.data(), &p[o + 2], 6);
        const std::size_t len = p[o + 8];
        // A truncated report stops parsing, but the reports before it are kept.
        if (o + 9 + len + 1 > p.size())
        {
            return;
        }
        r.data.assign(p.begin() + static_cast<long>(o + 9),
                      p.begin() + static_cast<long>(o + 9 + len));
        r.rssi = static_cast<int8_t>(p[o + 9 + len]);
        phone_.reports_.push_back(std::move(r));
        o += 10 + len;
    }
}

// ---- Security ----

Smp::Callbacks Phone::Impl::smpCallbacks()
{
    Smp::Callbacks cb;
    // The callbacks capture this; they stay valid because Impl owns the Smp and resets it before
    // going away.
    cb.send = [this](const std::vector<uint8_t> &pdu) { sendOnChannel(kCidSmp, pdu); };
    cb.startEncryption = [this](const LongTermKey &k)
    {
        if (!phone_.link_)
        {
            return;
        }
        // The parameters are the handle, the 8-byte Rand, EDIV and the 16-byte key, 28 bytes in
        // all.
        std::vector<uint8_t> params;
        put16(params, phone_.link_->handle);
        params.insert(params.end(), k.rand.begin(), k.rand.end());
        put16(params, k.ediv);
        params.insert(params.end(), k.ltk.begin(), k.ltk.end());
        hci_.command(kLeStartEncryption, params,
                     [this](uint8_t status, const std::vector<uint8_t> &)
                     {
                         // Only a rejected command is reported back here. A successful start is
                         // reported later by the Encryption Change event.
                         if (status != 0 && smp_)
                         {
                             smp_->onEncryption(status, false);
                         }
                     });
    };
    cb.finished = [this](const PairingResult &r, const std::optional<Bond> &bond)
    { pairingFinished(r, bond); };
    cb.displayPasskey = [this](uint32_t v) { phone_.displayedPasskey_ = v; };
    cb.requestPasskey = [this] { phone_.waitingForPasskey_ = true; };
    cb.compareNumber = [this](uint32_t v) { phone_.comparedNumber_ = v; };
    cb.securityRequested = [this](uint8_t authReq) { securityRequested(authReq); };
    cb.log = [this](const std::string &l) { log(l); };
    return cb;
}

void Phone::Impl::pairingFinished(const PairingResult &r, const std::optional<Bond> &bond)
{
    log("pairing " + toString(r));
    // A finished pairing ends any wait for passkey entry, whatever the outcome.
    phone_.waitingForPasskey_ = false;
    phone_.lastPairing_ = r;
    phone_.pairings_.push_back(r);
    if (r.ok())
    {
        linkPairing_ = r;
        linkKeyAuthenticated_ = r.authenticated;
        linkKeySc_ = r.secureConnections;
        linkKeySize_ = r.keySize;
        if (phone_.link_)
        {
            phone_.link_->authenticated = r.authenticated;
            phone_.link_->keySize = r.keySize;
        }
        updateBearerSecurity();
    }
    if (bond)
    {
        auto &bonds = phone_.bonds_;
        for (auto it = bonds.begin(); it != bonds.end();)
        {
            // A new bond replaces any stored bond with the same identity or the same address, so
            // each peer keeps only one bond.
            it = (it->peerIdentity == bond->peerIdentity || it->peerAddress == bond->peerAddress)
                     ? bonds.erase(it)
                     : it + 1;
        }
        bonds.push_back(*bond);
        log("bonded with " + bond->peerIdentity.toString());
    }
    for (auto &req : pairReqs_)
    {
        finish(req, r.ok());
    }
    pairReqs_.clear();
    // Encryption requests fail together with a failed pairing. After a successful one they wait
    // for the encryption change.
    if (!r.ok())
    {
        for (auto &req : encryptReqs_)
        {
            finish(req, false);
        }
        encryptReqs_.clear();
    }
}

void Phone::Impl::securityRequested(uint8_t authReq)
{
    phone_.securityRequests_++;
    log("security request, AuthReq 0x" + std::to_string(authReq));
    if (phone_.cfg_.script.refuse)
    {
        // When the script says to refuse, every security request is refused.
        smp_->refuseSecurityRequest(smp_reason::kPairingNotSupported);
        return;
    }
    const Bond *b = phone_.link_ ? bondFor(phone_.link_->peer) : nullptr;
    const bool wantsMitm = (authReq & 0x04) != 0;
    // A stored bond is reused unless the peer asks for MITM and the bond lacks it. For example,
    // AuthReq 0x05 with an unauthenticated bond leads to a new pairing.
    if (b && (!wantsMitm || b->authenticated))
    {
        encryptWithBond(nullptr);
        return;
    }
    // Values shown during an earlier pairing are cleared so the scenario reads only this pairing's
    // values.
    phone_.displayedPasskey_.reset();
    phone_.comparedNumber_.reset();
    smp_->start(phone_.cfg_.security, phone_.cfg_.script);
}

const Bond *Phone::Impl::bondFor(const Address &peer) const
{
    // The first bond that matches wins, by address, by identity, or by a private address that the
    // bond's IRK resolves.
    for (const Bond &b : phone_.bonds_)
    {
        if (b.peerAddress == peer || b.peerIdentity == peer ||
            (b.peerIrk && resolvesWith(*b.peerIrk, peer)))
        {
            return &b;
        }
    }
    return nullptr;
}

bool Phone::Impl::encryptWithBond(const Req &req)
{
    const Bond *b = phone_.link_ ? bondFor(phone_.link_->peer) : nullptr;
    if (!b || !b->peerLtk)
    {
        log("no stored key for the peer");
        // Fails with a missing-key status; a null request makes this a no-op apart from the log
        // line.
        finish(req, false, 0, controller::status::kPinOrKeyMissing);
        return false;
    }
    if (req)
    {
        encryptReqs_.push_back(req);
    }
    // The bond's properties are stored before encryption starts, so onEncryptionChange gives the
    // link this key's level and size.
    linkKeyAuthenticated_ = b->authenticated;
    linkKeySc_ = b->secureConnections;
    linkKeySize_ = b->keySize;
    const LongTermKey &k = *b->peerLtk;
    std::vector<uint8_t> params;
    put16(params, phone_.link_->handle);
    params.insert(params.end(), k.rand.begin(), k.rand.end());
    put16(params, k.ediv);
    params.insert(params.end(), k.ltk.begin(), k.ltk.end());
    log("encrypting with the stored key of " + b->peerIdentity.toString());
    hci_.command(kLeStartEncryption, params,
                 [this](uint8_t status, const std::vector<uint8_t> &)
                 {
                     // A rejected command fails every waiting encryption request, not only this
                     // one.
                     if (status != 0)
                     {
                         for (auto &r : encryptReqs_)
                         {
                             finish(r, false, 0, status);
                         }
                         encryptReqs_.clear();
                     }
                 });
    return true;
}

void Phone::Impl::onLtkRequest(uint16_t handle, const std::array<uint8_t, 8> &rand, uint16_t ediv)
{
    std::optional<Key128> key;
    // During an active pairing, the pairing's own key takes precedence over any stored bond.
    if (smp_ && smp_->active())
    {
        key = smp_->keyForRequest(ediv, rand);
    }
    if (!key && phone_.link_)
    {
        if (const Bond *b = bondFor(phone_.link_->peer))
        {
            // With LE Secure Connections EDIV and Rand are zero; a legacy
            // key is found by the identifiers this phone distributed.
            const std::optional<LongTermKey> &own = b->secureConnections ? b->peerLtk : b->ownLtk;
            // The stored key is used only when both EDIV and Rand match what the central sent.
            if (own && own->ediv == ediv && own->rand == rand)
            {
                key = own->ltk;
                linkKeyAuthenticated_ = b->authenticated;
                linkKeySc_ = b->secureConnections;
                linkKeySize_ = b->keySize;
            }
        }
    }
    std::vector<uint8_t> params;
    put16(params, handle);
    if (key)
    {
        params.insert(params.end(), key->begin(), key->end());
        hci_.command(kLeLtkReply, params);
        log("key request answered");
    }
    else
    {
        // Without a key, the negative reply carries only the handle.
        hci_.command(kLeLtkNegReply, params);
        log("key request: no key");
    }
}

void Phone::Impl::onEncryptionChange(uint16_t handle, uint8_t status, bool on)
{
    if (!phone_.link_ || phone_.link_->handle != handle)
    {
        return;
    }
    log(std::string("encryption ") + (status == 0 ? (on ? "on" : "off") : "failed"));
    // A failed change leaves the link's recorded state as it was. When encryption is switched off,
    // the authentication and key size are cleared.
    if (status == 0)
    {
        phone_.link_->encrypted = on;
        phone_.link_->authenticated = on && linkKeyAuthenticated_;
        phone_.link_->keySize = on ? linkKeySize_ : 0;
    }
    // SMP is told before the bearer and the requests, so key distribution can continue on the
    // newly encrypted link.
    if (smp_)
    {
        smp_->onEncryption(status, on);
    }
    updateBearerSecurity();
    for (auto &r : encryptReqs_)
    {
        finish(r, status == 0 && on, 0, status);
    }
    encryptReqs_.clear();
    // A peripheral's pairing request ends here when the central encrypted
    // with the keys it had instead of pairing again.
    if (!phone_.link_->central && (!smp_ || !smp_->active()) &&
        phone_.cfg_.smp == SmpImplementation::Scripted)
    {
        for (auto &r : pairReqs_)
        {
            finish(r, status == 0 && on, 0, status);
        }
        pairReqs_.clear();
    }
    // With BlueZ's SMP, this event is the only sign a pairing finished, so it completes pairing
    // requests in both roles.
    if (phone_.cfg_.smp == SmpImplementation::BlueZTestHost)
    {
        for (auto &r : pairReqs_)
        {
            finish(r, status == 0 && on, 0, status);
        }
        pairReqs_.clear();
    }
}

void Phone::Impl::updateBearerSecurity()
{
    if (!bearer_)
    {
        return;
    }
    int level = BT_ATT_SECURITY_LOW;
    if (phone_.link_ && phone_.link_->encrypted)
    {
        // Encrypted but unauthenticated gives medium. Authenticated with Secure Connections gives
        // FIPS, and authenticated legacy gives high.
        level = !linkKeyAuthenticated_ ? BT_ATT_SECURITY_MEDIUM
                : linkKeySc_           ? BT_ATT_SECURITY_FIPS
                                       : BT_ATT_SECURITY_HIGH;
    }
    // The key size is reported as 0 whenever the link is not encrypted.
    bearer_->setSecurity(level, phone_.link_ && phone_.link_->encrypted ? linkKeySize_ : 0);
}

} // namespace sim::peers::phone

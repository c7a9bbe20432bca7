// The phone's Security Manager (smp.hpp): construction, sending, the
// time-out and the end, starting, receiving, the pairing feature exchange and
// user input. LE legacy pairing is in smp_legacy.cpp, LE Secure Connections in
// smp_sc.cpp, encryption and key distribution in smp_keys.cpp. Section
// numbers below are of the Core specification, Vol 3, Part H.
#include "smp.hpp"

#include <cstdio>
#include <cstring>

#include "smp_detail.hpp"

// The BlueZ crypto and ECC headers are C, so their declarations need C linkage to link from this
// C++ file; ecc_make_key, used for the LE Secure Connections key pair, comes from here.
extern "C"
{
#include "src/shared/crypto.h"
#include "src/shared/ecc.h"
}

namespace sim::peers::phone
{

using namespace smp_detail;

namespace
{

// Length of each PDU, opcode included; 0 for codes that do not exist.
std::size_t pduLength(uint8_t op)
{
    // The lengths count the opcode byte, so a Pairing Confirm is 1 + 16 = 17 and a Public Key is 1
    // + 64 = 65. onPdu rejects any PDU whose length differs, so later handlers may read their
    // fixed fields without checking n.
    switch (op)
    {
        case kPairingRequest:
        case kPairingResponse:
            return 7;
        case kPairingConfirm:
        case kPairingRandom:
        case kEncryptionInformation:
        case kIdentityInformation:
        case kSigningInformation:
        case kPairingDhKeyCheck:
            return 17;
        case kPairingFailed:
        case kSecurityRequest:
        case kKeypressNotification:
            return 2;
        case kCentralIdentification:
            return 11;
        case kIdentityAddressInformation:
            return 8;
        case kPairingPublicKey:
            return 65;
        default:
            return 0;
    }
}

// AuthReq bits (3.5.1).
constexpr uint8_t kAuthBonding = 0x01;
// Requested when either side sets it; negotiate only consults the IO capability table when this
// bit is present.
constexpr uint8_t kAuthMitm = 0x04;
// LE Secure Connections is used only when both the request and the response carry this bit.
constexpr uint8_t kAuthSc = 0x08;
// Sent in the AuthReq byte when settings ask for it; received keypress notifications are ignored
// in handle.
constexpr uint8_t kAuthKeypress = 0x10;

// A 30 second transaction timer: armTimer restarts it on every sent PDU, and on expiry the pairing
// ends with Timeout and SMP closes for the link.
constexpr Time kSmpTimeout = 30 * kNsPerSec;

// The pairing method and who enters a passkey, from the two sides' IO
// capabilities (2.3.5.1, the mapping of IO capabilities to methods).
// Index [responder][initiator].
struct MethodCell
{
    // Method when either side lacks the SC bit.
    PairingMethod legacy;
    // Method when both sides set the SC bit.
    PairingMethod sc;
    uint8_t entry; // 0 none, 1 initiator displays, 2 responder displays, 3 both input
};
// Short aliases keep each row of kMethods on one line.
constexpr PairingMethod JW = PairingMethod::JustWorks;
constexpr PairingMethod PE = PairingMethod::PasskeyEntry;
constexpr PairingMethod NC = PairingMethod::NumericComparison;
// Rows and columns follow the IO capability codes 0 to 4 in the row comments' order. Example:
// responder KeyboardOnly (2) with initiator DisplayOnly (0) gives {PE, PE, 1}: Passkey Entry, the
// initiator shows the number and the responder types it.
constexpr MethodCell kMethods[5][5] = {
    // Responder DisplayOnly
    {{JW, JW, 0}, {JW, JW, 0}, {PE, PE, 2}, {JW, JW, 0}, {PE, PE, 2}},
    // Responder DisplayYesNo
    {{JW, JW, 0}, {JW, NC, 0}, {PE, PE, 2}, {JW, JW, 0}, {PE, NC, 2}},
    // Responder KeyboardOnly
    {{PE, PE, 1}, {PE, PE, 1}, {PE, PE, 3}, {JW, JW, 0}, {PE, PE, 1}},
    // Responder NoInputNoOutput
    {{JW, JW, 0}, {JW, JW, 0}, {JW, JW, 0}, {JW, JW, 0}, {JW, JW, 0}},
    // Responder KeyboardDisplay
    {{PE, PE, 1}, {PE, NC, 1}, {PE, PE, 2}, {JW, JW, 0}, {PE, NC, 1}},
};

} // namespace

// Roles and both addresses are fixed for the object's life; ia_ and ra_ feed the confirm values
// and the bond's peer address, chosen by central_.
Smp::Smp(Clock &clock, bool central, const Address &initiator, const Address &responder,
         const Identity &own, Callbacks callbacks)
    : clock_(clock), central_(central), ia_(initiator), ra_(responder), own_(own),
      cb_(std::move(callbacks))
{
}

// Cancelling here keeps a pending time-out, whose callback captures this, from running after the
// object is gone.
Smp::~Smp()
{
    clock_.cancel(timer_);
}

// Lines are dropped entirely when no log callback was given.
void Smp::log(const std::string &line)
{
    if (cb_.log)
    {
        cb_.log("smp: " + line);
    }
}

// Only stores the answers; they are read later by start, pairingRequest, negotiate and
// prepareUserInput.
void Smp::setAnswers(const SecuritySettings &settings, const PairingScript &script)
{
    settings_ = settings;
    script_ = script;
}

// ---- Sending, time-out, ending ----

void Smp::sendPdu(std::vector<uint8_t> pdu)
{
    // After a time-out or link loss nothing more may be sent on this link.
    if (phase_ == Phase::Closed)
    {
        return;
    }
    // The transaction timer restarts whenever a command is queued (3.4).
    armTimer();
    cb_.send(pdu);
}

// Cancel first so at most one time-out is pending; the new one fires 30 s after the latest send.
void Smp::armTimer()
{
    clock_.cancel(timer_);
    timer_ = bluez_port::scheduleBound(clock_, clock_.now() + kSmpTimeout,
                                       [this]
                                       {
                                           // Clears the stored id before anything else, so a later
                                           // cancel does not target a timer that already ran.
                                           timer_ = 0;
                                           // A timer that outlives its pairing, one already ended
                                           // or closed, does nothing.
                                           if (phase_ == Phase::Idle || phase_ == Phase::Closed)
                                           {
                                               return;
                                           }
                                           log("transaction timed out");
                                           PairingResult r;
                                           r.status = PairingResult::Status::Timeout;
                                           end(r);
                                           // No more SMP until a new link (3.4).
                                           phase_ = Phase::Closed;
                                       });
}

// Sends Pairing Failed through cb_.send rather than sendPdu, so the timer is not rearmed; end then
// cancels it.
void Smp::fail(uint8_t reason)
{
    if (phase_ == Phase::Closed)
    {
        return;
    }
    log("pairing failed, reason 0x" + hex(&reason, 1));
    cb_.send({kPairingFailed, reason});
    PairingResult r;
    r.status = PairingResult::Status::Failed;
    r.reason = reason;
    end(r);
}

// Stamps the time and the negotiated facts onto the result, builds a Bond only for a successful
// pairing where both sides asked for bonding, then returns to Idle before reporting.
void Smp::end(PairingResult r)
{
    clock_.cancel(timer_);
    timer_ = 0;
    r.at = clock_.now();
    r.secureConnections = sc_;
    r.method = method_;
    r.keySize = keySize_;
    std::optional<Bond> bond;
    if (r.ok())
    {
        // Only Just Works is counted as unauthenticated; Passkey Entry and Numeric Comparison
        // count as authenticated.
        r.authenticated = method_ != PairingMethod::JustWorks;
        if (bonding_)
        {
            Bond b;
            b.peerAddress = central_ ? ra_ : ia_;
            b.peerIdentity = peerIdentity_.value_or(b.peerAddress);
            b.peerIrk = peerIrk_;
            b.peerCsrk = peerCsrk_;
            b.ownCsrk = ownCsrk_;
            b.secureConnections = sc_;
            b.authenticated = r.authenticated;
            b.keySize = keySize_;
            // With Secure Connections both sides derive one LTK, so the same key serves as own and
            // peer; legacy pairing keeps each side's distributed key apart.
            if (sc_)
            {
                LongTermKey k;
                k.ltk = ltk_;
                b.peerLtk = k;
                b.ownLtk = k;
            }
            else
            {
                b.peerLtk = peerLtk_;
                b.ownLtk = ownLtk_;
            }
            bond = b;
            r.bonded = true;
        }
    }
    // Callers that must stop SMP for good (time-out, link loss) set Closed after end returns,
    // overriding this Idle.
    phase_ = Phase::Idle;
    waitingPasskey_ = false;
    waitingNumeric_ = false;
    if (cb_.finished)
    {
        cb_.finished(r, bond);
    }
}

// Only a pairing in progress is reported as LinkLost with the HCI reason; an idle link just closes
// nothing.
void Smp::onDisconnected(uint8_t reason)
{
    if (phase_ == Phase::Idle || phase_ == Phase::Closed)
    {
        return;
    }
    log("link lost while pairing");
    PairingResult r;
    r.status = PairingResult::Status::LinkLost;
    r.hciReason = reason;
    end(r);
    phase_ = Phase::Closed;
}

// ---- Starting ----

void Smp::start(const SecuritySettings &settings, const PairingScript &script)
{
    // The answers are stored even when SMP is closed, so they are ready for the next link's
    // object.
    setAnswers(settings, script);
    if (phase_ == Phase::Closed)
    {
        return;
    }
    // Example: bonding and MITM on, SC and keypress off give 0x01 | 0x04 = 0x05.
    const uint8_t auth = static_cast<uint8_t>(
        (settings_.bonding ? kAuthBonding : 0) | (settings_.mitm ? kAuthMitm : 0) |
        (settings_.secureConnections ? kAuthSc : 0) | (settings_.keypress ? kAuthKeypress : 0));
    // A peripheral cannot send a Pairing Request; it asks with a Security Request and moves to
    // Requested, where handle then accepts the central's request.
    if (!central_)
    {
        if (phase_ != Phase::Idle)
        {
            return;
        }
        log("security request");
        phase_ = Phase::Requested;
        sendPdu({kSecurityRequest, auth});
        return;
    }
    if (phase_ != Phase::Idle)
    {
        return;
    }
    // Only the encryption, identity and signing key bits are offered; without bonding no keys are
    // distributed at all.
    const uint8_t keys = kDistEnc | kDistId | kDistSign;
    const uint8_t initDist = settings_.bonding ? (settings_.initiatorKeys & keys) : 0;
    const uint8_t respDist = settings_.bonding ? (settings_.responderKeys & keys) : 0;
    preq_ = {kPairingRequest,
             static_cast<uint8_t>(settings_.io),
             0x00,
             auth,
             settings_.maxKeySize,
             initDist,
             respDist};
    // A scripted request replaces all six fields after the opcode verbatim, and negotiate reads
    // preq_, so the override drives the negotiation too.
    if (settings_.pairingRequest)
    {
        std::memcpy(preq_.data() + 1, settings_.pairingRequest->data(), 6);
    }
    // The random is drawn before anything is sent, so it is ready once the confirm values are
    // computed.
    ourRand_ = random16();
    phase_ = Phase::Features;
    log("pairing request " + hex(preq_.data(), 7));
    sendPdu(std::vector<uint8_t>(preq_.begin(), preq_.end()));
}

// Refusing is only possible while nothing runs; it sends Pairing Failed and reports a Failed
// result.
void Smp::refuseSecurityRequest(uint8_t reason)
{
    if (phase_ == Phase::Idle)
    {
        fail(reason);
    }
}

// ---- Receiving ----

void Smp::onPdu(const uint8_t *pdu, std::size_t len)
{
    // An empty PDU is ignored; a closed SMP ignores everything.
    if (len < 1 || phase_ == Phase::Closed)
    {
        return;
    }
    const uint8_t op = pdu[0];
    const std::size_t need = pduLength(op);
    if (need == 0)
    {
        log("unknown command 0x" + hex(&op, 1));
        // While idle a bad command gets a bare Pairing Failed and nothing is reported; during a
        // pairing it ends that pairing.
        if (phase_ == Phase::Idle)
        {
            cb_.send({kPairingFailed, smp_reason::kCommandNotSupported});
        }
        else
        {
            fail(smp_reason::kCommandNotSupported);
        }
        return;
    }
    if (len != need)
    {
        log("command 0x" + hex(&op, 1) + " of wrong length " + std::to_string(len));
        if (phase_ == Phase::Idle)
        {
            cb_.send({kPairingFailed, smp_reason::kInvalidParameters});
        }
        else
        {
            fail(smp_reason::kInvalidParameters);
        }
        return;
    }
    // The opcode is stripped, so handlers see only the parameters.
    handle(op, pdu + 1, len - 1);
}

void Smp::handle(uint8_t op, const uint8_t *p, std::size_t n)
{
    (void)n;
    switch (op)
    {
        // A peer failure with no pairing running is ignored; otherwise the peer's reason ends the
        // pairing and is marked as coming from the peer.
        case kPairingFailed:
            if (phase_ == Phase::Idle)
            {
                return;
            }
            {
                log("peer failed pairing, reason 0x" + hex(p, 1));
                PairingResult r;
                r.status = PairingResult::Status::Failed;
                r.reason = p[0];
                r.reasonFromPeer = true;
                end(r);
            }
            return;
        case kSecurityRequest:
            // Only a central acts on a Security Request; a peripheral answers it as unsupported.
            if (!central_)
            {
                cb_.send({kPairingFailed, smp_reason::kCommandNotSupported});
                return;
            }
            // The request is passed up only when idle; deciding whether to pair is left to the
            // callback.
            if (phase_ == Phase::Idle && cb_.securityRequested)
            {
                cb_.securityRequested(p[0]);
            }
            return;
        case kKeypressNotification:
            return;
        case kPairingRequest:
            if (central_)
            {
                cb_.send({kPairingFailed, smp_reason::kCommandNotSupported});
                return;
            }
            // A second Pairing Request in the middle of a pairing ends that pairing instead of
            // restarting it.
            if (phase_ != Phase::Idle && phase_ != Phase::Requested)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            pairingRequest(p);
            return;
        default:
            break;
    }
    // The commands below all belong to a running pairing.
    if (phase_ == Phase::Idle)
    {
        // Nothing is running: a stray command gets a failure and no state.
        cb_.send({kPairingFailed, smp_reason::kUnspecifiedReason});
        return;
    }
    switch (op)
    {
        case kPairingResponse:
            // Only the central's Features phase may take a Pairing Response.
            if (!central_ || phase_ != Phase::Features)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            pairingResponse(p);
            return;
        case kPairingConfirm:
            confirm(p);
            return;
        case kPairingRandom:
            random(p);
            return;
        case kPairingPublicKey:
            publicKey(p);
            return;
        case kPairingDhKeyCheck:
            dhKeyCheck(p);
            return;
        default:
            // Every remaining valid opcode is a key distribution PDU.
            keyPdu(op, p);
            return;
    }
}

// ---- Pairing feature exchange (2.3) ----

void Smp::pairingRequest(const uint8_t *p)
{
    // The peer's request is kept whole, opcode included, since the confirm value covers all seven
    // bytes.
    preq_[0] = kPairingRequest;
    std::memcpy(preq_.data() + 1, p, 6);
    log("pairing request " + hex(preq_.data(), 7));
    if (script_.refuse)
    {
        fail(smp_reason::kPairingNotSupported);
        return;
    }
    // Features of the peer out of range are invalid parameters (3.5.1).
    if (p[0] > 0x04 || p[3] < 7 || p[3] > 16)
    {
        // A maximum key size below 7 reports the key size reason; an IO capability above 4 or a
        // size above 16 reports invalid parameters.
        fail(p[3] < 7 ? smp_reason::kEncryptionKeySize : smp_reason::kInvalidParameters);
        return;
    }
    const uint8_t auth = static_cast<uint8_t>(
        (settings_.bonding ? kAuthBonding : 0) | (settings_.mitm ? kAuthMitm : 0) |
        (settings_.secureConnections ? kAuthSc : 0) | (settings_.keypress ? kAuthKeypress : 0));
    const uint8_t keys = kDistEnc | kDistId | kDistSign;
    const uint8_t initDist = settings_.bonding ? (settings_.initiatorKeys & keys) : 0;
    const uint8_t respDist = settings_.bonding ? (settings_.responderKeys & keys) : 0;
    // Each distribution field offers only keys the peer requested and our settings allow, e.g.
    // peer 0x07 with ours 0x03 gives 0x03.
    pres_ = {kPairingResponse,
             static_cast<uint8_t>(settings_.io),
             0x00,
             auth,
             settings_.maxKeySize,
             static_cast<uint8_t>(p[4] & initDist),
             static_cast<uint8_t>(p[5] & respDist)};
    if (settings_.pairingResponse)
    {
        std::memcpy(pres_.data() + 1, settings_.pairingResponse->data(), 6);
    }
    ourRand_ = random16();
    phase_ = Phase::Features;
    log("pairing response " + hex(pres_.data(), 7));
    sendPdu(std::vector<uint8_t>(pres_.begin(), pres_.end()));
    // Negotiation runs after the response is sent, so both sides derive the same results from
    // preq_ and pres_.
    negotiate();
}

void Smp::pairingResponse(const uint8_t *p)
{
    pres_[0] = kPairingResponse;
    std::memcpy(pres_.data() + 1, p, 6);
    log("pairing response " + hex(pres_.data(), 7));
    // A size below 7 is not tested here; negotiate catches it through the minimum of both sizes.
    if (p[0] > 0x04 || p[3] > 16)
    {
        fail(smp_reason::kInvalidParameters);
        return;
    }
    // The responder may only drop keys the initiator asked for.
    if ((p[4] & ~preq_[5]) != 0 || (p[5] & ~preq_[6]) != 0)
    {
        fail(smp_reason::kInvalidParameters);
        return;
    }
    negotiate();
}

void Smp::negotiate()
{
    // A new pairing on the link: nothing of an earlier one (its check
    // values, commitments or keys) may answer for this one.
    tkKnown_ = false;
    peerConfirmSeen_ = ourConfirmSent_ = ourRandSent_ = false;
    peerCheckSeen_ = ourCheckSent_ = randomsDone_ = false;
    round_ = 0;
    ownLtk_.reset();
    peerLtk_.reset();
    peerIrk_.reset();
    peerCsrk_.reset();
    ownCsrk_.reset();
    peerIdentity_.reset();
    pendingCentralIdent_ = false;
    // Byte 3 of each PDU is AuthReq, byte 1 the IO capability, byte 4 the maximum key size.
    const uint8_t iAuth = preq_[3], rAuth = pres_[3];
    sc_ = (iAuth & kAuthSc) && (rAuth & kAuthSc);
    bonding_ = (iAuth & kAuthBonding) && (rAuth & kAuthBonding);
    // Example: request 16, response 10 gives a 10 byte key, and masked later zeroes bytes 10 to
    // 15.
    keySize_ = std::min(preq_[4], pres_[4]);
    if (keySize_ < 7)
    {
        fail(smp_reason::kEncryptionKeySize);
        return;
    }
    const bool mitm = (iAuth & kAuthMitm) || (rAuth & kAuthMitm);
    const uint8_t iIo = preq_[1], rIo = pres_[1];
    method_ = PairingMethod::JustWorks;
    entry_ = Entry::None;
    // Without MITM from either side, or with an IO code outside the table, the method stays Just
    // Works.
    if (mitm && iIo <= 4 && rIo <= 4)
    {
        const MethodCell &cell = kMethods[rIo][iIo];
        method_ = sc_ ? cell.sc : cell.legacy;
        if (method_ == PairingMethod::PasskeyEntry)
        {
            // Table entries 0 and 3 both map to BothInput here; entry 0 only appears with Just
            // Works cells, so it never reaches this line.
            entry_ = cell.entry == 1   ? Entry::InitiatorDisplays
                     : cell.entry == 2 ? Entry::ResponderDisplays
                                       : Entry::BothInput;
        }
    }
    // A device that asked for protection from a man in the middle does not
    // settle for Just Works (Authentication Requirements, 3.5.5).
    if (settings_.mitm && method_ == PairingMethod::JustWorks)
    {
        fail(smp_reason::kAuthenticationRequirements);
        return;
    }
    // Keys each side distributes: with LE Secure Connections the LTK is
    // derived, not distributed, and no link key is derived here.
    uint8_t initDist = pres_[5], respDist = pres_[6];
    // The link key bit is dropped for both modes; with SC the encryption key bit goes too.
    if (sc_)
    {
        initDist &= static_cast<uint8_t>(~(kDistEnc | kDistLink));
        respDist &= static_cast<uint8_t>(~(kDistEnc | kDistLink));
    }
    initDist &= static_cast<uint8_t>(~kDistLink);
    respDist &= static_cast<uint8_t>(~kDistLink);
    ourDist_ = central_ ? initDist : respDist;
    peerDist_ = central_ ? respDist : initDist;
    // Kept apart from peerDist_ so the agreed set stays known once the keys arriving are tracked.
    peerDistAgreed_ = peerDist_;
    log(std::string(sc_ ? "LE Secure Connections" : "legacy pairing") + ", " +
        (method_ == PairingMethod::JustWorks      ? "Just Works"
         : method_ == PairingMethod::PasskeyEntry ? "Passkey Entry"
                                                  : "Numeric Comparison"));
    if (sc_)
    {
        phase_ = Phase::ScPublicKey;
        // Only the central sends its public key first; the peripheral answers once the central's
        // key arrives.
        if (central_)
        {
            if (!ecc_make_key(ourPk_.data(), ourSk_.data()))
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            sendValue(kPairingPublicKey, ourPk_);
        }
        return;
    }
    phase_ = Phase::Legacy;
    prepareUserInput();
}

// ---- User input ----

void Smp::prepareUserInput()
{
    // Earlier answers are cleared so a new pairing never reuses an old passkey or confirmation.
    passkey_.reset();
    numericOk_.reset();
    if (method_ == PairingMethod::JustWorks)
    {
        tk_ = {};
        tkKnown_ = true;
        tkReady();
        return;
    }
    if (method_ == PairingMethod::NumericComparison)
    {
        // Numeric Comparison has no input before both randoms are known; numericAnswered picks up
        // from there.
        return; // asked once both randoms are known
    }
    // The displaying side picks the passkey; the other side types it, or with BothInput both type.
    const bool weDisplay = (entry_ == Entry::InitiatorDisplays && central_) ||
                           (entry_ == Entry::ResponderDisplays && !central_);
    if (weDisplay)
    {
        uint32_t v = 0;
        if (script_.displayPasskey)
        {
            // Scripted passkeys are reduced to six digits: 1234567 becomes 234567.
            v = *script_.displayPasskey % 1000000u;
        }
        else
        {
            uint8_t b[4];
            bluez_port::randomBytes(b, 4);
            // Four random bytes read little-endian, then reduced below 1000000.
            v = (b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24)) %
                1000000u;
        }
        passkey_ = v;
        log("display passkey " + std::to_string(v));
        if (cb_.displayPasskey)
        {
            cb_.displayPasskey(v);
        }
        tkReady();
        return;
    }
    if (script_.passkey)
    {
        passkey_ = *script_.passkey % 1000000u;
        log("enter passkey " + std::to_string(*passkey_) + " (script)");
        tkReady();
        return;
    }
    // No scripted value: the pairing waits for passkeyEntered, bounded only by the transaction
    // timer.
    waitingPasskey_ = true;
    log("waiting for a passkey");
    if (cb_.requestPasskey)
    {
        cb_.requestPasskey();
    }
}

void Smp::passkeyEntered(uint32_t passkey)
{
    // Input that nobody asked for, or a second answer, is ignored.
    if (!waitingPasskey_)
    {
        return;
    }
    waitingPasskey_ = false;
    passkey_ = passkey % 1000000u;
    log("enter passkey " + std::to_string(*passkey_));
    tkReady();
}

void Smp::numericAnswered(bool same)
{
    if (!waitingNumeric_)
    {
        return;
    }
    waitingNumeric_ = false;
    numericOk_ = same;
    log(std::string("numbers ") + (same ? "confirmed" : "rejected"));
    // A rejected comparison ends the pairing; an accepted one lets the two SC check steps
    // continue.
    if (!same)
    {
        fail(smp_reason::kNumericComparisonFailed);
        return;
    }
    scMaybeSendInitiatorCheck();
    scMaybeCheck();
}

uint32_t Smp::passkeyValue() const
{
    // Zero stands in for Just Works, which has no passkey.
    return passkey_.value_or(0);
}

void Smp::tkReady()
{
    // Legacy pairing turns the passkey into the TK, zero for Just Works, and may then send its
    // confirm; SC sends the confirm of the current round; any other phase only keeps passkey_.
    if (phase_ == Phase::Legacy)
    {
        tk_ = passkeyBlock(passkeyValue());
        if (method_ == PairingMethod::JustWorks)
        {
            tk_ = {};
        }
        tkKnown_ = true;
        legacyMaybeSendConfirm();
        return;
    }
    if (phase_ == Phase::ScAuth)
    {
        scRoundSendConfirm();
    }
}

// ---- Helpers ----

Key128 Smp::masked(Key128 key) const
{
    // Bytes from index keySize_ on are zeroed: with a 7 byte key, indices 7 to 15 become 0.
    for (std::size_t i = keySize_; i < key.size(); i++)
    {
        key[i] = 0;
    }
    return key;
}

// Six address bytes followed by the address type byte.
std::array<uint8_t, 7> Smp::addr7(const Address &a) const
{
    std::array<uint8_t, 7> r;
    std::memcpy(r.data(), a.bytes.data(), 6);
    r[6] = static_cast<uint8_t>(a.type);
    return r;
}

} // namespace sim::peers::phone

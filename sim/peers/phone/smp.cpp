// The phone's Security Manager; see smp.hpp. Section numbers below are of
// the Core specification, Vol 3, Part H.
#include "smp.hpp"

#include <cstdio>
#include <cstring>

#include "bluez_port/bluez_port.hpp"

extern "C"
{
#include "src/shared/crypto.h"
#include "src/shared/ecc.h"
}

namespace sim::peers::phone
{

namespace
{

// SMP command codes (3.3).
constexpr uint8_t kPairingRequest = 0x01;
constexpr uint8_t kPairingResponse = 0x02;
constexpr uint8_t kPairingConfirm = 0x03;
constexpr uint8_t kPairingRandom = 0x04;
constexpr uint8_t kPairingFailed = 0x05;
constexpr uint8_t kEncryptionInformation = 0x06;
constexpr uint8_t kCentralIdentification = 0x07;
constexpr uint8_t kIdentityInformation = 0x08;
constexpr uint8_t kIdentityAddressInformation = 0x09;
constexpr uint8_t kSigningInformation = 0x0A;
constexpr uint8_t kSecurityRequest = 0x0B;
constexpr uint8_t kPairingPublicKey = 0x0C;
constexpr uint8_t kPairingDhKeyCheck = 0x0D;
constexpr uint8_t kKeypressNotification = 0x0E;

// Length of each PDU, opcode included; 0 for codes that do not exist.
std::size_t pduLength(uint8_t op)
{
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
constexpr uint8_t kAuthMitm = 0x04;
constexpr uint8_t kAuthSc = 0x08;
constexpr uint8_t kAuthKeypress = 0x10;

// Key distribution bits (3.6.1).
constexpr uint8_t kDistEnc = 0x01;
constexpr uint8_t kDistId = 0x02;
constexpr uint8_t kDistSign = 0x04;
constexpr uint8_t kDistLink = 0x08;

constexpr Time kSmpTimeout = 30 * kNsPerSec;

struct Crypto
{
    bt_crypto *c = bt_crypto_new();
    ~Crypto() { bt_crypto_unref(c); }
};
bt_crypto *crypto()
{
    static Crypto instance;
    return instance.c;
}

std::array<uint8_t, 16> random16()
{
    std::array<uint8_t, 16> r;
    bluez_port::randomBytes(r.data(), r.size());
    return r;
}

Key128 passkeyBlock(uint32_t passkey)
{
    Key128 k{};
    for (int i = 0; i < 4; i++)
    {
        k[i] = static_cast<uint8_t>(passkey >> (8 * i));
    }
    return k;
}

std::string hex(const uint8_t *p, std::size_t n)
{
    std::string s;
    char b[4];
    for (std::size_t i = 0; i < n; i++)
    {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The pairing method and who enters a passkey, from the two sides' IO
// capabilities (2.3.5.1, the mapping of IO capabilities to methods).
// Index [responder][initiator].
struct MethodCell
{
    PairingMethod legacy;
    PairingMethod sc;
    uint8_t entry; // 0 none, 1 initiator displays, 2 responder displays, 3 both input
};
constexpr PairingMethod JW = PairingMethod::JustWorks;
constexpr PairingMethod PE = PairingMethod::PasskeyEntry;
constexpr PairingMethod NC = PairingMethod::NumericComparison;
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

// Numeric Comparison needs the user's yes before the checks go out.
bool numericDone(PairingMethod m, const std::optional<bool> &ok)
{
    return m != PairingMethod::NumericComparison || (ok && *ok);
}

} // namespace

Smp::Smp(Clock &clock, bool central, const Address &initiator, const Address &responder,
         const Identity &own, Callbacks callbacks)
    : clock_(clock), central_(central), ia_(initiator), ra_(responder), own_(own),
      cb_(std::move(callbacks))
{
}

Smp::~Smp()
{
    clock_.cancel(timer_);
}

void Smp::log(const std::string &line)
{
    if (cb_.log)
    {
        cb_.log("smp: " + line);
    }
}

void Smp::setAnswers(const SecuritySettings &settings, const PairingScript &script)
{
    settings_ = settings;
    script_ = script;
}

// ---- Sending, time-out, ending ----

void Smp::sendPdu(std::vector<uint8_t> pdu)
{
    if (phase_ == Phase::Closed)
    {
        return;
    }
    // The transaction timer restarts whenever a command is queued (3.4).
    armTimer();
    cb_.send(pdu);
}

void Smp::armTimer()
{
    clock_.cancel(timer_);
    timer_ = bluez_port::scheduleBound(clock_, clock_.now() + kSmpTimeout,
                                       [this]
                                       {
                                           timer_ = 0;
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
    phase_ = Phase::Idle;
    waitingPasskey_ = false;
    waitingNumeric_ = false;
    if (cb_.finished)
    {
        cb_.finished(r, bond);
    }
}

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
    setAnswers(settings, script);
    if (phase_ == Phase::Closed)
    {
        return;
    }
    const uint8_t auth = static_cast<uint8_t>(
        (settings_.bonding ? kAuthBonding : 0) | (settings_.mitm ? kAuthMitm : 0) |
        (settings_.secureConnections ? kAuthSc : 0) | (settings_.keypress ? kAuthKeypress : 0));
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
    if (settings_.pairingRequest)
    {
        std::memcpy(preq_.data() + 1, settings_.pairingRequest->data(), 6);
    }
    ourRand_ = random16();
    phase_ = Phase::Features;
    log("pairing request " + hex(preq_.data(), 7));
    sendPdu(std::vector<uint8_t>(preq_.begin(), preq_.end()));
}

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
    if (len < 1 || phase_ == Phase::Closed)
    {
        return;
    }
    const uint8_t op = pdu[0];
    const std::size_t need = pduLength(op);
    if (need == 0)
    {
        log("unknown command 0x" + hex(&op, 1));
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
    handle(op, pdu + 1, len - 1);
}

void Smp::handle(uint8_t op, const uint8_t *p, std::size_t n)
{
    (void)n;
    switch (op)
    {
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
            if (!central_)
            {
                cb_.send({kPairingFailed, smp_reason::kCommandNotSupported});
                return;
            }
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
    if (phase_ == Phase::Idle)
    {
        // Nothing is running: a stray command gets a failure and no state.
        cb_.send({kPairingFailed, smp_reason::kUnspecifiedReason});
        return;
    }
    switch (op)
    {
        case kPairingResponse:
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
            keyPdu(op, p);
            return;
    }
}

// ---- Pairing feature exchange (2.3) ----

void Smp::pairingRequest(const uint8_t *p)
{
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
        fail(p[3] < 7 ? smp_reason::kEncryptionKeySize : smp_reason::kInvalidParameters);
        return;
    }
    const uint8_t auth = static_cast<uint8_t>(
        (settings_.bonding ? kAuthBonding : 0) | (settings_.mitm ? kAuthMitm : 0) |
        (settings_.secureConnections ? kAuthSc : 0) | (settings_.keypress ? kAuthKeypress : 0));
    const uint8_t keys = kDistEnc | kDistId | kDistSign;
    const uint8_t initDist = settings_.bonding ? (settings_.initiatorKeys & keys) : 0;
    const uint8_t respDist = settings_.bonding ? (settings_.responderKeys & keys) : 0;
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
    negotiate();
}

void Smp::pairingResponse(const uint8_t *p)
{
    pres_[0] = kPairingResponse;
    std::memcpy(pres_.data() + 1, p, 6);
    log("pairing response " + hex(pres_.data(), 7));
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
    const uint8_t iAuth = preq_[3], rAuth = pres_[3];
    sc_ = (iAuth & kAuthSc) && (rAuth & kAuthSc);
    bonding_ = (iAuth & kAuthBonding) && (rAuth & kAuthBonding);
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
    if (mitm && iIo <= 4 && rIo <= 4)
    {
        const MethodCell &cell = kMethods[rIo][iIo];
        method_ = sc_ ? cell.sc : cell.legacy;
        if (method_ == PairingMethod::PasskeyEntry)
        {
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
    if (sc_)
    {
        initDist &= static_cast<uint8_t>(~(kDistEnc | kDistLink));
        respDist &= static_cast<uint8_t>(~(kDistEnc | kDistLink));
    }
    initDist &= static_cast<uint8_t>(~kDistLink);
    respDist &= static_cast<uint8_t>(~kDistLink);
    ourDist_ = central_ ? initDist : respDist;
    peerDist_ = central_ ? respDist : initDist;
    peerDistAgreed_ = peerDist_;
    log(std::string(sc_ ? "LE Secure Connections" : "legacy pairing") + ", " +
        (method_ == PairingMethod::JustWorks      ? "Just Works"
         : method_ == PairingMethod::PasskeyEntry ? "Passkey Entry"
                                                  : "Numeric Comparison"));
    if (sc_)
    {
        phase_ = Phase::ScPublicKey;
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
        return; // asked once both randoms are known
    }
    const bool weDisplay = (entry_ == Entry::InitiatorDisplays && central_) ||
                           (entry_ == Entry::ResponderDisplays && !central_);
    if (weDisplay)
    {
        uint32_t v = 0;
        if (script_.displayPasskey)
        {
            v = *script_.displayPasskey % 1000000u;
        }
        else
        {
            uint8_t b[4];
            bluez_port::randomBytes(b, 4);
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
    waitingPasskey_ = true;
    log("waiting for a passkey");
    if (cb_.requestPasskey)
    {
        cb_.requestPasskey();
    }
}

void Smp::passkeyEntered(uint32_t passkey)
{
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
    return passkey_.value_or(0);
}

void Smp::tkReady()
{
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

// ---- Legacy pairing: confirm and random (2.3.5.5) ----

void Smp::legacyMaybeSendConfirm()
{
    if (!tkKnown_ || ourConfirmSent_)
    {
        return;
    }
    // The initiator goes first; the responder answers the initiator's.
    if (!central_ && !peerConfirmSeen_)
    {
        return;
    }
    std::array<uint8_t, 16> c;
    if (!bt_crypto_c1(crypto(), tk_.data(), ourRand_.data(), pres_.data(), preq_.data(),
                      static_cast<uint8_t>(ia_.type), ia_.bytes.data(),
                      static_cast<uint8_t>(ra_.type), ra_.bytes.data(), c.data()))
    {
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    ourConfirmSent_ = true;
    sendValue(kPairingConfirm, c);
}

void Smp::confirm(const uint8_t *p)
{
    if (phase_ == Phase::Legacy)
    {
        if (peerConfirmSeen_ || (central_ && !ourConfirmSent_))
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        std::memcpy(peerConfirm_.data(), p, 16);
        peerConfirmSeen_ = true;
        if (central_)
        {
            ourRandSent_ = true;
            sendValue(kPairingRandom, ourRand_);
        }
        else
        {
            legacyMaybeSendConfirm();
        }
        return;
    }
    if (phase_ == Phase::ScAuth)
    {
        if (peerConfirmSeen_)
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        std::memcpy(peerConfirm_.data(), p, 16);
        peerConfirmSeen_ = true;
        if (method_ == PairingMethod::PasskeyEntry)
        {
            if (central_)
            {
                if (!ourConfirmSent_)
                {
                    fail(smp_reason::kUnspecifiedReason);
                    return;
                }
                ourRandSent_ = true;
                sendValue(kPairingRandom, na_);
            }
            else
            {
                scRoundSendConfirm();
            }
            return;
        }
        // Just Works and Numeric Comparison: only the responder confirms.
        if (!central_)
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        ourRandSent_ = true;
        sendValue(kPairingRandom, na_);
        return;
    }
    fail(smp_reason::kUnspecifiedReason);
}

void Smp::random(const uint8_t *p)
{
    if (phase_ == Phase::Legacy)
    {
        if (!peerConfirmSeen_ || (central_ && !ourRandSent_) || (!central_ && !ourConfirmSent_))
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        std::memcpy(peerRand_.data(), p, 16);
        std::array<uint8_t, 16> c;
        bt_crypto_c1(crypto(), tk_.data(), peerRand_.data(), pres_.data(), preq_.data(),
                     static_cast<uint8_t>(ia_.type), ia_.bytes.data(),
                     static_cast<uint8_t>(ra_.type), ra_.bytes.data(), c.data());
        if (c != peerConfirm_)
        {
            fail(smp_reason::kConfirmValueFailed);
            return;
        }
        // STK = s1(TK, Srand, Mrand).
        const auto &srand = central_ ? peerRand_ : ourRand_;
        const auto &mrand = central_ ? ourRand_ : peerRand_;
        bt_crypto_s1(crypto(), tk_.data(), srand.data(), mrand.data(), stk_.data());
        stk_ = masked(stk_);
        phase_ = Phase::Encrypting;
        if (central_)
        {
            LongTermKey k;
            k.ltk = stk_;
            cb_.startEncryption(k);
        }
        else
        {
            sendValue(kPairingRandom, ourRand_);
        }
        return;
    }
    if (phase_ != Phase::ScAuth)
    {
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    std::array<uint8_t, 16> peerN;
    std::memcpy(peerN.data(), p, 16);
    if (method_ == PairingMethod::PasskeyEntry)
    {
        const uint8_t z = static_cast<uint8_t>(0x80 | ((passkeyValue() >> round_) & 1));
        if (central_)
        {
            if (!ourRandSent_)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            // Cbi = f4(PKb, PKa, Nbi, z).
            if (scConfirm(false, peerN, z) != peerConfirm_)
            {
                fail(smp_reason::kConfirmValueFailed);
                return;
            }
            nb_ = peerN;
        }
        else
        {
            if (!ourConfirmSent_)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            // Cai = f4(PKa, PKb, Nai, z).
            if (scConfirm(false, peerN, z) != peerConfirm_)
            {
                fail(smp_reason::kConfirmValueFailed);
                return;
            }
            na_ = peerN;
            sendValue(kPairingRandom, nb_);
        }
        round_++;
        peerConfirmSeen_ = ourConfirmSent_ = ourRandSent_ = false;
        if (round_ < 20)
        {
            if (central_)
            {
                scRoundSendConfirm();
            }
            return;
        }
        scAfterRandoms();
        return;
    }
    // Just Works and Numeric Comparison.
    if (central_)
    {
        if (!ourRandSent_ || !peerConfirmSeen_)
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        nb_ = peerN;
        // Cb = f4(PKb, PKa, Nb, 0).
        if (scConfirm(false, nb_, 0) != peerConfirm_)
        {
            fail(smp_reason::kConfirmValueFailed);
            return;
        }
    }
    else
    {
        if (!ourConfirmSent_)
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        na_ = peerN;
        sendValue(kPairingRandom, nb_);
    }
    scAfterRandoms();
}

// ---- LE Secure Connections (2.3.5.6) ----

void Smp::publicKey(const uint8_t *p)
{
    if (phase_ != Phase::ScPublicKey)
    {
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    std::memcpy(peerPk_.data(), p, 64);
    // A key that is not on the curve, or ours reflected back, ends pairing.
    if (!ecc_valid_public_key(peerPk_.data()) ||
        std::memcmp(peerPk_.data(), ourPk_.data(), 32) == 0)
    {
        fail(smp_reason::kDhKeyCheckFailed);
        return;
    }
    if (!central_)
    {
        if (!ecc_make_key(ourPk_.data(), ourSk_.data()))
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        sendValue(kPairingPublicKey, ourPk_);
    }
    if (!ecdh_shared_secret(peerPk_.data(), ourSk_.data(), dhKey_.data()))
    {
        fail(smp_reason::kDhKeyCheckFailed);
        return;
    }
    scStartAuth();
}

void Smp::scStartAuth()
{
    phase_ = Phase::ScAuth;
    round_ = 0;
    peerConfirmSeen_ = ourConfirmSent_ = ourRandSent_ = false;
    if (method_ == PairingMethod::PasskeyEntry)
    {
        prepareUserInput(); // calls scRoundSendConfirm once the passkey is known
        return;
    }
    na_ = random16();
    nb_ = random16();
    if (!central_)
    {
        // Cb = f4(PKb, PKa, Nb, 0).
        ourConfirmSent_ = true;
        sendValue(kPairingConfirm, scConfirm(true, nb_, 0));
    }
}

// Passkey Entry, one round of twenty: the initiator commits first, the
// responder answers once it has the initiator's commitment.
void Smp::scRoundSendConfirm()
{
    if (!passkey_ || ourConfirmSent_ || phase_ != Phase::ScAuth)
    {
        return;
    }
    if (!central_ && !peerConfirmSeen_)
    {
        return;
    }
    auto &n = central_ ? na_ : nb_;
    n = random16();
    const uint8_t z = static_cast<uint8_t>(0x80 | ((passkeyValue() >> round_) & 1));
    ourConfirmSent_ = true;
    sendValue(kPairingConfirm, scConfirm(true, n, z));
}

void Smp::scAfterRandoms()
{
    phase_ = Phase::ScCheck;
    randomsDone_ = true;
    // (MacKey, LTK) = f5(DHKey, Na, Nb, A, B).
    auto a = addr7(ia_), b = addr7(ra_);
    bt_crypto_f5(crypto(), dhKey_.data(), na_.data(), nb_.data(), a.data(), b.data(),
                 macKey_.data(), ltk_.data());
    ltk_ = masked(ltk_);
    if (method_ == PairingMethod::NumericComparison)
    {
        uint32_t v = 0;
        // Va = Vb = g2(PKa, PKb, Na, Nb).
        const auto &pka = central_ ? ourPk_ : peerPk_;
        const auto &pkb = central_ ? peerPk_ : ourPk_;
        bt_crypto_g2(crypto(), const_cast<uint8_t *>(pka.data()), const_cast<uint8_t *>(pkb.data()),
                     na_.data(), nb_.data(), &v);
        log("compare number " + std::to_string(v));
        if (cb_.compareNumber)
        {
            cb_.compareNumber(v);
        }
        if (script_.confirmNumeric)
        {
            numericOk_ = *script_.confirmNumeric;
            log(std::string("numbers ") + (*numericOk_ ? "confirmed" : "rejected") + " (script)");
            if (!*numericOk_)
            {
                fail(smp_reason::kNumericComparisonFailed);
                return;
            }
        }
        else
        {
            waitingNumeric_ = true;
            return;
        }
    }
    scMaybeSendInitiatorCheck();
    scMaybeCheck();
}

void Smp::scMaybeSendInitiatorCheck()
{
    if (!central_ || ourCheckSent_ || phase_ != Phase::ScCheck || !numericDone(method_, numericOk_))
    {
        return;
    }
    ourCheckSent_ = true;
    sendValue(kPairingDhKeyCheck, checkValue(true));
}

void Smp::dhKeyCheck(const uint8_t *p)
{
    if (phase_ != Phase::ScCheck || peerCheckSeen_ || (central_ && !ourCheckSent_))
    {
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    std::memcpy(peerCheck_.data(), p, 16);
    peerCheckSeen_ = true;
    scMaybeCheck();
}

void Smp::scMaybeCheck()
{
    if (phase_ != Phase::ScCheck || !peerCheckSeen_ || !numericDone(method_, numericOk_))
    {
        return;
    }
    // Each side checks the other's value, the initiator's Ea first.
    if (checkValue(!central_) != peerCheck_)
    {
        fail(smp_reason::kDhKeyCheckFailed);
        return;
    }
    phase_ = Phase::Encrypting;
    if (central_)
    {
        LongTermKey k;
        k.ltk = ltk_;
        cb_.startEncryption(k);
        return;
    }
    sendValue(kPairingDhKeyCheck, checkValue(false));
}

// Ea = f6(MacKey, Na, Nb, rb, IOcapA, A, B), or
// Eb = f6(MacKey, Nb, Na, ra, IOcapB, B, A); r is the passkey with Passkey
// Entry, else zero.
std::array<uint8_t, 16> Smp::checkValue(bool initiators)
{
    Key128 r = method_ == PairingMethod::PasskeyEntry ? passkeyBlock(passkeyValue()) : Key128{};
    const auto &pdu = initiators ? preq_ : pres_;
    std::array<uint8_t, 3> io{pdu[1], pdu[2], pdu[3]};
    auto a = addr7(ia_), b = addr7(ra_);
    auto &n1 = initiators ? na_ : nb_;
    auto &n2 = initiators ? nb_ : na_;
    std::array<uint8_t, 16> e{};
    bt_crypto_f6(crypto(), macKey_.data(), n1.data(), n2.data(), r.data(), io.data(),
                 initiators ? a.data() : b.data(), initiators ? b.data() : a.data(), e.data());
    return e;
}

// Commitments f4(PKx, PKy, N, z): this side's (PKx its own key) or the
// peer's.
std::array<uint8_t, 16> Smp::scConfirm(bool ours, const std::array<uint8_t, 16> &n, uint8_t z)
{
    std::array<uint8_t, 16> c{};
    auto &x = ours ? ourPk_ : peerPk_;
    auto &y = ours ? peerPk_ : ourPk_;
    bt_crypto_f4(crypto(), x.data(), y.data(), const_cast<uint8_t *>(n.data()), z, c.data());
    return c;
}

void Smp::sendValue(uint8_t op, const uint8_t *value, std::size_t len)
{
    std::vector<uint8_t> pdu{op};
    pdu.insert(pdu.end(), value, value + len);
    sendPdu(pdu);
}

// ---- Encryption and key distribution (2.4) ----

std::optional<Key128> Smp::keyForRequest(uint16_t ediv, const std::array<uint8_t, 8> &rand) const
{
    if (central_ || phase_ != Phase::Encrypting || ediv != 0 || rand != std::array<uint8_t, 8>{})
    {
        return std::nullopt;
    }
    return sc_ ? ltk_ : stk_;
}

void Smp::onEncryption(uint8_t status, bool on)
{
    if (phase_ == Phase::Requested && status == 0 && on)
    {
        // The central answered the Security Request with the keys it had.
        clock_.cancel(timer_);
        timer_ = 0;
        phase_ = Phase::Idle;
        return;
    }
    if (phase_ != Phase::Encrypting)
    {
        return;
    }
    if (status != 0 || !on)
    {
        log("encryption failed, status 0x" + hex(&status, 1));
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    phase_ = Phase::Distributing;
    // The responder distributes first, then the initiator (3.6.1).
    distributeIfOurTurn();
    maybeComplete();
}

void Smp::distributeIfOurTurn()
{
    if (phase_ != Phase::Distributing || ourDist_ == 0)
    {
        return;
    }
    if (central_ && peerDist_ != 0)
    {
        return;
    }
    sendOurKeys();
}

void Smp::sendOurKeys()
{
    if (ourDist_ & kDistEnc)
    {
        LongTermKey k;
        k.ltk = masked(random16());
        bluez_port::randomBytes(k.rand.data(), k.rand.size());
        uint8_t e[2];
        bluez_port::randomBytes(e, 2);
        k.ediv = static_cast<uint16_t>(e[0] | (e[1] << 8));
        ownLtk_ = k;
        std::vector<uint8_t> info{kEncryptionInformation};
        info.insert(info.end(), k.ltk.begin(), k.ltk.end());
        sendPdu(info);
        std::vector<uint8_t> ident{kCentralIdentification, static_cast<uint8_t>(k.ediv),
                                   static_cast<uint8_t>(k.ediv >> 8)};
        ident.insert(ident.end(), k.rand.begin(), k.rand.end());
        sendPdu(ident);
    }
    if (ourDist_ & kDistId)
    {
        std::vector<uint8_t> info{kIdentityInformation};
        info.insert(info.end(), own_.irk.begin(), own_.irk.end());
        sendPdu(info);
        std::vector<uint8_t> addr{kIdentityAddressInformation,
                                  static_cast<uint8_t>(own_.address.type)};
        addr.insert(addr.end(), own_.address.bytes.begin(), own_.address.bytes.end());
        sendPdu(addr);
    }
    if (ourDist_ & kDistSign)
    {
        const auto csrk = random16();
        ownCsrk_ = csrk;
        std::vector<uint8_t> info{kSigningInformation};
        info.insert(info.end(), csrk.begin(), csrk.end());
        sendPdu(info);
    }
    ourDist_ = 0;
}

void Smp::keyPdu(uint8_t op, const uint8_t *p)
{
    if (phase_ != Phase::Distributing)
    {
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    // Keys arrive in a fixed order (3.6.1); one that was not agreed, or out
    // of turn, ends the pairing.
    const bool agreed = (op == kEncryptionInformation || op == kCentralIdentification)
                            ? (peerDist_ & kDistEnc) != 0
                        : (op == kIdentityInformation || op == kIdentityAddressInformation)
                            ? (peerDist_ & kDistId) != 0
                        : op == kSigningInformation ? (peerDist_ & kDistSign) != 0
                                                    : false;
    if (!agreed)
    {
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    switch (op)
    {
        case kEncryptionInformation:
            if (pendingCentralIdent_)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            std::memcpy(pendingPeerLtk_.data(), p, 16);
            pendingCentralIdent_ = true;
            return;
        case kCentralIdentification:
        {
            if (!pendingCentralIdent_)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            LongTermKey k;
            k.ltk = pendingPeerLtk_;
            k.ediv = static_cast<uint16_t>(p[0] | (p[1] << 8));
            std::memcpy(k.rand.data(), p + 2, 8);
            peerLtk_ = k;
            pendingCentralIdent_ = false;
            peerDist_ &= static_cast<uint8_t>(~kDistEnc);
            break;
        }
        case kIdentityInformation:
            if (peerIrk_)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            peerIrk_ = Key128{};
            std::memcpy(peerIrk_->data(), p, 16);
            return;
        case kIdentityAddressInformation:
        {
            if (!peerIrk_)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            if (p[0] > 1)
            {
                fail(smp_reason::kInvalidParameters);
                return;
            }
            Address a;
            a.type = static_cast<Address::Type>(p[0]);
            std::memcpy(a.bytes.data(), p + 1, 6);
            peerIdentity_ = a;
            peerDist_ &= static_cast<uint8_t>(~kDistId);
            break;
        }
        default: // kSigningInformation
            peerCsrk_ = Key128{};
            std::memcpy(peerCsrk_->data(), p, 16);
            peerDist_ &= static_cast<uint8_t>(~kDistSign);
            break;
    }
    distributeIfOurTurn();
    maybeComplete();
}

void Smp::maybeComplete()
{
    if (phase_ != Phase::Distributing || ourDist_ != 0 || peerDist_ != 0)
    {
        return;
    }
    log("pairing complete");
    PairingResult r;
    r.status = PairingResult::Status::Success;
    end(r);
}

// ---- Helpers ----

Key128 Smp::masked(Key128 key) const
{
    for (std::size_t i = keySize_; i < key.size(); i++)
    {
        key[i] = 0;
    }
    return key;
}

std::array<uint8_t, 7> Smp::addr7(const Address &a) const
{
    std::array<uint8_t, 7> r;
    std::memcpy(r.data(), a.bytes.data(), 6);
    r[6] = static_cast<uint8_t>(a.type);
    return r;
}

} // namespace sim::peers::phone

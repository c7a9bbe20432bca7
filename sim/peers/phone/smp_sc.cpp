// The phone's Security Manager: LE Secure Connections, public keys, the
// authentication stages and the DHKey checks (smp.hpp).
#include "smp.hpp"

#include <cstring>

#include "smp_detail.hpp"

extern "C"
{
#include "src/shared/ecc.h"
}

namespace sim::peers::phone
{

using namespace smp_detail;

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

} // namespace sim::peers::phone

// The phone's Security Manager: LE legacy pairing, confirm and random (smp.hpp).
#include "smp.hpp"

#include <cstring>

#include "smp_detail.hpp"

namespace sim::peers::phone
{

using namespace smp_detail;

// ---- Legacy pairing: confirm and random (2.3.5.5) ----

void Smp::legacyMaybeSendConfirm()
{
    // A confirm needs the TK from user input, and each pairing sends only one.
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
    // c1 covers the TK, our random, both saved 7-octet pairing PDUs and both air addresses with
    // their types; if the crypto call fails, the pairing ends.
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
        // The responder takes the first confirm it gets; the central takes one only after sending
        // its own.
        if (peerConfirmSeen_ || (central_ && !ourConfirmSent_))
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        std::memcpy(peerConfirm_.data(), p, 16);
        peerConfirmSeen_ = true;
        // The central answers the peer's confirm with its random; the responder sends its own
        // confirm now, which still waits if the TK is not yet known.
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
        // Each Secure Connections stage, or each passkey round, accepts one peer confirm; random()
        // clears the flag between rounds.
        if (peerConfirmSeen_)
        {
            fail(smp_reason::kUnspecifiedReason);
            return;
        }
        std::memcpy(peerConfirm_.data(), p, 16);
        peerConfirmSeen_ = true;
        // With a passkey, both sides confirm every round: the central must have confirmed first
        // and then reveals Nai, and the responder answers with its own confirm.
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
        // The central must have sent its random, and the responder its confirm, before the peer's
        // random is accepted.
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
        // The peer's confirm is recomputed from its random; a mismatch ends the pairing with
        // Confirm Value Failed.
        if (c != peerConfirm_)
        {
            fail(smp_reason::kConfirmValueFailed);
            return;
        }
        // STK = s1(TK, Srand, Mrand).
        const auto &srand = central_ ? peerRand_ : ourRand_;
        const auto &mrand = central_ ? ourRand_ : peerRand_;
        bt_crypto_s1(crypto(), tk_.data(), srand.data(), mrand.data(), stk_.data());
        // The STK is cut to the negotiated key size before it is used.
        stk_ = masked(stk_);
        phase_ = Phase::Encrypting;
        // The central encrypts with the STK, while the responder reveals its random only after it
        // has checked the central's.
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
        // z is 0x80 plus bit round_ of the passkey. For passkey 5 (binary 101), round 0 gives
        // 0x81, round 1 gives 0x80 and round 2 gives 0x81.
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
            // The responder keeps Nai and reveals Nbi only once Cai checks out.
            na_ = peerN;
            sendValue(kPairingRandom, nb_);
        }
        // There is one round per passkey bit, 20 in all; the flags reset for each round, and only
        // the central opens the next round with a confirm.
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
        // After the twentieth round both nonces are the last round's, and stage 2 begins.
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
        // The central keeps Nb and checks it against the responder's earlier Cb.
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
        // The responder cannot check Na, since the initiator sends no confirm here; it answers
        // with Nb.
        na_ = peerN;
        sendValue(kPairingRandom, nb_);
    }
    scAfterRandoms();
}

} // namespace sim::peers::phone

// The phone's Security Manager: encryption and key distribution (smp.hpp).
#include "smp.hpp"

#include <cstring>

#include "smp_detail.hpp"

namespace sim::peers::phone
{

using namespace smp_detail;

// ---- Encryption and key distribution (2.4) ----

std::optional<Key128> Smp::keyForRequest(uint16_t ediv, const std::array<uint8_t, 8> &rand) const
{
    // Only a peripheral that is pairing and waiting for encryption answers from here, and only for
    // EDIV 0 with the Rand shown; any other EDIV, Rand, role or phase returns nothing, so the
    // request is not met from this object.
    if (central_ || phase_ != Phase::Encrypting || ediv != 0 || rand != std::array<uint8_t, 8>{})
    {
        return std::nullopt;
    }
    // Secure Connections encrypts with the LTK it derived, legacy pairing with the STK, which is
    // already masked to the negotiated key size.
    return sc_ ? ltk_ : stk_;
}

void Smp::onEncryption(uint8_t status, bool on)
{
    // A peripheral that sent a Security Request sees the link encrypted without any pairing, so it
    // stops the SMP timer and goes idle with no keys exchanged.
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
    // While Encrypting, a failed status or encryption turning off ends the pairing with
    // Unspecified Reason.
    if (status != 0 || !on)
    {
        log("encryption failed, status 0x" + hex(&status, 1));
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    // If neither side has keys left to send, maybeComplete below finishes the pairing at once.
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
    // The central holds its keys until every key the peripheral agreed to send has arrived; keyPdu
    // clears peerDist_ bit by bit.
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
        // The LTK is masked to the negotiated key size, and EDIV and Rand are random so that the
        // peer can name this LTK later.
        k.ltk = masked(random16());
        bluez_port::randomBytes(k.rand.data(), k.rand.size());
        uint8_t e[2];
        bluez_port::randomBytes(e, 2);
        // EDIV goes on the air little-endian, low octet first.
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
    // A zero ourDist_ marks our keys as sent; distributeIfOurTurn and maybeComplete both test it.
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
    // Only bits still set in peerDist_ count as agreed, so a second Central Identification, after
    // the encryption bit has been cleared, fails here.
    if (!agreed)
    {
        fail(smp_reason::kUnspecifiedReason);
        return;
    }
    switch (op)
    {
        case kEncryptionInformation:
            // Encryption Information must be followed by Central Identification before another one
            // arrives; pendingCentralIdent_ pairs the two.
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
            // The encryption bit clears only once both halves of the peer's LTK are in.
            peerDist_ &= static_cast<uint8_t>(~kDistEnc);
            break;
        }
        case kIdentityInformation:
            // A second Identity Information ends the pairing.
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
            // The identity address is accepted only after the IRK it belongs with.
            if (!peerIrk_)
            {
                fail(smp_reason::kUnspecifiedReason);
                return;
            }
            // Only address types 0 and 1 are accepted; anything larger is Invalid Parameters.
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
        // Only Signing Information reaches this case, because the agreed check above fails every
        // other opcode.
        default: // kSigningInformation
            peerCsrk_ = Key128{};
            std::memcpy(peerCsrk_->data(), p, 16);
            peerDist_ &= static_cast<uint8_t>(~kDistSign);
            break;
    }
    // A finished key may let the central send its own. Example: the peripheral sends Enc and Id;
    // after Central Identification peerDist_ is 0x02 and the central still waits, and after
    // Identity Address Information it is 0, so the central sends.
    distributeIfOurTurn();
    maybeComplete();
}

void Smp::maybeComplete()
{
    // Pairing succeeds once nothing is left to send and nothing is left to receive.
    if (phase_ != Phase::Distributing || ourDist_ != 0 || peerDist_ != 0)
    {
        return;
    }
    log("pairing complete");
    PairingResult r;
    r.status = PairingResult::Status::Success;
    end(r);
}

} // namespace sim::peers::phone

// The phone's Security Manager on one link: LE legacy pairing and LE Secure
// Connections in both roles, with Just Works, Passkey Entry and Numeric
// Comparison, key distribution, and the answers a script gives. Written from
// the Core specification (Vol 3, Part H); it shares no code with the
// firmware's host stack. The cryptographic functions are the phone's
// stand-ins behind BlueZ's crypto and ecc interfaces.
//
// Design: one object per link, created when the link opens. It only speaks
// SMP PDUs (send), asks the phone to encrypt (startEncryption, as central)
// and hears back about encryption changes and key requests; the phone owns
// the bonds. Questions for the user (passkey shown, passkey to enter,
// number to compare) go to the phone, whose script or scenario answers
// through passkeyEntered / numericAnswered. Every failure ends the pairing
// with the reason the specification names, sent in Pairing Failed unless the
// peer sent it; SMP's 30 s time-out ends it too, and then the link carries
// no more SMP. Nothing is stored until the keys of both sides are through.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/peers/phone/types.hpp"

namespace sim::peers::phone
{

class Smp
{
  public:
    struct Callbacks
    {
        std::function<void(const std::vector<uint8_t> &pdu)> send;
        // Central: encrypt the link with this key.
        std::function<void(const LongTermKey &key)> startEncryption;
        // Pairing ended; `bond` holds the keys when both sides bond.
        std::function<void(const PairingResult &result, const std::optional<Bond> &bond)> finished;
        std::function<void(uint32_t passkey)> displayPasskey;
        std::function<void()> requestPasskey;
        std::function<void(uint32_t number)> compareNumber;
        // Central: the peripheral asks for security (its AuthReq octet).
        std::function<void(uint8_t authReq)> securityRequested;
        std::function<void(const std::string &line)> log;
    };
    struct Identity
    {
        Address address; // the identity address distributed
        Key128 irk{};
    };

    // `initiator`/`responder` are the addresses on the air of the central and
    // the peripheral of this link.
    Smp(Clock &clock, bool central, const Address &initiator, const Address &responder,
        const Identity &own, Callbacks callbacks);
    ~Smp();
    Smp(const Smp &) = delete;
    Smp &operator=(const Smp &) = delete;

    // Central: sends a Pairing Request. Peripheral: sends a Security Request.
    void start(const SecuritySettings &settings, const PairingScript &script);
    // Central: answers a Security Request with Pairing Failed (the script refuses).
    void refuseSecurityRequest(uint8_t reason);
    // The script and settings used when the peer starts pairing.
    void setAnswers(const SecuritySettings &settings, const PairingScript &script);

    void onPdu(const uint8_t *pdu, std::size_t len);
    // The link's encryption changed (also for a key refresh).
    void onEncryption(uint8_t status, bool on);
    // Peripheral: the key for the controller's request, while pairing.
    std::optional<Key128> keyForRequest(uint16_t ediv, const std::array<uint8_t, 8> &rand) const;
    void onDisconnected(uint8_t reason);

    void passkeyEntered(uint32_t passkey);
    void numericAnswered(bool same);

    bool active() const { return phase_ != Phase::Idle; }
    bool waitingForPasskey() const { return waitingPasskey_; }

  private:
    enum class Phase
    {
        Idle,
        Requested,    // peripheral: Security Request sent
        Features,     // central: Pairing Request sent
        Legacy,       // confirm and random exchange
        ScPublicKey,  // public keys
        ScAuth,       // stage 1: confirm, random (rounds for passkey)
        ScCheck,      // stage 2: DHKey checks
        Encrypting,   // waiting for the encryption change
        Distributing, // key distribution
        Closed,       // SMP timed out: no more on this link
    };
    enum class Entry
    {
        None,
        InitiatorDisplays, // responder inputs
        ResponderDisplays, // initiator inputs
        BothInput,
    };

    void handle(uint8_t op, const uint8_t *p, std::size_t n);
    void pairingRequest(const uint8_t *p);
    void pairingResponse(const uint8_t *p);
    void negotiate();
    void confirm(const uint8_t *p);
    void random(const uint8_t *p);
    void publicKey(const uint8_t *p);
    void dhKeyCheck(const uint8_t *p);
    void keyPdu(uint8_t op, const uint8_t *p);

    void prepareUserInput();
    void tkReady();
    void legacyMaybeSendConfirm();
    void scStartAuth();
    void scRoundSendConfirm();
    void scAfterRandoms();
    void scMaybeCheck();
    void scMaybeSendInitiatorCheck();
    void distributeIfOurTurn();
    void sendOurKeys();
    void maybeComplete();

    void sendPdu(std::vector<uint8_t> pdu);
    void sendValue(uint8_t op, const uint8_t *value, std::size_t len);
    template <std::size_t N> void sendValue(uint8_t op, const std::array<uint8_t, N> &value)
    {
        sendValue(op, value.data(), N);
    }
    std::array<uint8_t, 16> checkValue(bool initiators);
    std::array<uint8_t, 16> scConfirm(bool ours, const std::array<uint8_t, 16> &n, uint8_t z);
    void fail(uint8_t reason);
    void end(PairingResult result);
    void armTimer();
    void log(const std::string &line);
    Key128 masked(Key128 key) const;
    std::array<uint8_t, 7> addr7(const Address &a) const;
    uint32_t passkeyValue() const;

    Clock &clock_;
    bool central_;
    Address ia_, ra_;
    Identity own_;
    Callbacks cb_;
    SecuritySettings settings_;
    PairingScript script_;

    Phase phase_ = Phase::Idle;
    EventId timer_ = 0;
    std::array<uint8_t, 7> preq_{}, pres_{};
    bool sc_ = false;
    PairingMethod method_ = PairingMethod::JustWorks;
    Entry entry_ = Entry::None;
    uint8_t keySize_ = 16;
    bool bonding_ = false;
    uint8_t ourDist_ = 0, peerDist_ = 0; // still to send / still to receive
    uint8_t peerDistAgreed_ = 0;

    // User input.
    std::optional<uint32_t> passkey_;
    bool waitingPasskey_ = false;
    std::optional<bool> numericOk_;
    bool waitingNumeric_ = false;

    // Legacy.
    Key128 tk_{};
    bool tkKnown_ = false;
    std::array<uint8_t, 16> ourRand_{}, peerRand_{}, peerConfirm_{};
    bool peerConfirmSeen_ = false, ourConfirmSent_ = false, ourRandSent_ = false;
    Key128 stk_{};

    // Secure Connections.
    std::array<uint8_t, 64> ourPk_{}, peerPk_{};
    std::array<uint8_t, 32> ourSk_{}, dhKey_{};
    std::array<uint8_t, 16> na_{}, nb_{};
    unsigned round_ = 0;
    std::array<uint8_t, 16> peerCheck_{};
    bool peerCheckSeen_ = false, ourCheckSent_ = false, randomsDone_ = false;
    Key128 macKey_{}, ltk_{};

    // Keys.
    std::optional<LongTermKey> ownLtk_, peerLtk_;
    std::optional<Key128> peerIrk_, peerCsrk_, ownCsrk_;
    std::optional<Address> peerIdentity_;
    bool pendingCentralIdent_ = false;
    Key128 pendingPeerLtk_{};
};

} // namespace sim::peers::phone

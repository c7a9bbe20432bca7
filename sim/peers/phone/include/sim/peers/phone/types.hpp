// Value types of the phone peer's scenario interface: addresses, keys, UUIDs,
// security settings and the records a scenario reads back.
//
// Byte order: addresses and keys are kept least significant byte first, as
// HCI and SMP carry them; text forms are written most significant byte
// first, as people write them ("C0:11:22:33:44:55").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/hci.hpp"

namespace sim::peers::phone
{

using controller::BdAddr;
using Key128 = std::array<uint8_t, 16>; // least significant byte first

// A device address as used on the air.
struct Address
{
    enum class Type : uint8_t
    {
        Public = 0,
        Random = 1,
    };
    Type type = Type::Public;
    BdAddr bytes{}; // least significant byte first

    // From text such as "C0:11:22:33:44:55" (most significant byte first);
    // nullopt when malformed.
    static std::optional<Address> parse(const std::string &text, Type type);
    static Address publicAddress(const std::string &text);
    static Address randomAddress(const std::string &text);

    std::string toString() const; // "C0:11:22:33:44:55 (random)"
    bool isRandom() const { return type == Type::Random; }
    // Random addresses by their two top bits.
    bool isStaticRandom() const { return isRandom() && (bytes[5] & 0xC0) == 0xC0; }
    bool isResolvablePrivate() const { return isRandom() && (bytes[5] & 0xC0) == 0x40; }
    bool operator==(const Address &o) const { return type == o.type && bytes == o.bytes; }
    bool operator!=(const Address &o) const { return !(*this == o); }
};

// A resolvable private address made from `irk` with the 22 random bits of
// `prand` (the two top bits are set to 0b01): prand || ah(irk, prand).
Address makeResolvablePrivateAddress(const Key128 &irk, uint32_t prand);
// True when `rpa` is a resolvable private address made from `irk`.
bool resolvesWith(const Key128 &irk, const Address &rpa);

// A 16-bit or 128-bit UUID.
class Uuid
{
  public:
    Uuid() = default;
    // A 16-bit UUID of the Bluetooth base (0x180D is Heart Rate).
    static Uuid of16(uint16_t value);
    // From "0000180d-0000-1000-8000-00805f9b34fb" or "180D"; an empty UUID
    // when malformed.
    static Uuid parse(const std::string &text);
    // From 16 bytes least significant byte first (as ATT carries them).
    static Uuid fromLe(const std::array<uint8_t, 16> &le);

    bool empty() const { return size_ == 0; }
    bool is16() const { return size_ == 16; }
    uint16_t value16() const { return v16_; }
    // The 128-bit form, least significant byte first.
    std::array<uint8_t, 16> le128() const;
    std::string toString() const;
    // Equal as 128-bit UUIDs (0x180D equals its 128-bit form).
    bool operator==(const Uuid &o) const { return le128() == o.le128(); }
    bool operator!=(const Uuid &o) const { return !(*this == o); }

  private:
    uint8_t size_ = 0; // 0, 16 or 128
    uint16_t v16_ = 0;
    std::array<uint8_t, 16> le_{};
};

// IO capabilities as SMP carries them.
enum class IoCapability : uint8_t
{
    DisplayOnly = 0x00,
    DisplayYesNo = 0x01,
    KeyboardOnly = 0x02,
    NoInputNoOutput = 0x03,
    KeyboardDisplay = 0x04,
};

// What the phone says about itself when pairing.
struct SecuritySettings
{
    IoCapability io = IoCapability::NoInputNoOutput;
    bool bonding = true;           // keep and exchange keys
    bool mitm = false;             // ask for protection against a man in the middle
    bool secureConnections = true; // offer LE Secure Connections
    bool keypress = false;         // keypress notifications (flag only)
    uint8_t maxKeySize = 16;       // 7..16
    // The keys each side distributes when bonding, as the Pairing Request
    // asks (central) or as far as the request allows (peripheral): bits of
    // the SMP key distribution, 1 LTK, 2 IRK and identity address, 4 CSRK.
    uint8_t initiatorKeys = 0x07;
    uint8_t responderKeys = 0x07;
    // The Pairing Request exactly as this phone sends it as central, its
    // six parameter bytes (I/O capability, OOB flag, AuthReq, maximum key
    // size, initiator and responder key distribution), in place of what
    // the fields above make of it: real hosts send bits those fields cannot
    // express, such as the link-key bit 0x08 that desktop hosts set in both
    // key distributions, or reserved AuthReq bits. The phone then pairs by
    // what the request says (its own MITM demand still comes from `mitm`).
    std::optional<std::array<uint8_t, 6>> pairingRequest;
    // The same for the Pairing Response as peripheral, sent as given.
    std::optional<std::array<uint8_t, 6>> pairingResponse;
};

// The scenarios' shorthand: these three, the rest at their defaults.
inline SecuritySettings securitySettings(IoCapability io, bool mitm, bool secureConnections)
{
    SecuritySettings s;
    s.io = io;
    s.mitm = mitm;
    s.secureConnections = secureConnections;
    return s;
}

// How a scripted phone answers the questions pairing asks. Where an answer
// is left empty the phone waits for the scenario's call (enterPasskey,
// confirmNumeric) and reports the question in its state.
struct PairingScript
{
    // Refuse pairing: a Pairing Request or a Security Request from the peer
    // is answered with Pairing Failed, reason Pairing Not Supported.
    bool refuse = false;
    // The passkey this phone types when it is the side that enters one.
    std::optional<uint32_t> passkey;
    // The passkey this phone shows when it is the side that displays one
    // (random otherwise).
    std::optional<uint32_t> displayPasskey;
    // The answer to "do both devices show the same number?".
    std::optional<bool> confirmNumeric;
};

enum class PairingMethod : uint8_t
{
    JustWorks,
    PasskeyEntry,
    NumericComparison,
};

// SMP failure reasons (Pairing Failed PDU).
namespace smp_reason
{
constexpr uint8_t kPasskeyEntryFailed = 0x01;
constexpr uint8_t kOobNotAvailable = 0x02;
constexpr uint8_t kAuthenticationRequirements = 0x03;
constexpr uint8_t kConfirmValueFailed = 0x04;
constexpr uint8_t kPairingNotSupported = 0x05;
constexpr uint8_t kEncryptionKeySize = 0x06;
constexpr uint8_t kCommandNotSupported = 0x07;
constexpr uint8_t kUnspecifiedReason = 0x08;
constexpr uint8_t kRepeatedAttempts = 0x09;
constexpr uint8_t kInvalidParameters = 0x0A;
constexpr uint8_t kDhKeyCheckFailed = 0x0B;
constexpr uint8_t kNumericComparisonFailed = 0x0C;
} // namespace smp_reason

// How a pairing ended.
struct PairingResult
{
    enum class Status : uint8_t
    {
        Success,
        Failed,   // a Pairing Failed PDU, sent or received: see reason
        Timeout,  // SMP's 30 s transaction time-out
        LinkLost, // the link went down first: see hciReason
    };
    Status status = Status::Failed;
    uint8_t reason = 0;          // SMP reason (Failed)
    bool reasonFromPeer = false; // the peer sent the Pairing Failed
    uint8_t hciReason = 0;       // disconnection reason (LinkLost)
    Time at = 0;
    bool secureConnections = false;
    PairingMethod method = PairingMethod::JustWorks;
    bool authenticated = false; // MITM protected (passkey or comparison)
    bool bonded = false;        // keys were stored
    uint8_t keySize = 0;

    bool ok() const { return status == Status::Success; }
};
std::string toString(const PairingResult &r);

// A long-term key with the identifiers that find it.
struct LongTermKey
{
    Key128 ltk{};
    uint16_t ediv = 0;
    std::array<uint8_t, 8> rand{};
};

// What a phone keeps about a bonded peer.
struct Bond
{
    Address peerAddress;  // as seen when pairing
    Address peerIdentity; // the identity address it distributed, else peerAddress
    std::optional<Key128> peerIrk;
    std::optional<Key128> peerCsrk;
    // The signing key this phone distributed: the peer checks its signed
    // writes with it.
    std::optional<Key128> ownCsrk;
    bool secureConnections = false;
    bool authenticated = false;
    uint8_t keySize = 16;
    // The key that encrypts links to this peer. With LE Secure Connections
    // both sides derive it; with legacy pairing the central uses the key the
    // peripheral distributed (peerLtk) and the peripheral the one it
    // distributed itself (ownLtk).
    std::optional<LongTermKey> peerLtk;
    std::optional<LongTermKey> ownLtk;
};

// One advertising report seen while scanning.
struct AdvReport
{
    Time time = 0;
    uint8_t eventType = 0; // 0 ADV_IND .. 4 SCAN_RSP, as HCI reports it
    Address address;
    int8_t rssi = 0;
    std::vector<uint8_t> data;
};

// A notification or indication received by the phone's GATT client.
struct ReceivedValue
{
    Time time = 0;
    uint16_t handle = 0;
    bool indication = false;
    std::vector<uint8_t> value;
};

// A write received by the phone's GATT server.
struct ReceivedWrite
{
    Time time = 0;
    uint16_t handle = 0;
    uint16_t offset = 0;
    bool command = false; // Write Command (no response)
    std::vector<uint8_t> value;
    uint8_t answer = 0; // ATT error sent back, 0 when accepted
};

// A PDU received on a fixed L2CAP channel (ATT 0x0004, LE signalling
// 0x0005, SMP 0x0006), raw.
struct FixedChannelPdu
{
    Time time = 0;
    uint16_t cid = 0;
    std::vector<uint8_t> pdu;
};

} // namespace sim::peers::phone

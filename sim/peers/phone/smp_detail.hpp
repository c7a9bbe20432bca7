// What the phone's Security Manager's parts share (smp.cpp: starting,
// receiving, the feature exchange and user input; smp_legacy.cpp: LE legacy
// pairing; smp_sc.cpp: LE Secure Connections; smp_keys.cpp: encryption and
// key distribution): the PDU codes, the key distribution bits and the
// cryptographic stand-ins. Private to the phone. Section numbers are of the
// Core specification, Vol 3, Part H.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "bluez_port/bluez_port.hpp"
#include "sim/peers/phone/types.hpp"

extern "C"
{
#include "src/shared/crypto.h"
}

namespace sim::peers::phone::smp_detail
{

// SMP command codes (3.3).
inline constexpr uint8_t kPairingRequest = 0x01;
inline constexpr uint8_t kPairingResponse = 0x02;
inline constexpr uint8_t kPairingConfirm = 0x03;
inline constexpr uint8_t kPairingRandom = 0x04;
inline constexpr uint8_t kPairingFailed = 0x05;
inline constexpr uint8_t kEncryptionInformation = 0x06;
inline constexpr uint8_t kCentralIdentification = 0x07;
inline constexpr uint8_t kIdentityInformation = 0x08;
inline constexpr uint8_t kIdentityAddressInformation = 0x09;
inline constexpr uint8_t kSigningInformation = 0x0A;
inline constexpr uint8_t kSecurityRequest = 0x0B;
inline constexpr uint8_t kPairingPublicKey = 0x0C;
inline constexpr uint8_t kPairingDhKeyCheck = 0x0D;
inline constexpr uint8_t kKeypressNotification = 0x0E;

// Key distribution bits (3.6.1).
inline constexpr uint8_t kDistEnc = 0x01;
inline constexpr uint8_t kDistId = 0x02;
inline constexpr uint8_t kDistSign = 0x04;
inline constexpr uint8_t kDistLink = 0x08;

// BlueZ's crypto object, one for the process.
struct Crypto
{
    bt_crypto *c = bt_crypto_new();
    ~Crypto() { bt_crypto_unref(c); }
};
inline bt_crypto *crypto()
{
    static Crypto instance;
    return instance.c;
}

inline std::array<uint8_t, 16> random16()
{
    std::array<uint8_t, 16> r;
    bluez_port::randomBytes(r.data(), r.size());
    return r;
}

inline Key128 passkeyBlock(uint32_t passkey)
{
    Key128 k{};
    for (int i = 0; i < 4; i++)
    {
        k[i] = static_cast<uint8_t>(passkey >> (8 * i));
    }
    return k;
}

inline std::string hex(const uint8_t *p, std::size_t n)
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

// Numeric Comparison needs the user's yes before the checks go out.
inline bool numericDone(PairingMethod m, const std::optional<bool> &ok)
{
    return m != PairingMethod::NumericComparison || (ok && *ok);
}

} // namespace sim::peers::phone::smp_detail

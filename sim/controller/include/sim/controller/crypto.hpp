// The controller's cryptography on OpenSSL's libcrypto: AES-128, the
// random-address hash, P-256 keys and Diffie-Hellman, and the link layer's
// AES-CCM. Written apart from the firmware's own security code, so that a
// shared mistake cannot hide.
//
// Byte order: arrays named *Msb hold numbers most significant byte first (as
// written in Bluetooth's published sample data); HCI carries them least
// significant byte first and the callers reverse them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim::controller::crypto
{

using Block = std::array<uint8_t, 16>;
using Key256 = std::array<uint8_t, 32>;

// AES-128 of one block, key and data most significant byte first.
Block aes128(const Block &keyMsb, const Block &plainMsb);

// Random address hash ah(irk, prand): the 24-bit hash, irk most significant
// byte first, prand as the 24-bit number.
uint32_t ah(const Block &irkMsb, uint32_t prand);

// A P-256 key pair; the private key is taken from `seedMsb` (reduced into the
// valid range by the caller's retries: nullopt when the seed is not a valid
// private key).
struct P256KeyPair
{
    Key256 privMsb;
    Key256 xMsb;
    Key256 yMsb;
};
std::optional<P256KeyPair> p256FromPrivate(const Key256 &privMsb);

// True when (x, y) is a point on P-256.
bool p256ValidPublic(const Key256 &xMsb, const Key256 &yMsb);

// The x coordinate of priv * (x, y); nullopt when (x, y) is not on the curve.
std::optional<Key256> p256DhKey(const Key256 &privMsb, const Key256 &xMsb, const Key256 &yMsb);

// The link layer's AES-CCM (4-byte MIC, 13-byte nonce, one byte of
// additional data). Encrypt returns payload + MIC; decrypt returns the
// payload, or nullopt when the MIC does not match.
std::vector<uint8_t> ccmEncrypt(const Block &keyMsb, const std::array<uint8_t, 13> &nonce,
                                uint8_t aad, const std::vector<uint8_t> &payload);
std::optional<std::vector<uint8_t>> ccmDecrypt(const Block &keyMsb,
                                               const std::array<uint8_t, 13> &nonce, uint8_t aad,
                                               const std::vector<uint8_t> &payloadWithMic);

template <std::size_t N> std::array<uint8_t, N> reversed(const std::array<uint8_t, N> &a)
{
    std::array<uint8_t, N> r;
    for (std::size_t i = 0; i < N; i++)
        r[i] = a[N - 1 - i];
    return r;
}

} // namespace sim::controller::crypto

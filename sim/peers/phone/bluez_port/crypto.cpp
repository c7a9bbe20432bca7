// The phone's crypto: BlueZ's interface src/shared/crypto.h implemented on
// OpenSSL (the package's own version uses kernel crypto sockets, which are
// not available here).
//
// The interface's byte order: every key, block and value is least
// significant byte first, as carried in SMP and ATT PDUs. The functions
// follow the Core specification's definitions (Vol 3, Part H, 2.2: e, ah,
// c1, s1, f4, f5, f6, g2, h6; Vol 3, Part C, 10.4.1: data signing with its
// counter; Vol 3, Part G, 7.3: the database hash), where the numbers are
// written most significant byte first, so each function reverses its
// inputs, runs AES-128 or AES-CMAC and reverses the result.
//
// Random bytes come from one generator seeded by the phone (seedRandom), so
// that runs repeat: a simulated phone does not need unpredictable numbers.
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <vector>

#include "bluez_port.hpp"
#include "sim/controller/crypto.hpp"

extern "C"
{
#include "src/shared/crypto.h"
}

struct bt_crypto
{
    int refCount;
};

namespace sim::peers::phone::bluez_port
{

namespace
{

using Bytes = std::vector<uint8_t>;

uint64_t gRandomState = 0x9E3779B97F4A7C15ull;

// splitmix64: small, fast and good enough for simulated nonces and keys.
uint64_t nextRandom()
{
    uint64_t z = (gRandomState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

Bytes reversedBytes(const uint8_t *p, std::size_t n)
{
    Bytes r(n);
    for (std::size_t i = 0; i < n; i++)
    {
        r[i] = p[n - 1 - i];
    }
    return r;
}

void storeReversed(const Bytes &msb, uint8_t *out)
{
    for (std::size_t i = 0; i < msb.size(); i++)
    {
        out[i] = msb[msb.size() - 1 - i];
    }
}

} // namespace

void seedRandom(uint64_t seed)
{
    gRandomState = seed;
}

void randomBytes(uint8_t *out, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += 8)
    {
        uint64_t v = nextRandom();
        for (std::size_t j = 0; j < 8 && i + j < n; j++)
        {
            out[i + j] = static_cast<uint8_t>(v >> (8 * j));
        }
    }
}

bool aesCmacMsb(const uint8_t keyMsb[16], const uint8_t *msgMsb, std::size_t len,
                uint8_t outMsb[16])
{
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    if (mac == nullptr)
    {
        return false;
    }
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    char cipher[] = "AES-128-CBC";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipher, 0),
                           OSSL_PARAM_construct_end()};
    std::size_t outLen = 0;
    const bool ok = ctx != nullptr && EVP_MAC_init(ctx, keyMsb, 16, params) == 1 &&
                    EVP_MAC_update(ctx, msgMsb, len) == 1 &&
                    EVP_MAC_final(ctx, outMsb, &outLen, 16) == 1 && outLen == 16;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return ok;
}

// AES-CMAC in the interface's order: key and message least significant byte
// first, as the SMP functions assemble them.
bool aesCmacLe(const uint8_t keyLe[16], const uint8_t *msgLe, std::size_t len, uint8_t outLe[16])
{
    const Bytes key = reversedBytes(keyLe, 16);
    const Bytes msg = reversedBytes(msgLe, len);
    Bytes out(16);
    if (!aesCmacMsb(key.data(), msg.data(), len, out.data()))
    {
        return false;
    }
    storeReversed(out, outLe);
    return true;
}

} // namespace sim::peers::phone::bluez_port

using sim::peers::phone::bluez_port::aesCmacLe;

namespace
{
bt_crypto gCrypto{0};

void xor16(const uint8_t *a, const uint8_t *b, uint8_t *out)
{
    for (int i = 0; i < 16; i++)
    {
        out[i] = a[i] ^ b[i];
    }
}
} // namespace

extern "C"
{

    struct bt_crypto *bt_crypto_new(void)
    {
        return bt_crypto_ref(&gCrypto);
    }

    struct bt_crypto *bt_crypto_ref(struct bt_crypto *crypto)
    {
        if (crypto != nullptr)
        {
            crypto->refCount++;
        }
        return crypto;
    }

    void bt_crypto_unref(struct bt_crypto *crypto)
    {
        if (crypto != nullptr && crypto->refCount > 0)
        {
            crypto->refCount--;
        }
    }

    bool bt_crypto_random_bytes(struct bt_crypto *crypto, void *buf, uint8_t num_bytes)
    {
        if (crypto == nullptr)
        {
            return false;
        }
        sim::peers::phone::bluez_port::randomBytes(static_cast<uint8_t *>(buf), num_bytes);
        return true;
    }

    // e(key, plaintext): AES-128, key and data least significant byte first.
    bool bt_crypto_e(struct bt_crypto *crypto, const uint8_t key[16], const uint8_t plaintext[16],
                     uint8_t encrypted[16])
    {
        if (crypto == nullptr)
        {
            return false;
        }
        namespace c = sim::controller::crypto;
        c::Block k, p;
        for (int i = 0; i < 16; i++)
        {
            k[i] = key[15 - i];
            p[i] = plaintext[15 - i];
        }
        const c::Block out = c::aes128(k, p);
        for (int i = 0; i < 16; i++)
        {
            encrypted[i] = out[15 - i];
        }
        return true;
    }

    // ah(k, r) = e(k, padding || r) mod 2^24.
    bool bt_crypto_ah(struct bt_crypto *crypto, const uint8_t k[16], const uint8_t r[3],
                      uint8_t hash[3])
    {
        uint8_t rp[16] = {};
        std::memcpy(rp, r, 3);
        uint8_t e[16];
        if (!bt_crypto_e(crypto, k, rp, e))
        {
            return false;
        }
        std::memcpy(hash, e, 3);
        return true;
    }

    // c1(k, r, preq, pres, iat, rat, ia, ra) = e(k, e(k, r XOR p1) XOR p2) with
    // p1 = pres || preq || rat' || iat' and p2 = padding || ia || ra.
    bool bt_crypto_c1(struct bt_crypto *crypto, const uint8_t k[16], const uint8_t r[16],
                      const uint8_t pres[7], const uint8_t preq[7], uint8_t iat,
                      const uint8_t ia[6], uint8_t rat, const uint8_t ra[6], uint8_t res[16])
    {
        uint8_t p1[16], p2[16] = {}, t[16];
        p1[0] = iat & 1;
        p1[1] = rat & 1;
        std::memcpy(p1 + 2, preq, 7);
        std::memcpy(p1 + 9, pres, 7);
        std::memcpy(p2, ra, 6);
        std::memcpy(p2 + 6, ia, 6);
        xor16(r, p1, t);
        if (!bt_crypto_e(crypto, k, t, t))
        {
            return false;
        }
        xor16(t, p2, t);
        return bt_crypto_e(crypto, k, t, res);
    }

    // s1(k, r1, r2) = e(k, r1' || r2'), the low halves of r1 and r2.
    bool bt_crypto_s1(struct bt_crypto *crypto, const uint8_t k[16], const uint8_t r1[16],
                      const uint8_t r2[16], uint8_t res[16])
    {
        uint8_t rp[16];
        std::memcpy(rp, r2, 8);
        std::memcpy(rp + 8, r1, 8);
        return bt_crypto_e(crypto, k, rp, res);
    }

    // f4(U, V, X, Z) = AES-CMAC_X(U || V || Z).
    bool bt_crypto_f4(struct bt_crypto *crypto, uint8_t u[32], uint8_t v[32], uint8_t x[16],
                      uint8_t z, uint8_t res[16])
    {
        if (crypto == nullptr)
        {
            return false;
        }
        uint8_t m[65];
        m[0] = z;
        std::memcpy(m + 1, v, 32);
        std::memcpy(m + 33, u, 32);
        return aesCmacLe(x, m, sizeof m, res);
    }

    // f5(W, N1, N2, A1, A2): T = AES-CMAC_SALT(W); MacKey and LTK are
    // AES-CMAC_T(Counter || keyID "btle" || N1 || N2 || A1 || A2 || Length 256)
    // with the counter 0 and 1.
    bool bt_crypto_f5(struct bt_crypto *crypto, uint8_t w[32], uint8_t n1[16], uint8_t n2[16],
                      uint8_t a1[7], uint8_t a2[7], uint8_t mackey[16], uint8_t ltk[16])
    {
        if (crypto == nullptr)
        {
            return false;
        }
        // SALT 6C888391AAF5A53860370BDB5A6083BE, least significant byte first.
        static const uint8_t kSalt[16] = {0xbe, 0x83, 0x60, 0x5a, 0xdb, 0x0b, 0x37, 0x60,
                                          0x38, 0xa5, 0xf5, 0xaa, 0x91, 0x83, 0x88, 0x6c};
        static const uint8_t kKeyIdBtle[4] = {0x65, 0x6c, 0x74, 0x62};
        uint8_t t[16];
        if (!aesCmacLe(kSalt, w, 32, t))
        {
            return false;
        }
        uint8_t m[53];
        m[0] = 0x00; // length 256, least significant byte first
        m[1] = 0x01;
        std::memcpy(m + 2, a2, 7);
        std::memcpy(m + 9, a1, 7);
        std::memcpy(m + 16, n2, 16);
        std::memcpy(m + 32, n1, 16);
        std::memcpy(m + 48, kKeyIdBtle, 4);
        m[52] = 0;
        if (!aesCmacLe(t, m, sizeof m, mackey))
        {
            return false;
        }
        m[52] = 1;
        return aesCmacLe(t, m, sizeof m, ltk);
    }

    // f6(W, N1, N2, R, IOcap, A1, A2) = AES-CMAC_W(N1 || N2 || R || IOcap || A1 || A2).
    bool bt_crypto_f6(struct bt_crypto *crypto, uint8_t w[16], uint8_t n1[16], uint8_t n2[16],
                      uint8_t r[16], uint8_t io_cap[3], uint8_t a1[7], uint8_t a2[7],
                      uint8_t res[16])
    {
        if (crypto == nullptr)
        {
            return false;
        }
        uint8_t m[65];
        std::memcpy(m, a2, 7);
        std::memcpy(m + 7, a1, 7);
        std::memcpy(m + 14, io_cap, 3);
        std::memcpy(m + 17, r, 16);
        std::memcpy(m + 33, n2, 16);
        std::memcpy(m + 49, n1, 16);
        return aesCmacLe(w, m, sizeof m, res);
    }

    // g2(U, V, X, Y) = AES-CMAC_X(U || V || Y) mod 2^32; the interface returns
    // the six digits shown to the user (mod 10^6).
    bool bt_crypto_g2(struct bt_crypto *crypto, uint8_t u[32], uint8_t v[32], uint8_t x[16],
                      uint8_t y[16], uint32_t *val)
    {
        if (crypto == nullptr)
        {
            return false;
        }
        uint8_t m[80], out[16];
        std::memcpy(m, y, 16);
        std::memcpy(m + 16, v, 32);
        std::memcpy(m + 48, u, 32);
        if (!aesCmacLe(x, m, sizeof m, out))
        {
            return false;
        }
        const uint32_t g =
            out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<uint32_t>(out[3]) << 24);
        *val = g % 1000000u;
        return true;
    }

    // h6(W, keyID) = AES-CMAC_W(keyID).
    bool bt_crypto_h6(struct bt_crypto *crypto, const uint8_t w[16], const uint8_t keyid[4],
                      uint8_t res[16])
    {
        if (crypto == nullptr)
        {
            return false;
        }
        return aesCmacLe(w, keyid, 4, res);
    }

    // Data signing: AES-CMAC with the CSRK over the message and its sign
    // counter; the signature is the counter followed by the 64 most significant
    // bits of the MAC, here in PDU order (least significant byte first).
    bool bt_crypto_sign_att(struct bt_crypto *crypto, const uint8_t key[16], const uint8_t *m,
                            uint16_t m_len, uint32_t sign_cnt, uint8_t signature[12])
    {
        if (crypto == nullptr)
        {
            return false;
        }
        std::vector<uint8_t> msg(m, m + m_len);
        for (int i = 0; i < 4; i++)
        {
            msg.push_back(static_cast<uint8_t>(sign_cnt >> (8 * i)));
        }
        uint8_t mac[16];
        if (!aesCmacLe(key, msg.data(), msg.size(), mac))
        {
            return false;
        }
        for (int i = 0; i < 4; i++)
        {
            signature[i] = static_cast<uint8_t>(sign_cnt >> (8 * i));
        }
        std::memcpy(signature + 4, mac + 8, 8);
        return true;
    }

    bool bt_crypto_verify_att_sign(struct bt_crypto *crypto, const uint8_t key[16],
                                   const uint8_t *pdu, uint16_t pdu_len)
    {
        if (pdu_len < 12)
        {
            return false;
        }
        const uint8_t *sign = pdu + pdu_len - 12;
        const uint32_t cnt =
            sign[0] | (sign[1] << 8) | (sign[2] << 16) | (static_cast<uint32_t>(sign[3]) << 24);
        uint8_t expect[12];
        if (!bt_crypto_sign_att(crypto, key, pdu, pdu_len - 12, cnt, expect))
        {
            return false;
        }
        return std::memcmp(expect, sign, 12) == 0;
    }

    // The database hash: AES-CMAC with a zero key over the attributes as they
    // are given (already in the order the hash takes them).
    bool bt_crypto_gatt_hash(struct bt_crypto *crypto, struct iovec *iov, size_t iov_len,
                             uint8_t res[16])
    {
        if (crypto == nullptr)
        {
            return false;
        }
        std::vector<uint8_t> msg;
        for (std::size_t i = 0; i < iov_len; i++)
        {
            const auto *p = static_cast<const uint8_t *>(iov[i].iov_base);
            msg.insert(msg.end(), p, p + iov[i].iov_len);
        }
        static const uint8_t kZeroKey[16] = {};
        return sim::peers::phone::bluez_port::aesCmacMsb(kZeroKey, msg.data(), msg.size(), res);
    }

} // extern "C"

// Controller cryptography on OpenSSL; see crypto.hpp.
#include "sim/controller/crypto.hpp"

#include <memory>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

namespace sim::controller::crypto
{

namespace
{
// These deleters let the unique_ptr aliases free each OpenSSL object on every early return.
struct CtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct GroupFree
{
    void operator()(EC_GROUP *g) const { EC_GROUP_free(g); }
};
struct PointFree
{
    void operator()(EC_POINT *p) const { EC_POINT_free(p); }
};
struct BnFree
{
    void operator()(BIGNUM *b) const { BN_free(b); }
};
struct BnCtxFree
{
    void operator()(BN_CTX *b) const { BN_CTX_free(b); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, BnCtxFree>;

Group p256()
{
    // A new group is built on each call, and it is null on failure.
    return Group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
}
Bn bn(const Key256 &v)
{
    // Reads 32 bytes as a big-endian number, most significant byte first.
    return Bn(BN_bin2bn(v.data(), 32, nullptr));
}

// Builds the point (x, y); null when it is not on the curve.
Point pointOf(const EC_GROUP *g, const Key256 &x, const Key256 &y, BN_CTX *ctx)
{
    Point p(EC_POINT_new(g));
    Bn bx = bn(x), by = bn(y);
    // Fails when any allocation, the coordinate set or the on-curve check fails.
    if (!p || !bx || !by ||
        EC_POINT_set_affine_coordinates(g, p.get(), bx.get(), by.get(), ctx) != 1 ||
        EC_POINT_is_on_curve(g, p.get(), ctx) != 1)
        return nullptr;
    return p;
}

bool coords(const EC_GROUP *g, const EC_POINT *p, Key256 *x, Key256 *y, BN_CTX *ctx)
{
    Bn bx(BN_new()), by(BN_new());
    if (!bx || !by || EC_POINT_get_affine_coordinates(g, p, bx.get(), by.get(), ctx) != 1)
        return false;
    // BN_bn2binpad left-pads with zeros to 32 bytes. Either output may be null to skip it.
    if (x && BN_bn2binpad(bx.get(), x->data(), 32) != 32)
        return false;
    if (y && BN_bn2binpad(by.get(), y->data(), 32) != 32)
        return false;
    return true;
}

std::array<uint8_t, 16> zeroBlock()
{
    return {};
}
} // namespace

Block aes128(const Block &keyMsb, const Block &plainMsb)
{
    Block out = zeroBlock();
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // AES-128 in ECB mode on one block. If the context or init fails, the output is 16 zero bytes.
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, keyMsb.data(), nullptr) != 1)
        return out;
    // With padding off, one 16-byte block in gives exactly 16 bytes out with no final call.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    EVP_EncryptUpdate(ctx.get(), out.data(), &len, plainMsb.data(), 16);
    return out;
}

uint32_t ah(const Block &irkMsb, uint32_t prand)
{
    Block r = zeroBlock();
    // The low 24 bits of prand go into the last three bytes of a zero block, so 0x123456 gives
    // 0x12, 0x34, 0x56. The result is the last three bytes of the cipher output.
    r[13] = static_cast<uint8_t>(prand >> 16);
    r[14] = static_cast<uint8_t>(prand >> 8);
    r[15] = static_cast<uint8_t>(prand);
    Block e = aes128(irkMsb, r);
    return (static_cast<uint32_t>(e[13]) << 16) | (e[14] << 8) | e[15];
}

std::optional<P256KeyPair> p256FromPrivate(const Key256 &privMsb)
{
    Group g = p256();
    BnCtx ctx(BN_CTX_new());
    Bn d = bn(privMsb);
    if (!g || !ctx || !d)
        return std::nullopt;
    const BIGNUM *order = EC_GROUP_get0_order(g.get());
    // The private key must be in 1..order-1; 0 or anything at or above the order gives nullopt.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), order) >= 0)
        return std::nullopt;
    Point q(EC_POINT_new(g.get()));
    // A scalar for the generator with no extra point computes the public point d·G.
    if (!q || EC_POINT_mul(g.get(), q.get(), d.get(), nullptr, nullptr, ctx.get()) != 1)
        return std::nullopt;
    P256KeyPair kp;
    kp.privMsb = privMsb;
    if (!coords(g.get(), q.get(), &kp.xMsb, &kp.yMsb, ctx.get()))
        return std::nullopt;
    return kp;
}

bool p256ValidPublic(const Key256 &xMsb, const Key256 &yMsb)
{
    Group g = p256();
    BnCtx ctx(BN_CTX_new());
    return g && ctx && pointOf(g.get(), xMsb, yMsb, ctx.get()) != nullptr;
}

std::optional<Key256> p256DhKey(const Key256 &privMsb, const Key256 &xMsb, const Key256 &yMsb)
{
    Group g = p256();
    BnCtx ctx(BN_CTX_new());
    if (!g || !ctx)
        return std::nullopt;
    // The peer point must lie on the curve before it is used.
    Point peer = pointOf(g.get(), xMsb, yMsb, ctx.get());
    Bn d = bn(privMsb);
    if (!peer || !d)
        return std::nullopt;
    Point s(EC_POINT_new(g.get()));
    // Multiplies the peer point by d. A result at infinity is refused, and only its x coordinate
    // is returned.
    if (!s || EC_POINT_mul(g.get(), s.get(), nullptr, peer.get(), d.get(), ctx.get()) != 1 ||
        EC_POINT_is_at_infinity(g.get(), s.get()))
        return std::nullopt;
    Key256 x;
    if (!coords(g.get(), s.get(), &x, nullptr, ctx.get()))
        return std::nullopt;
    return x;
}

std::vector<uint8_t> ccmEncrypt(const Block &keyMsb, const std::array<uint8_t, 13> &nonce,
                                uint8_t aad, const std::vector<uint8_t> &payload)
{
    // The output has room for the ciphertext followed by a 4-byte tag.
    std::vector<uint8_t> out(payload.size() + 4);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // OpenSSL's CCM needs this order: nonce and tag lengths, then key and nonce, then the total
    // message length through a null update, then the one-byte AAD, then the data. Any failure
    // returns an empty vector.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 4, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, keyMsb.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, nullptr, static_cast<int>(payload.size())) !=
            1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, &aad, 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &len, payload.data(),
                          static_cast<int>(payload.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 4, out.data() + payload.size()) != 1)
        return {};
    return out;
}

std::optional<std::vector<uint8_t>> ccmDecrypt(const Block &keyMsb,
                                               const std::array<uint8_t, 13> &nonce, uint8_t aad,
                                               const std::vector<uint8_t> &payloadWithMic)
{
    // Input shorter than the 4-byte tag cannot be valid.
    if (payloadWithMic.size() < 4)
        return std::nullopt;
    std::size_t n = payloadWithMic.size() - 4;
    // The tag is the last 4 bytes. It is set before the key so that the data update can check it.
    std::vector<uint8_t> tag(payloadWithMic.end() - 4, payloadWithMic.end());
    std::vector<uint8_t> out(n);
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ccm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, 13, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, 4, tag.data()) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, keyMsb.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, nullptr, static_cast<int>(n)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, &aad, 1) != 1)
        return std::nullopt;
    // With CCM the tag check happens in this update; it fails on a mismatch.
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, payloadWithMic.data(),
                          static_cast<int>(n)) != 1)
        return std::nullopt;
    return out;
}

} // namespace sim::controller::crypto

// The random generator's parts against independent implementations: the
// AES-256 forward cipher against the FIPS-197 example and OpenSSL, CTR_DRBG
// (AES-256, derivation function) against Mbed TLS's, draw for draw through
// instantiations, reseeds and draws of every length.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "mbedtls/ctr_drbg.h"
#include "sec_ctr_drbg.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// Fills n bytes from the Mersenne Twister, keeping the low byte of each 32-bit draw, so a fixed
// seed gives the same test data on every run.
Bytes randomBytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (auto &v : b)
    {
        v = static_cast<uint8_t>(rng());
    }
    return b;
}

// Encrypts exactly one 16-byte block with AES-256 in ECB mode and padding off, which is the bare
// forward cipher. The output buffer leaves room for one block beyond the input, as
// EVP_EncryptUpdate's output bound asks, and is trimmed to the block written.
Bytes opensslAes256(const Bytes &key, const Bytes &block)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    Bytes out(32);
    int len = 0;
    EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EXPECT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &len, block.data(), 16));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(16);
    return out;
}

// Mbed TLS's generator, handed exactly the entropy given for each step.
class MbedtlsDrbg
{
public:
    MbedtlsDrbg() { mbedtls_ctr_drbg_init(&ctx_); }
    ~MbedtlsDrbg() { mbedtls_ctr_drbg_free(&ctx_); }
    MbedtlsDrbg(const MbedtlsDrbg &) = delete;
    MbedtlsDrbg &operator=(const MbedtlsDrbg &) = delete;

    // Seeds Mbed TLS with exactly the given entropy. The entropy length is set to the entropy's
    // size, so the callback is asked for that many bytes, and the nonce length is zero, so nothing
    // more is pulled. The personalisation is passed as Mbed TLS's custom input. The raised reseed
    // interval keeps automatic reseeds out of the test's draws.
    void instantiate(const Bytes &entropy, const Bytes &pers)
    {
        next_ = entropy;
        mbedtls_ctr_drbg_set_entropy_len(&ctx_, entropy.size());
        mbedtls_ctr_drbg_set_nonce_len(&ctx_, 0);
        ASSERT_EQ(0, mbedtls_ctr_drbg_seed(&ctx_, &MbedtlsDrbg::entropy, this, pers.data(),
                                           pers.size()));
        mbedtls_ctr_drbg_set_reseed_interval(&ctx_, 1000000);
    }
    // Reseeds with no additional input, so the only new material is the given bytes, which are
    // fetched through the callback.
    void reseed(const Bytes &entropy)
    {
        next_ = entropy;
        mbedtls_ctr_drbg_set_entropy_len(&ctx_, entropy.size());
        ASSERT_EQ(0, mbedtls_ctr_drbg_reseed(&ctx_, nullptr, 0));
    }
    Bytes draw(size_t n)
    {
        Bytes out(n);
        EXPECT_EQ(0, mbedtls_ctr_drbg_random(&ctx_, out.data(), n));
        return out;
    }

private:
    // Returns the bytes stored by the last instantiate or reseed. A request for any other length
    // returns -1, which fails the Mbed TLS call so that its ASSERT_EQ catches the mismatch.
    static int entropy(void *self, unsigned char *out, size_t len)
    {
        auto *me = static_cast<MbedtlsDrbg *>(self);
        if (len != me->next_.size())
        {
            return -1;
        }
        std::memcpy(out, me->next_.data(), len);
        return 0;
    }
    mbedtls_ctr_drbg_context ctx_;
    Bytes next_;
};

// The length is narrowed to uint16_t; the largest draw in these tests is 1024 bytes.
Bytes draw(secCtrDrbg_t &d, size_t n)
{
    Bytes out(n);
    EXPECT_TRUE(secCtrDrbgGenerate(&d, out.data(), static_cast<uint16_t>(n)));
    return out;
}

} // namespace

TEST(SecAes256, FipsExampleAndOpenSsl)
{
    // FIPS-197, appendix C.3.
    Bytes key(32), pt(16);
    for (size_t i = 0; i < 32; i++)
    {
        key[i] = static_cast<uint8_t>(i);
    }
    for (size_t i = 0; i < 16; i++)
    {
        pt[i] = static_cast<uint8_t>(i * 0x11);
    }
    const Bytes want = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                        0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
    secAes256Key_t k;
    secAes256SetKey(&k, key.data());
    Bytes out(16);
    secAes256Encrypt(&k, pt.data(), out.data());
    EXPECT_EQ(want, out);
    // Output and input are the same buffer here, so the cipher must tolerate aliasing.
    secAes256Encrypt(&k, pt.data(), pt.data()); // in place
    EXPECT_EQ(want, pt);

    // 300 random keys and blocks from the fixed seed 97, each compared with OpenSSL.
    std::mt19937 rng(97);
    for (int i = 0; i < 300; i++)
    {
        const Bytes rk = randomBytes(rng, 32), block = randomBytes(rng, 16);
        secAes256SetKey(&k, rk.data());
        secAes256Encrypt(&k, block.data(), out.data());
        ASSERT_EQ(opensslAes256(rk, block), out) << "case " << i;
    }
}

TEST(SecCtrDrbg, DrawsEqualMbedtlsThroughSeedsReseedsAndEveryLength)
{
    std::mt19937 rng(4242);
    // Entropy and personalisation lengths up to the 64-byte limit; the
    // stack itself seeds with 32 bytes and a 15-byte name.
    const std::array<std::pair<size_t, size_t>, 6> seeds = {
        {{32, 15}, {32, 0}, {16, 0}, {48, 16}, {32, 32}, {1, 63}}};
    for (const auto &[entropyLen, persLen] : seeds)
    {
        const Bytes entropy = randomBytes(rng, entropyLen), pers = randomBytes(rng, persLen);
        // Each seed case gets a fresh generator on both sides, fed the same entropy and
        // personalisation.
        secCtrDrbg_t ours;
        ASSERT_TRUE(secCtrDrbgInstantiate(&ours, entropy.data(), static_cast<uint8_t>(entropyLen),
                                          pers.data(), static_cast<uint8_t>(persLen)));
        MbedtlsDrbg theirs;
        theirs.instantiate(entropy, pers);

        // Lengths of 15, 16, 17, 32 and 33 sit on both sides of the 16-byte block, so the last
        // partial block and the state update after each draw are tested. Any difference would make
        // every later draw differ too.
        for (size_t n : {1u, 8u, 15u, 16u, 17u, 32u, 33u, 255u, 1024u})
        {
            ASSERT_EQ(theirs.draw(n), draw(ours, n))
                << "seed " << entropyLen << "/" << persLen << ", draw of " << n;
        }
        // Reseed lengths include the short 8 and the 64-byte limit; each reseed is followed by one
        // 20-byte draw.
        for (size_t reseedLen : {32u, 8u, 64u})
        {
            const Bytes more = randomBytes(rng, reseedLen);
            ASSERT_TRUE(secCtrDrbgReseed(&ours, more.data(), static_cast<uint8_t>(reseedLen)));
            theirs.reseed(more);
            ASSERT_EQ(theirs.draw(20), draw(ours, 20)) << "after a reseed of " << reseedLen;
        }
    }
}

TEST(SecCtrDrbg, TheCounterCarriesThroughAllSixteenBytes)
{
    // V at its largest: the next blocks are the encryptions of V + 1, + 2 and
    // + 3 taken modulo 2^128, that is of 0, 1 and 2. The first 32 bytes of
    // the expanded key are the key itself.
    secCtrDrbg_t d;
    const Bytes entropy(32, 0x33);
    ASSERT_TRUE(secCtrDrbgInstantiate(&d, entropy.data(), 32, nullptr, 0));
    std::memset(d.v, 0xFF, sizeof(d.v));
    const Bytes key(d.key.roundKeys, d.key.roundKeys + 32);
    Bytes want;
    for (uint8_t n = 0; n < 3; n++)
    {
        // counter[15] is the least significant byte, so V is counted as a big-endian 128-bit
        // number.
        Bytes counter(16, 0);
        counter[15] = n;
        const Bytes block = opensslAes256(key, counter);
        want.insert(want.end(), block.begin(), block.end());
    }
    // 48 bytes are exactly three blocks, so only the blocks themselves are compared and the state
    // update that follows generation does not enter.
    EXPECT_EQ(want, draw(d, 48));
}

TEST(SecCtrDrbg, RefusesWhatItCannotDo)
{
    secCtrDrbg_t d;
    // Clearing leaves the generator unseeded; generate and reseed must refuse until an instantiate
    // succeeds.
    secCtrDrbgClear(&d);
    uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(secCtrDrbgGenerate(&d, out, sizeof(out)));
    EXPECT_EQ(9, out[0]) << "nothing written without a seed";
    const Bytes e(40, 0x5A);
    EXPECT_FALSE(secCtrDrbgReseed(&d, e.data(), 32)) << "reseed before instantiation";

    // No entropy at all gives no generator.
    EXPECT_FALSE(secCtrDrbgInstantiate(&d, nullptr, 0, e.data(), 16));
    EXPECT_FALSE(secCtrDrbgGenerate(&d, out, sizeof(out)));

    // 40 + 25 bytes exceed the seed input limit of 64.
    EXPECT_FALSE(secCtrDrbgInstantiate(&d, e.data(), 40, e.data(), 25));
    // A refused instantiate also leaves the generator unseeded.
    EXPECT_FALSE(secCtrDrbgGenerate(&d, out, sizeof(out)));
    // 40 + 24 = 64 bytes is exactly the limit, so this instantiate is accepted.
    ASSERT_TRUE(secCtrDrbgInstantiate(&d, e.data(), 40, e.data(), 24));
    EXPECT_FALSE(secCtrDrbgReseed(&d, Bytes(65).data(), 65));
    EXPECT_FALSE(secCtrDrbgReseed(&d, e.data(), 0));
    // The refused reseeds of 65 and 0 bytes left the seeded state from the instantiate above, so
    // generation works.
    EXPECT_TRUE(secCtrDrbgGenerate(&d, out, sizeof(out)));

    // Clearing a seeded generator returns it to the unseeded state.
    secCtrDrbgClear(&d);
    EXPECT_FALSE(secCtrDrbgGenerate(&d, out, sizeof(out)));
}

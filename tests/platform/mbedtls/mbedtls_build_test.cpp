// The SDK's Mbed TLS build: SHA-256 and ECDSA P-256 verification work in the
// static arena, checked against signatures OpenSSL makes.
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mbedtls/ecdsa.h"
#include "mbedtls/sha256.h"

namespace
{

// A P-256 public key and the DER signature of a message, made by OpenSSL.
struct Signed
{
    // Holds the uncompressed SEC1 form, 0x04 then 32-byte X and 32-byte Y, so the key OpenSSL
    // reports must fill all 65 bytes, as checked below.
    std::array<uint8_t, 65> pub{}; // uncompressed point
    std::vector<uint8_t> der;
};

// Makes a new key on each call, so each round of the arena test signs and verifies with a
// different key pair.
Signed signWithOpenSsl(const std::vector<uint8_t> &msg)
{
    Signed out;
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    EXPECT_NE(nullptr, key);
    size_t pubLen = 0;
    EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.pub.data(),
                                                 out.pub.size(), &pubLen));
    EXPECT_EQ(out.pub.size(), pubLen);

    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    size_t sigLen = 0;
    EXPECT_EQ(1, EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key));
    // With a null output buffer this call only reports an upper bound on the signature length.
    EXPECT_EQ(1, EVP_DigestSign(ctx, nullptr, &sigLen, msg.data(), msg.size()));
    out.der.resize(sigLen);
    EXPECT_EQ(1, EVP_DigestSign(ctx, out.der.data(), &sigLen, msg.data(), msg.size()));
    // DER integers vary in length with their leading bits, so the written signature can be shorter
    // than the bound; trimming keeps unused bytes out of the parsed signature.
    out.der.resize(sigLen);
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(key);
    return out;
}

// Returns 0 on success or the first nonzero Mbed TLS code from group load, point parse or
// signature check; each step runs only if the one before succeeded, and the context is freed on
// every path.
int verifyWithMbedtls(const Signed &sig, const std::vector<uint8_t> &msg)
{
    uint8_t digest[32];
    // The last argument 0 selects SHA-256 rather than SHA-224, matching the EVP_sha256 digest used
    // when signing.
    EXPECT_EQ(0, mbedtls_sha256_ret(msg.data(), msg.size(), digest, 0));

    mbedtls_ecdsa_context ctx;
    mbedtls_ecdsa_init(&ctx);
    // The group must be loaded first, because the public point is parsed against ctx.grp.
    int ret = mbedtls_ecp_group_load(&ctx.grp, MBEDTLS_ECP_DP_SECP256R1);
    if (ret == 0)
    {
        ret = mbedtls_ecp_point_read_binary(&ctx.grp, &ctx.Q, sig.pub.data(), sig.pub.size());
    }
    if (ret == 0)
    {
        ret = mbedtls_ecdsa_read_signature(&ctx, digest, sizeof(digest), sig.der.data(),
                                           sig.der.size());
    }
    // Freeing on every path returns what verification took from the arena, which the repeated
    // rounds depend on.
    mbedtls_ecdsa_free(&ctx);
    return ret;
}

} // namespace

TEST(MbedtlsBuild, Sha256MatchesTheStandardVector)
{
    static const uint8_t kAbcDigest[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea,
                                           0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                                           0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c,
                                           0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    uint8_t digest[32];
    ASSERT_EQ(0, mbedtls_sha256_ret(reinterpret_cast<const uint8_t *>("abc"), 3, digest, 0));
    EXPECT_EQ(0, std::memcmp(kAbcDigest, digest, sizeof(digest)));
}

TEST(MbedtlsBuild, EcdsaP256VerifiesOpenSslSignaturesInTheArena)
{
    std::vector<uint8_t> image(4096);
    for (size_t i = 0; i < image.size(); i++)
    {
        // The product is cut to 8 bits: index 1 gives 10, index 40 gives 283 - 256 = 27.
        image[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // Several rounds: the arena must come back whole after each verification.
    for (int round = 0; round < 5; round++)
    {
        const Signed sig = signWithOpenSsl(image);
        EXPECT_EQ(0, verifyWithMbedtls(sig, image)) << "round " << round;

        std::vector<uint8_t> tampered = image;
        // One flipped bit changes the digest, so a signature that parses fine must now fail with
        // the verification error, not a parse error.
        tampered[100] ^= 0x01;
        EXPECT_EQ(MBEDTLS_ERR_ECP_VERIFY_FAILED, verifyWithMbedtls(sig, tampered))
            << "round " << round;

        Signed badSig = sig;
        // Changing a byte inside s keeps the DER length intact, so parsing succeeds and only the
        // check itself can fail.
        badSig.der.back() ^= 0x01; // last byte of s
        EXPECT_EQ(MBEDTLS_ERR_ECP_VERIFY_FAILED, verifyWithMbedtls(badSig, image))
            << "round " << round;
    }
}

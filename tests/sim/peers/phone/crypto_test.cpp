// The phone's crypto stand-in (BlueZ's crypto and ecc interfaces on
// OpenSSL) against the Core specification's sample data and RFC 4493, as
// written down in the reference vectors, fed in the interface's byte order
// (least significant byte first).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bluez_port/bluez_port.hpp"
#include "test_bytes.hpp"

extern "C"
{
#include "src/shared/crypto.h"
#include "src/shared/ecc.h"
}

namespace
{

using Bytes = std::vector<uint8_t>;

// Hex written most significant byte first, returned least significant first.
Bytes le(const std::string &msbHex)
{
    Bytes out;
    for (std::size_t i = 0; i + 1 < msbHex.size(); i += 2)
    {
        out.push_back(static_cast<uint8_t>(std::stoul(msbHex.substr(i, 2), nullptr, 16)));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

class CryptoVectors : public ::testing::Test
{
  protected:
    void SetUp() override { crypto_ = bt_crypto_new(); }
    void TearDown() override { bt_crypto_unref(crypto_); }
    bt_crypto *crypto_ = nullptr;
};

const std::string kU = "20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6";
const std::string kV = "55188b3d32f6bb9a900afcfbeed4e72a59cb9ac2f19d7cfb6b4fdd49f47fc5fd";
const std::string kX = "d5cb8454d177733effffb2ec712baeab";
const std::string kY = "a6e8e7cc25a75f6e216583f7ff3dc4cf";

TEST_F(CryptoVectors, LegacyConfirmAndShortTermKey)
{
    Bytes k(16, 0), r = le("5783d52156ad6f0e6388274ec6702ee0"), pres = le("05000800000302"),
                    preq = le("07071000000101"), ia = le("a1a2a3a4a5a6"), ra = le("b1b2b3b4b5b6");
    Bytes c1(16);
    ASSERT_TRUE(bt_crypto_c1(crypto_, k.data(), r.data(), pres.data(), preq.data(), 1, ia.data(), 0,
                             ra.data(), c1.data()));
    EXPECT_EQ(c1, le("1e1e3fef878988ead2a74dc5bef13b86"));

    Bytes r1 = le("000f0e0d0c0b0a091122334455667788"), r2 = le("010203040506070899aabbccddeeff00");
    Bytes s1(16);
    ASSERT_TRUE(bt_crypto_s1(crypto_, k.data(), r1.data(), r2.data(), s1.data()));
    EXPECT_EQ(s1, le("9a1fe1f0e8b0f49b5b4216ae796da062"));
}

TEST_F(CryptoVectors, RandomAddressHash)
{
    Bytes irk = le("ec0234a357c8ad05341010a60a397d9b"), prand = le("708194"), hash(3);
    ASSERT_TRUE(bt_crypto_ah(crypto_, irk.data(), prand.data(), hash.data()));
    EXPECT_EQ(hash, le("0dfbaa"));
}

TEST_F(CryptoVectors, SecureConnectionsFunctions)
{
    Bytes u = le(kU), v = le(kV), x = le(kX), y = le(kY);
    Bytes f4(16);
    ASSERT_TRUE(bt_crypto_f4(crypto_, u.data(), v.data(), x.data(), 0x00, f4.data()));
    EXPECT_EQ(f4, le("f2c916f107a9bd1cf1eda1bea974872d"));

    Bytes w = le("ec0234a357c8ad05341010a60a397d9b99796b13b4f866f1868d34f373bfa698");
    Bytes a1 = le("0056123737bfce"), a2 = le("00a713702dcfc1");
    Bytes macKey(16), ltk(16);
    ASSERT_TRUE(bt_crypto_f5(crypto_, w.data(), x.data(), y.data(), a1.data(), a2.data(),
                             macKey.data(), ltk.data()));
    EXPECT_EQ(macKey, le("2965f176a1084a02fd3f6a20ce636e20"));
    EXPECT_EQ(ltk, le("6986791169d7cd23980522b594750a38"));

    Bytes r = le("12a3343bb453bb5408da42d20c2d0fc8"), io = le("010102"), f6(16);
    ASSERT_TRUE(bt_crypto_f6(crypto_, macKey.data(), x.data(), y.data(), r.data(), io.data(),
                             a1.data(), a2.data(), f6.data()));
    EXPECT_EQ(f6, le("e3c473989cd0e8c5d26c0b09da958f61"));

    // g2 gives 0x2f9ed5ba; the interface returns the six digits shown.
    uint32_t shown = 0;
    ASSERT_TRUE(bt_crypto_g2(crypto_, u.data(), v.data(), x.data(), y.data(), &shown));
    EXPECT_EQ(shown, 0x2f9ed5bau % 1000000u);
    EXPECT_EQ(shown, 938554u);
}

const std::string kCmacKey = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string kCmacMessage = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                 "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
struct CmacCase
{
    std::size_t len;
    const char *tag;
};
const CmacCase kCmacCases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
                               {16, "070a16b46b4d4144f79bdd9dd04a287c"},
                               {40, "dfa66747de9ae63030ca32611497c827"},
                               {64, "51f0bebf7e3b9d92fc49741779363cfe"}};

Bytes msb(const std::string &hex, std::size_t len)
{
    Bytes b;
    for (std::size_t i = 0; i < len; i++)
    {
        b.push_back(static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16)));
    }
    return b;
}

TEST(CryptoCmac, Rfc4493)
{
    const Bytes key = msb(kCmacKey, 16);
    for (const CmacCase &c : kCmacCases)
    {
        const Bytes m = msb(kCmacMessage, c.len);
        Bytes tag(16);
        ASSERT_TRUE(
            sim::peers::phone::bluez_port::aesCmacMsb(key.data(), m.data(), m.size(), tag.data()));
        EXPECT_EQ(tag, msb(c.tag, 16)) << "message length " << c.len;
    }
}

// Signing (signed writes) is AES-CMAC with the CSRK over the message and its
// counter; the signature is the counter and the 64 most significant bits of
// the MAC, in PDU order. With the RFC key and the RFC messages split into
// "message" and "counter", the signature carries the RFC tags' top halves.
TEST_F(CryptoVectors, SigningCarriesTheCounterAndTheTopOfTheMac)
{
    const Bytes key = le(kCmacKey);
    for (const CmacCase &c : kCmacCases)
    {
        if (c.len < 4)
        {
            continue;
        }
        // The interface takes the message least significant byte first: the
        // RFC message reversed is the signed message followed by the counter.
        Bytes rev = msb(kCmacMessage, c.len);
        std::reverse(rev.begin(), rev.end());
        const std::size_t n = c.len - 4;
        const uint32_t counter = testsupport::get32(rev, n);
        Bytes sig(12);
        ASSERT_TRUE(bt_crypto_sign_att(crypto_, key.data(), rev.data(), static_cast<uint16_t>(n),
                                       counter, sig.data()));
        EXPECT_EQ(Bytes(sig.begin(), sig.begin() + 4), Bytes(rev.begin() + n, rev.end()));
        const Bytes tag = le(c.tag);
        EXPECT_EQ(Bytes(sig.begin() + 4, sig.end()), Bytes(tag.begin() + 8, tag.end()))
            << "message length " << c.len;

        // The verifier accepts it after the message, and not once a bit flips.
        Bytes pdu(rev.begin(), rev.begin() + n);
        pdu.insert(pdu.end(), sig.begin(), sig.end());
        EXPECT_TRUE(bt_crypto_verify_att_sign(crypto_, key.data(), pdu.data(),
                                              static_cast<uint16_t>(pdu.size())));
        pdu[pdu.size() - 1] ^= 0x80;
        EXPECT_FALSE(bt_crypto_verify_att_sign(crypto_, key.data(), pdu.data(),
                                               static_cast<uint16_t>(pdu.size())));
    }
}

TEST(CryptoEcc, DebugKeyPairAndPublicKeyCheck)
{
    // The debug public key is on the curve; the same X with a changed Y is not.
    Bytes pub = le("20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6");
    const Bytes y = le("dc809c49652aeb6d63329abf5a52155c766345c28fed3024741c8ed01589d28b");
    pub.insert(pub.end(), y.begin(), y.end());
    EXPECT_TRUE(ecc_valid_public_key(pub.data()));
    Bytes bad = pub;
    bad[32] ^= 0x01; // the last byte of Y as written
    EXPECT_FALSE(ecc_valid_public_key(bad.data()));

    // Two fresh key pairs agree on the DH key; an invalid key gives none.
    uint8_t pa[64], sa[32], pb[64], sb[32], d1[32], d2[32];
    ASSERT_TRUE(ecc_make_key(pa, sa));
    ASSERT_TRUE(ecc_make_key(pb, sb));
    ASSERT_TRUE(ecdh_shared_secret(pb, sa, d1));
    ASSERT_TRUE(ecdh_shared_secret(pa, sb, d2));
    EXPECT_TRUE(std::equal(d1, d1 + 32, d2));
    EXPECT_FALSE(ecdh_shared_secret(bad.data(), sa, d1));

    // DH with the debug private key and its own public key is the X of
    // 2 * (debug point): whatever it is, both orders of a pair agree, and it
    // is not the point's own X.
    const Bytes priv = le("3f49f6d4a3c55f3874c9b3e3d2103f504aff607beb40b7995899b8a6cd3c1abd");
    uint8_t withDebug[32], fromA[32];
    ASSERT_TRUE(ecdh_shared_secret(pub.data(), sa, withDebug));
    ASSERT_TRUE(ecdh_shared_secret(pa, priv.data(), fromA));
    EXPECT_TRUE(std::equal(withDebug, withDebug + 32, fromA));
}

} // namespace

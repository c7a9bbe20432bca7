// The security service and SMP's toolbox on the virtual controller, against
// the Core specification's sample data and the RFC 4493 vectors
// (shared/reference/ble-crypto-vectors.md): every AES block goes through
// HCI LE Encrypt to the controller, which computes it with OpenSSL.
#include <gtest/gtest.h>

#include "dm_api.h"
#include "sec_api.h"
#include "smp_main.h"
#include "smp_peer.hpp"
#include "stack_rig.hpp"
#include "test_bytes.hpp"

namespace
{

using namespace stacktest;

constexpr uint8_t kEvent = 0x77;

// The requester's message i: status and result bytes.
uint8_t statusOf(const Bytes &m)
{
    return m[3];
}

Bytes resultOf(const Bytes &m, size_t len = 16)
{
    return Bytes(m.begin() + 4, m.begin() + 4 + static_cast<long>(len));
}

// The RFC 4493 key and message.
const Bytes kCmacKey = hex("2b7e151628aed2a6abf7158809cf4f3c");
const Bytes kCmacMsg = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                           "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");

// LE Secure Connections sample data.
const Bytes kU = hex("20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6");
const Bytes kV = hex("55188b3d32f6bb9a900afcfbeed4e72a59cb9ac2f19d7cfb6b4fdd49f47fc5fd");
const Bytes kX = hex("d5cb8454d177733effffb2ec712baeab");
const Bytes kY = hex("a6e8e7cc25a75f6e216583f7ff3dc4cf");
const Bytes kW = hex("ec0234a357c8ad05341010a60a397d9b99796b13b4f866f1868d34f373bfa698");
const Bytes kA1 = hex("0056123737bfce");
const Bytes kA2 = hex("00a713702dcfc1");
const Bytes kDebugY = hex("dc809c49652aeb6d63329abf5a52155c766345c28fed3024741c8ed01589d28b");

class SecVectors : public ::testing::Test
{
  protected:
    void SetUp() override { r.reset(); }

    // Runs until the requester has one more message; returns it.
    Bytes next()
    {
        const size_t n = r.messages.size();
        EXPECT_TRUE(r.waitMessages(n + 1)) << "the calculation completes";
        return r.messages.size() > n ? r.messages[n] : Bytes(36, 0xEE);
    }

    Rig r;
};

TEST_F(SecVectors, AesIsTheControllersLeEncryptInFipsByteOrder)
{
    // FIPS-197 C.1.
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f");
    const Bytes pt = hex("00112233445566778899aabbccddeeff");
    ASSERT_TRUE(SecAes(key.data(), pt.data(), r.requesterId(), 0x1234, kEvent));
    const Bytes m = next();
    EXPECT_EQ(0x1234, testsupport::get16(m, 0));
    EXPECT_EQ(kEvent, m[2]);
    EXPECT_EQ(0, statusOf(m));
    EXPECT_EQ(hex("69c4e0d86a7b0430d8cdb78070b4c55a"), resultOf(m));
    // One LE Encrypt, key and block least significant byte first.
    std::vector<Bytes> encrypts;
    for (const auto &p : r.transport().toEngine())
    {
        if (p.type == 1 && p.bytes[0] == 0x17 && p.bytes[1] == 0x20)
        {
            encrypts.push_back(p.bytes);
        }
    }
    ASSERT_EQ(1u, encrypts.size());
    EXPECT_EQ(cat({{0x17, 0x20, 32}, reversed(key), reversed(pt)}), encrypts[0]);
}

TEST_F(SecVectors, CmacOfTheRfc4493MessagesOfEveryLength)
{
    const struct
    {
        size_t len;
        const char *mac;
    } cases[] = {{0, "bb1d6929e95937287fa37d129b756746"},
                 {16, "070a16b46b4d4144f79bdd9dd04a287c"},
                 {40, "dfa66747de9ae63030ca32611497c827"},
                 {64, "51f0bebf7e3b9d92fc49741779363cfe"}};
    for (const auto &c : cases)
    {
        ASSERT_TRUE(SecCmac(kCmacKey.data(), kCmacMsg.data(), static_cast<uint16_t>(c.len),
                            r.requesterId(), static_cast<uint16_t>(c.len), kEvent));
        const Bytes m = next();
        EXPECT_EQ(c.len, size_t{testsupport::get16(m, 0)});
        EXPECT_EQ(0, statusOf(m)) << c.len;
        EXPECT_EQ(hex(c.mac), resultOf(m)) << "CMAC of " << c.len << " bytes";
    }
}

TEST_F(SecVectors, CmacCopiesItsTextAndRefusesWhatItCannotHold)
{
    Bytes text = kCmacMsg;
    ASSERT_TRUE(SecCmac(kCmacKey.data(), text.data(), 40, r.requesterId(), 1, kEvent));
    std::fill(text.begin(), text.end(), 0); // the caller's buffer may go at once
    EXPECT_EQ(hex("dfa66747de9ae63030ca32611497c827"), resultOf(next()));

    Bytes big(SEC_CMAC_MAX_LEN + 1, 0x5A);
    EXPECT_FALSE(SecCmac(kCmacKey.data(), big.data(), static_cast<uint16_t>(big.size()),
                         r.requesterId(), 2, kEvent));
}

TEST_F(SecVectors, LegacyPairingFunctionsC1AndS1)
{
    const Bytes k(16, 0);
    ASSERT_TRUE(smpCalcC1(k.data(), hex("5783d52156ad6f0e6388274ec6702ee0").data(),
                          hex("07071000000101").data(), hex("05000800000302").data(), 1,
                          hex("a1a2a3a4a5a6").data(), 0, hex("b1b2b3b4b5b6").data(),
                          r.requesterId(), 1, kEvent));
    EXPECT_EQ(hex("1e1e3fef878988ead2a74dc5bef13b86"), resultOf(next()));

    ASSERT_TRUE(smpCalcS1(k.data(), hex("000f0e0d0c0b0a091122334455667788").data(),
                          hex("010203040506070899aabbccddeeff00").data(), r.requesterId(), 2,
                          kEvent));
    EXPECT_EQ(hex("9a1fe1f0e8b0f49b5b4216ae796da062"), resultOf(next()));
}

TEST_F(SecVectors, SecureConnectionsFunctionsF4F5F6G2)
{
    ASSERT_TRUE(smpCalcF4(kU.data(), kV.data(), kX.data(), 0, r.requesterId(), 1, kEvent));
    EXPECT_EQ(hex("f2c916f107a9bd1cf1eda1bea974872d"), resultOf(next()));

    ASSERT_TRUE(smpCalcF5(kW.data(), kX.data(), kY.data(), kA1.data(), kA2.data(), r.requesterId(),
                          2, kEvent));
    const Bytes f5 = next();
    EXPECT_EQ(hex("2965f176a1084a02fd3f6a20ce636e20"), resultOf(f5)) << "MacKey";
    EXPECT_EQ(hex("6986791169d7cd23980522b594750a38"), Bytes(f5.begin() + 20, f5.begin() + 36))
        << "LTK";

    const Bytes macKey = hex("2965f176a1084a02fd3f6a20ce636e20");
    ASSERT_TRUE(smpCalcF6(macKey.data(), kX.data(), kY.data(),
                          hex("12a3343bb453bb5408da42d20c2d0fc8").data(), hex("010102").data(),
                          kA1.data(), kA2.data(), r.requesterId(), 3, kEvent));
    EXPECT_EQ(hex("e3c473989cd0e8c5d26c0b09da958f61"), resultOf(next()));

    ASSERT_TRUE(smpCalcG2(kU.data(), kV.data(), kX.data(), kY.data(), r.requesterId(), 4, kEvent));
    const Bytes g2 = resultOf(next());
    EXPECT_EQ(hex("2f9ed5ba"), Bytes(g2.end() - 4, g2.end())) << "g2 is the MAC mod 2^32";
    // The comparison value as DM_SEC_COMPARE_IND carries it (least
    // significant byte first) and as the user sees it.
    Bytes confirm = reversed(g2);
    EXPECT_EQ(938554u, DmSecGetCompareValue(confirm.data()));
}

TEST(SecVectorsDebugKey, TheDebugKeyArrivesMostSignificantByteFirstAndItsOobConfirmIsF4)
{
    RigOptions o;
    o.debugKey = true;
    Rig r(o);
    r.reset();
    DmSecGenerateEccKeyReq();
    ASSERT_TRUE(r.waitEvent(DM_SEC_ECC_KEY_IND));
    const dmEvt_t e = r.eventsOf(DM_SEC_ECC_KEY_IND)[0].evt;
    EXPECT_EQ(0, e.hdr.status);
    EXPECT_EQ(0, e.hdr.param);
    EXPECT_EQ(kU, Bytes(e.eccMsg.data.key.pubKey_x, e.eccMsg.data.key.pubKey_x + 32));
    EXPECT_EQ(kDebugY, Bytes(e.eccMsg.data.key.pubKey_y, e.eccMsg.data.key.pubKey_y + 32));
    EXPECT_EQ(Bytes(32, 0), Bytes(e.eccMsg.data.key.privKey, e.eccMsg.data.key.privKey + 32))
        << "the private key stays in the controller";

    // The local out-of-band confirm: f4(PKx, PKx, r, 0), with r as the
    // application drew it (least significant byte first); f4 here is the
    // scripted peer's, on OpenSSL's CMAC.
    Bytes rand = hex("00112233445566778899aabbccddeeff");
    Bytes pkx = kU;
    DmSecCalcOobReq(rand.data(), pkx.data());
    ASSERT_TRUE(r.waitEvent(DM_SEC_CALC_OOB_IND));
    const dmEvt_t o2 = r.eventsOf(DM_SEC_CALC_OOB_IND)[0].evt;
    EXPECT_EQ(0, o2.hdr.status);
    EXPECT_EQ(rand, Bytes(o2.oobCalcInd.random, o2.oobCalcInd.random + 16));
    const Bytes want = f4(kU, kU, reversed(rand), 0);
    EXPECT_EQ(reversed(want), Bytes(o2.oobCalcInd.confirm, o2.oobCalcInd.confirm + 16));
}

TEST_F(SecVectors, ResolvingTheSampleAddressWithItsIrkAndAnother)
{
    // 708194 0dfbaa: prand 708194, hash 0dfbaa; HCI order reversed.
    Bytes addr = reversed(hex("7081940dfbaa"));
    Bytes irk = reversed(hex("ec0234a357c8ad05341010a60a397d9b"));
    Bytes other = irk;
    other[0] ^= 0x01;
    // A static random address (top bits 11) whose low 24 bits happen to be
    // ah(irk, its top 24 bits): the hash matches, yet it is no private
    // address, so it resolves to nobody.
    const Bytes prand = hex("c18194");
    Bytes block(13, 0);
    block.insert(block.end(), prand.begin(), prand.end());
    const Bytes e = aes128(reversed(irk), block);
    Bytes staticAddr = prand;
    staticAddr.insert(staticAddr.end(), e.end() - 3, e.end());
    Bytes notRpa = reversed(staticAddr);

    DmPrivResolveAddr(addr.data(), irk.data(), 0x0101);
    DmPrivResolveAddr(addr.data(), other.data(), 0x0202);
    DmPrivResolveAddr(notRpa.data(), irk.data(), 0x0303);
    EXPECT_EQ(0u, r.count(DM_PRIV_RESOLVED_ADDR_IND)) << "never inside the call";
    ASSERT_TRUE(r.waitEvent(DM_PRIV_RESOLVED_ADDR_IND, 3));
    const auto got = r.eventsOf(DM_PRIV_RESOLVED_ADDR_IND);
    std::vector<std::pair<uint16_t, uint8_t>> outcome;
    for (const Logged &l : got)
    {
        outcome.emplace_back(l.evt.hdr.param, l.evt.hdr.status);
    }
    // The non-private address needs no AES: it may be answered first.
    std::sort(outcome.begin(), outcome.end());
    const std::vector<std::pair<uint16_t, uint8_t>> want = {
        {0x0101, HCI_SUCCESS}, {0x0202, HCI_ERR_AUTH_FAILURE}, {0x0303, HCI_ERR_AUTH_FAILURE}};
    EXPECT_EQ(want, outcome);
}

TEST(SecRand, NothingBeforeTheFirstResetThenTheControllersNumbersSeedIt)
{
    Rig r;
    uint8_t before[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(SecRand(before, sizeof(before)));
    EXPECT_EQ(Bytes(8, 0), Bytes(before, before + 8));

    r.reset();
    Bytes a(16), b(16);
    EXPECT_TRUE(SecRand(a.data(), 16));
    EXPECT_TRUE(SecRand(b.data(), 16));
    EXPECT_NE(a, b);
    EXPECT_NE(Bytes(16, 0), a);

    // Four LE Rand commands per reset fed it.
    unsigned rands = 0;
    for (uint16_t op : r.transport().engineOpcodes())
    {
        rands += op == 0x2018;
    }
    EXPECT_EQ(4u, rands);
}

TEST(SecRand, SameControllerNumbersSameDrawsAndEachResetReseeds)
{
    auto draws = [](int resets)
    {
        Rig r; // the same controller seed each time
        for (int i = 0; i < resets; i++)
        {
            r.reset();
        }
        Bytes out(16);
        EXPECT_TRUE(SecRand(out.data(), 16));
        return out;
    };
    const Bytes once = draws(1);
    EXPECT_EQ(once, draws(1)) << "the generator's only input is the controller's numbers";
    EXPECT_NE(once, draws(2)) << "a second reset's numbers reseed it";
}

} // namespace

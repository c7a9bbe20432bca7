// HCI command engine of the virtual controller: answers, controller state,
// cryptography against the reference vectors, lists, buffers and fault hooks.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "sim/controller/crypto.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"
#include "test_util.hpp"

using namespace sim;
using namespace sim::controller;
using simtest::cat;
using simtest::hex;
using simtest::hexLe;

namespace
{

// A fixture on top of the shared single-controller setup, adding helpers for enabling LE events,
// sending a command that must be answered, and byte-order handling for LE Encrypt.
class SimControllerEngine : public simtest::OneController
{
  protected:
    // The reset sequence's masks: LE Meta on, subevents 0x01 to 0x14.
    void allLeEvents(HciHost &h)
    {
        // ASSERT inside a void helper only returns from the helper. The calling test keeps running
        // after a failure here.
        ASSERT_EQ(h.cmd(op::kSetEventMask, hex("9088000200800020"))->status, 0);
        ASSERT_EQ(h.cmd(op::kLeSetEventMask, hex("FFFF0F0000000000"))->status, 0);
    }

    HciHost::Reply ok(uint16_t opcode, const std::vector<uint8_t> &params = {})
    {
        auto r = host->cmd(opcode, params);
        EXPECT_TRUE(r.has_value()) << std::hex << opcode;
        // With no answer, the test failure is recorded and a reply with status 0xFF is returned.
        // Callers can then read fields without dereferencing an empty optional.
        return r.value_or(HciHost::Reply{0xFF, {}, false});
    }

    // LE Encrypt with key and data written most significant byte first;
    // returns the result most significant byte first.
    std::vector<uint8_t> encrypt(const std::vector<uint8_t> &keyMsb,
                                 const std::vector<uint8_t> &dataMsb)
    {
        // LE Encrypt takes key and plaintext least significant octet first and returns the result
        // the same way. The helper reverses all three, so tests can use vectors written most
        // significant byte first.
        std::vector<uint8_t> k(keyMsb.rbegin(), keyMsb.rend()), d(dataMsb.rbegin(), dataMsb.rend());
        auto r = ok(op::kLeEncrypt, cat(k, d));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.ret.size(), 16u);
        return std::vector<uint8_t>(r.ret.rbegin(), r.ret.rend());
    }
};

// Byte-wise XOR of b into a copy of a. b must be at least as long as a.
std::vector<uint8_t> xor16(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    for (std::size_t i = 0; i < a.size(); i++)
        a[i] ^= b[i];
    return a;
}

// AES-128 block encryption checked against the standard key 00..0f, plaintext 00112233.. vector.
TEST(SimControllerCrypto, AesMatchesTheStandardVector)
{
    crypto::Block key, pt;
    auto k = hex("000102030405060708090a0b0c0d0e0f");
    auto p = hex("00112233445566778899aabbccddeeff");
    std::copy(k.begin(), k.end(), key.begin());
    std::copy(p.begin(), p.end(), pt.begin());
    auto ct = crypto::aes128(key, pt);
    EXPECT_EQ(std::vector<uint8_t>(ct.begin(), ct.end()), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(SimControllerCrypto, CcmRoundTripAndMicCheck)
{
    crypto::Block key{};
    key[0] = 0x99;
    std::array<uint8_t, 13> nonce{};
    nonce[4] = 0x80;
    std::vector<uint8_t> pl{1, 2, 3, 4, 5};
    // The header argument (2 here) is authenticated along with the payload. The ciphertext is the
    // payload length plus a 4-byte MIC.
    auto ct = crypto::ccmEncrypt(key, nonce, 2, pl);
    ASSERT_EQ(ct.size(), pl.size() + 4);
    EXPECT_NE(std::vector<uint8_t>(ct.begin(), ct.begin() + 5), pl);
    auto back = crypto::ccmDecrypt(key, nonce, 2, ct);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, pl);
    // Another header, nonce or key must fail the MIC.
    EXPECT_FALSE(crypto::ccmDecrypt(key, nonce, 1, ct).has_value());
    auto nonce2 = nonce;
    nonce2[0] = 1;
    EXPECT_FALSE(crypto::ccmDecrypt(key, nonce2, 2, ct).has_value());
    // Changes one key byte after the successful decrypt, so only the key differs in this last
    // check.
    key[1] = 1;
    EXPECT_FALSE(crypto::ccmDecrypt(key, nonce, 2, ct).has_value());
}

TEST_F(SimControllerEngine, ResetAndLocalInformation)
{
    ControllerConfig cfg;
    cfg.bdAddr = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    cfg.aclBufSize = 251;
    cfg.numAclBufs = 8;
    cfg.manufacturer = 0x1234;
    make(cfg);
    // r.complete distinguishes a Command Complete answer from a Command Status.
    auto r = ok(op::kReset);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.status, 0);
    r = ok(op::kReadBdAddr);
    EXPECT_EQ(r.ret, std::vector<uint8_t>(cfg.bdAddr.begin(), cfg.bdAddr.end()));
    r = ok(op::kLeReadBufferSize);
    // 251 as a little-endian 16-bit packet length, then the buffer count 8.
    EXPECT_EQ(r.ret, (std::vector<uint8_t>{251, 0, 8}));
    r = ok(op::kReadLocalVersion);
    // Manufacturer 0x1234 from the config appears little-endian at bytes 4 and 5.
    EXPECT_EQ(r.ret, (std::vector<uint8_t>{9, 1, 0, 9, 0x34, 0x12, 1, 0}));
    r = ok(op::kLeReadWhiteListSize);
    EXPECT_EQ(r.ret, std::vector<uint8_t>{8});
    // Every Command Complete lets the host send one more command.
    for (auto &e : host->events)
    {
        if (e.code == evt::kCommandComplete)
        {
            // params[0] is the number of commands the host may now send. It must be 1 after each
            // answer.
            EXPECT_EQ(e.params[0], 1);
        }
    }
}

// The commands of the host's reset sequence, in its order, each completed
// with the return parameters the sequence reads.
TEST_F(SimControllerEngine, ResetSequenceCommandsComplete)
{
    struct Case
    {
        uint16_t bufSize;
        uint8_t bufs;
        bool privacy, dataLength;
    };
    // Two configurations: one with privacy and data length extension, one without. Each is rebuilt
    // by make(cfg) so state does not carry over.
    for (Case c : {Case{251, 8, true, true}, Case{27, 8, false, false}})
    {
        ControllerConfig cfg;
        cfg.aclBufSize = c.bufSize;
        cfg.numAclBufs = c.bufs;
        cfg.privacy = c.privacy;
        cfg.dataLength = c.dataLength;
        make(cfg);
        EXPECT_EQ(ok(op::kReset).status, 0);
        EXPECT_EQ(ok(op::kSetEventMask, hex("9088000200800020")).status, 0);
        EXPECT_EQ(ok(op::kLeSetEventMask, hex("FFFF0F0000000000")).status, 0);
        EXPECT_EQ(ok(op::kSetEventMaskPage2, hex("0000800000000000")).status, 0);
        EXPECT_EQ(ok(op::kReadBdAddr).ret.size(), 6u);
        EXPECT_EQ(ok(op::kLeReadBufferSize).ret,
                  (std::vector<uint8_t>{static_cast<uint8_t>(c.bufSize), 0, c.bufs}));
        EXPECT_EQ(ok(op::kLeReadSupportedStates).ret.size(), 8u);
        EXPECT_EQ(ok(op::kLeReadWhiteListSize).ret.size(), 1u);
        auto feat = ok(op::kLeReadLocalFeatures).ret;
        ASSERT_EQ(feat.size(), 8u);
        // Byte 0 of the LE features: bit 6 (0x40) follows privacy, bit 5 (0x20) follows data
        // length.
        EXPECT_EQ((feat[0] & 0x40) != 0, c.privacy);
        EXPECT_EQ((feat[0] & 0x20) != 0, c.dataLength);
        if (c.privacy)
        {
            EXPECT_EQ(ok(op::kLeReadResolvingListSize).ret, std::vector<uint8_t>{8});
        }
        if (c.dataLength)
        {
            auto max = ok(op::kLeReadMaxDataLength).ret;
            ASSERT_EQ(max.size(), 8u);
            EXPECT_EQ(le16(&max[0]), 251);
            // Both 16-bit maxima read back little-endian: 251 octets and 2120.
            EXPECT_EQ(le16(&max[2]), 2120);
            EXPECT_EQ(ok(op::kLeWriteDefaultDataLength, cat(simtest::u16(251), simtest::u16(2120)))
                          .status,
                      0);
            EXPECT_EQ(ok(op::kLeReadDefaultDataLength).ret,
                      cat(simtest::u16(251), simtest::u16(2120)));
        }
        // Four LE Rand calls, each returning 8 random bytes.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(ok(op::kLeRand).ret.size(), 8u);
    }
}

TEST_F(SimControllerEngine, BufferSizesFollowTheFrontEnd)
{
    ControllerConfig cfg;
    cfg.aclBufSize = 27;
    cfg.numAclBufs = 8;
    make(cfg);
    EXPECT_EQ(ok(op::kLeReadBufferSize).ret, (std::vector<uint8_t>{27, 0, 8}));
}

TEST_F(SimControllerEngine, FeatureSwitchesShapeTheMasks)
{
    struct Case
    {
        bool privacy, dataLength, sc;
        uint8_t features0; // low byte of the LE features
    };
    // With everything on, byte 0 is 0x7F. Privacy off clears 0x40 (giving 0x3F), data length off
    // clears 0x20. Secure connections does not touch byte 0, so true,false,false gives 0x7F minus
    // 0x20 = 0x5F.
    for (Case c : {Case{true, true, true, 0x7F}, Case{false, true, true, 0x3F},
                   Case{true, false, false, 0x5F}, Case{false, false, false, 0x1F}})
    {
        ControllerConfig cfg;
        cfg.privacy = c.privacy;
        cfg.dataLength = c.dataLength;
        cfg.secureConnections = c.sc;
        make(cfg);
        auto f = ok(op::kLeReadLocalFeatures).ret;
        ASSERT_EQ(f.size(), 8u);
        EXPECT_EQ(f[0], c.features0);
        auto m = ok(op::kReadLocalCommands).ret;
        ASSERT_EQ(m.size(), 64u);
        // Supported-command bits are octet index and bit number in the 64-byte mask. LE Rand and
        // Reset stay set in every case.
        EXPECT_EQ((m[34] >> 3) & 1, c.privacy ? 1 : 0);    // LE Add Device To Resolving List
        EXPECT_EQ((m[35] >> 3) & 1, c.dataLength ? 1 : 0); // LE Read Maximum Data Length
        EXPECT_EQ((m[34] >> 1) & 1, c.sc ? 1 : 0);         // LE Read Local P-256 Public Key
        EXPECT_EQ((m[27] >> 7) & 1, 1);                    // LE Rand
        EXPECT_EQ((m[5] >> 7) & 1, 1);                     // Reset
        // A switched-off command is refused as unknown.
        EXPECT_EQ(ok(op::kLeReadResolvingListSize).status, c.privacy ? 0 : status::kUnknownCommand);
        auto p256 = ok(op::kLeReadLocalP256);
        // Read Local P-256 is answered by Command Status even when the command is switched off and
        // refused as unknown.
        EXPECT_FALSE(p256.complete);
        EXPECT_EQ(p256.status, c.sc ? 0 : status::kUnknownCommand);
    }
}

TEST_F(SimControllerEngine, MalformedAndUnknownCommands)
{
    // Wrong parameter length: invalid parameters, in the command's own kind of answer.
    auto r = ok(op::kLeSetAdvEnable, {1, 0});
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.status, status::kInvalidParams);
    r = ok(op::kLeCreateConn, {1, 2, 3});
    EXPECT_FALSE(r.complete);
    EXPECT_EQ(r.status, status::kInvalidParams);
    EXPECT_EQ(ok(0x0C14).status, status::kUnknownCommand);
    EXPECT_EQ(ok(0xFC99).status, status::kUnknownCommand);
    // A packet shorter than its own length field is not a command: no answer.
    std::vector<uint8_t> cut{0x03, 0x0C, 0x05, 0x00};
    std::size_t before = host->events.size();
    ctrl->receiveFromHost(h4::kCommand, cut);
    // A predicate that is never true just runs the simulated clock for 1 ms, letting any answer
    // arrive.
    host->waitFor([] { return false; }, kNsPerMs);
    EXPECT_EQ(host->events.size(), before);
}

TEST_F(SimControllerEngine, VendorCommandsReachTheFrontEndHook)
{
    std::vector<uint8_t> seen;
    // The hook receives the raw parameters. It must send its own Command Complete, or the host
    // sees no answer.
    ctrl->addVendorCommand(0xFC26,
                           [&](Controller &c, uint16_t opcode, std::span<const uint8_t> p)
                           {
                               seen.assign(p.begin(), p.end());
                               c.setTxPowerDbm(4);
                               uint8_t st = 0;
                               c.sendCommandComplete(opcode, std::span<const uint8_t>(&st, 1));
                           });
    auto r = ok(0xFC26, {17});
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(seen, std::vector<uint8_t>{17});
    // The hook's setTxPowerDbm(4) is what LE Read Advertising Channel Tx Power then reports.
    EXPECT_EQ(ok(op::kLeReadAdvTxPower).ret, std::vector<uint8_t>{4});
}

TEST_F(SimControllerEngine, LeRandIsSeededAndVaries)
{
    auto a1 = ok(op::kLeRand).ret;
    auto a2 = ok(op::kLeRand).ret;
    ASSERT_EQ(a1.size(), 8u);
    EXPECT_NE(a1, a2);
    // make() builds a new controller with the default config, so the first LE Rand must repeat a1.
    // Seed 99 must give a different first value.
    make(); // same seed: same sequence
    EXPECT_EQ(ok(op::kLeRand).ret, a1);
    ControllerConfig other;
    other.seed = 99;
    make(other);
    EXPECT_NE(ok(op::kLeRand).ret, a1);
}

TEST_F(SimControllerEngine, LeEncryptMatchesTheReferenceVectors)
{
    // ah: the low 24 bits of e(irk, prand padded).
    auto e =
        encrypt(hex("ec0234a357c8ad05341010a60a397d9b"), hex("00000000000000000000000000708194"));
    // ah is the last 3 bytes of the MSB-first AES result, i.e. its low 24 bits.
    EXPECT_EQ(std::vector<uint8_t>(e.end() - 3, e.end()), hex("0dfbaa"));
    // s1: e(0, r1' || r2').
    std::vector<uint8_t> zero(16, 0);
    EXPECT_EQ(encrypt(zero, hex("1122334455667788 99aabbccddeeff00")),
              hex("9a1fe1f0e8b0f49b5b4216ae796da062"));
    // c1 = e(k, e(k, r ^ p1) ^ p2).
    auto p1 = hex("05000800000302 07071000000101 00 01");
    auto p2 = hex("00000000 a1a2a3a4a5a6 b1b2b3b4b5b6");
    auto r = hex("5783d52156ad6f0e6388274ec6702ee0");
    // c1 is built from two LE Encrypt calls with an all-zero key and XORs with p1 and p2, matching
    // the formula above.
    auto c1 = encrypt(zero, xor16(encrypt(zero, xor16(r, p1)), p2));
    EXPECT_EQ(c1, hex("1e1e3fef878988ead2a74dc5bef13b86"));
}

TEST_F(SimControllerEngine, LeEncryptDrivesAesCmacToTheRfcVectors)
{
    auto key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    auto msg = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                   "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    // Doubles a 128-bit MSB-first value: shift left one bit across bytes, and if the top bit fell
    // out, XOR 0x87 into the last byte. This turns L into subkeys K1 and K2.
    auto dbl = [](std::vector<uint8_t> v)
    {
        uint8_t carry = v[0] >> 7;
        for (std::size_t i = 0; i < 15; i++)
            v[i] = static_cast<uint8_t>((v[i] << 1) | (v[i + 1] >> 7));
        v[15] = static_cast<uint8_t>(v[15] << 1);
        if (carry)
            v[15] ^= 0x87;
        return v;
    };
    // L is the AES encryption of a zero block under the key.
    auto l = encrypt(key, std::vector<uint8_t>(16, 0));
    EXPECT_EQ(l, hex("7df76b0c1ab899b33e42f047b91b546f"));
    auto k1 = dbl(l), k2 = dbl(k1);
    auto cmac = [&](std::size_t len)
    {
        // CMAC on the first len bytes of msg. The block count is ceil(len/16), at least 1 for
        // empty input. Example len 40: 3 blocks, and the last holds 8 bytes.
        std::size_t blocks = len == 0 ? 1 : (len + 15) / 16;
        std::vector<uint8_t> x(16, 0);
        for (std::size_t b = 0; b < blocks; b++)
        {
            std::vector<uint8_t> m(16, 0);
            // len - min(len, off) avoids an unsigned underflow when the offset is past the end, as
            // for len 0.
            std::size_t off = b * 16, n = std::min<std::size_t>(16, len - std::min(len, off));
            std::copy(msg.begin() + static_cast<long>(off),
                      msg.begin() + static_cast<long>(off + n), m.begin());
            if (b == blocks - 1)
            {
                // A full last block is XORed with K1. A short one gets 0x80 after its data (m[8]
                // for len 40, m[0] for len 0), then zeros, then K2.
                if (n == 16)
                    m = xor16(m, k1);
                else
                {
                    m[n] = 0x80;
                    m = xor16(m, k2);
                }
            }
            // CBC chaining: each block is XORed into the running value before encryption. The
            // final value is the tag.
            x = encrypt(key, xor16(x, m));
        }
        return x;
    };
    EXPECT_EQ(cmac(0), hex("bb1d6929e95937287fa37d129b756746"));
    EXPECT_EQ(cmac(16), hex("070a16b46b4d4144f79bdd9dd04a287c"));
    EXPECT_EQ(cmac(40), hex("dfa66747de9ae63030ca32611497c827"));
    EXPECT_EQ(cmac(64), hex("51f0bebf7e3b9d92fc49741779363cfe"));
}

TEST_F(SimControllerEngine, P256DebugKeyAndDhKeyAgreement)
{
    ControllerConfig dbg;
    dbg.debugP256Key = true;
    make(dbg);
    allLeEvents(*host);
    ASSERT_EQ(ok(op::kLeReadLocalP256).status, 0);
    auto e = host->waitLe(evt::kLeReadLocalP256Complete);
    ASSERT_TRUE(e.has_value());
    // Event layout: subevent code, status, 32-byte X, 32-byte Y. Both coordinates are
    // little-endian, hence hexLe.
    ASSERT_EQ(e->params.size(), 66u);
    EXPECT_EQ(e->params[1], 0);
    std::vector<uint8_t> x(e->params.begin() + 2, e->params.begin() + 34);
    std::vector<uint8_t> y(e->params.begin() + 34, e->params.end());
    EXPECT_EQ(x, hexLe("20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6"));
    EXPECT_EQ(y, hexLe("dc809c49652aeb6d63329abf5a52155c766345c28fed3024741c8ed01589d28b"));

    // A second controller with its own (seeded) key: both sides get one DHKey.
    ControllerConfig otherCfg;
    otherCfg.seed = 7;
    // The second controller shares the medium and clock but has its own seed. Its key must differ
    // from the debug key.
    Controller other(medium, otherCfg);
    HciHost otherHost(other);
    allLeEvents(otherHost);
    ASSERT_EQ(otherHost.cmd(op::kLeReadLocalP256)->status, 0);
    auto oe = otherHost.waitLe(evt::kLeReadLocalP256Complete);
    ASSERT_TRUE(oe.has_value());
    std::vector<uint8_t> ox(oe->params.begin() + 2, oe->params.begin() + 34);
    std::vector<uint8_t> oy(oe->params.begin() + 34, oe->params.end());
    EXPECT_NE(ox, x);

    ASSERT_EQ(ok(op::kLeGenerateDhKey, cat(ox, oy)).status, 0);
    ASSERT_EQ(otherHost.cmd(op::kLeGenerateDhKey, cat(x, y))->status, 0);
    auto d1 = host->waitLe(evt::kLeGenerateDhKeyComplete);
    auto d2 = otherHost.waitLe(evt::kLeGenerateDhKeyComplete);
    ASSERT_TRUE(d1 && d2);
    EXPECT_EQ(d1->params[1], 0);
    // Identical event parameters mean both sides computed the same DHKey.
    EXPECT_EQ(d1->params, d2->params);
    EXPECT_NE(std::vector<uint8_t>(d1->params.begin() + 2, d1->params.end()),
              std::vector<uint8_t>(32, 0xFF));

    // A key off the curve: invalid parameters and no usable key.
    auto badY = y;
    // Flipping the low bit of Y (its first byte, as it is little-endian) moves the point off the
    // curve.
    badY[0] ^= 1;
    // The command itself is accepted with status 0. The rejection comes only in the completion
    // event, with the key set to all 0xFF.
    ASSERT_EQ(otherHost.cmd(op::kLeGenerateDhKey, cat(x, badY))->status, 0);
    auto bad = otherHost.waitLe(evt::kLeGenerateDhKeyComplete);
    ASSERT_TRUE(bad.has_value());
    EXPECT_EQ(bad->params[1], status::kInvalidParams);
    EXPECT_EQ(std::vector<uint8_t>(bad->params.begin() + 2, bad->params.end()),
              std::vector<uint8_t>(32, 0xFF));
}

TEST_F(SimControllerEngine, P256ResultComesAfterTheStatusAndTheComputationDelay)
{
    allLeEvents(*host);
    Time start = clock.now();
    host->send(op::kLeReadLocalP256, {});
    auto e = host->waitLe(evt::kLeReadLocalP256Complete);
    ASSERT_TRUE(e.has_value());
    // The result comes no earlier than the configured p256Delay after the send, and after the
    // Command Status.
    EXPECT_GE(e->t - start, ctrl->config().p256Delay);
    auto st = host->waitEvent(evt::kCommandStatus);
    ASSERT_TRUE(st.has_value());
    EXPECT_LT(st->t, e->t);
}

TEST_F(SimControllerEngine, WhiteListKeepsItsSizeAndRefusesChangesWhileInUse)
{
    ControllerConfig cfg;
    cfg.whiteListSize = 2;
    make(cfg);
    std::vector<uint8_t> a{0, 1, 2, 3, 4, 5, 6}, b{1, 9, 9, 9, 9, 9, 0xC9}, c{0, 7, 7, 7, 7, 7, 7};
    EXPECT_EQ(ok(op::kLeAddWhiteList, a).status, 0);
    // Adding an entry already present succeeds without using a slot. That is why b still fits in a
    // list of 2, and c then exceeds it.
    EXPECT_EQ(ok(op::kLeAddWhiteList, a).status, 0); // already there: no second entry
    EXPECT_EQ(ok(op::kLeAddWhiteList, b).status, 0);
    EXPECT_EQ(ok(op::kLeAddWhiteList, c).status, status::kMemoryExceeded);
    // Address type 5 is out of range, so the entry is rejected as invalid.
    EXPECT_EQ(ok(op::kLeAddWhiteList, {5, 0, 0, 0, 0, 0, 0}).status, status::kInvalidParams);
    EXPECT_EQ(ok(op::kLeRemoveWhiteList, a).status, 0);
    // Removing a frees the slot that c needed.
    EXPECT_EQ(ok(op::kLeAddWhiteList, c).status, 0);

    // Advertising with a white-list filter policy holds the list.
    ASSERT_EQ(
        ok(op::kLeSetAdvParams, simtest::advParams(0x100, 0, 0, 0, std::vector<uint8_t>(6, 0), 3))
            .status,
        0);
    ASSERT_EQ(ok(op::kLeSetAdvEnable, {1}).status, 0);
    EXPECT_EQ(ok(op::kLeAddWhiteList, a).status, status::kCommandDisallowed);
    EXPECT_EQ(ok(op::kLeClearWhiteList).status, status::kCommandDisallowed);
    ASSERT_EQ(ok(op::kLeSetAdvEnable, {0}).status, 0);
    EXPECT_EQ(ok(op::kLeClearWhiteList).status, 0);
}

TEST_F(SimControllerEngine, ResolvingListRules)
{
    ControllerConfig cfg;
    cfg.resolvingListSize = 2;
    make(cfg);
    auto entry = [](uint8_t last)
    {
        // 7 bytes of identity address type and address, padded with 0x11 to the 39-byte entry (two
        // 16-byte IRKs follow).
        std::vector<uint8_t> p{0, last, 2, 3, 4, 5, 6};
        p.resize(39, 0x11);
        return p;
    };
    EXPECT_EQ(ok(op::kLeReadResolvingListSize).ret, std::vector<uint8_t>{2});
    EXPECT_EQ(ok(op::kLeAddResolvingList, entry(1)).status, 0);
    // Unlike the white list, a duplicate resolving-list entry is refused as invalid parameters.
    EXPECT_EQ(ok(op::kLeAddResolvingList, entry(1)).status, status::kInvalidParams);
    EXPECT_EQ(ok(op::kLeAddResolvingList, entry(2)).status, 0);
    EXPECT_EQ(ok(op::kLeAddResolvingList, entry(3)).status, status::kMemoryExceeded);
    // Removing or setting a privacy mode for an address not in the list answers Unknown
    // Connection.
    EXPECT_EQ(ok(op::kLeRemoveResolvingList, {0, 3, 2, 3, 4, 5, 6}).status,
              status::kUnknownConnection);
    EXPECT_EQ(ok(op::kLeRemoveResolvingList, {0, 2, 2, 3, 4, 5, 6}).status, 0);
    EXPECT_EQ(ok(op::kLeSetPrivacyMode, {0, 1, 2, 3, 4, 5, 6, 1}).status, 0);
    EXPECT_EQ(ok(op::kLeSetPrivacyMode, {0, 9, 2, 3, 4, 5, 6, 1}).status,
              status::kUnknownConnection);

    // Resolution enabled and scanning: the list is in use.
    EXPECT_EQ(ok(op::kLeSetAddrResEnable, {1}).status, 0);
    ASSERT_EQ(ok(op::kLeSetScanEnable, {1, 0}).status, 0);
    EXPECT_EQ(ok(op::kLeAddResolvingList, entry(4)).status, status::kCommandDisallowed);
    EXPECT_EQ(ok(op::kLeClearResolvingList).status, status::kCommandDisallowed);
    // Resolution cannot be switched off while scanning with it enabled.
    EXPECT_EQ(ok(op::kLeSetAddrResEnable, {0}).status, status::kCommandDisallowed);
    ASSERT_EQ(ok(op::kLeSetScanEnable, {0, 0}).status, 0);
    EXPECT_EQ(ok(op::kLeClearResolvingList).status, 0);
}

TEST_F(SimControllerEngine, EventMasksSilenceEvents)
{
    ctrl->injectHardwareError(0x42);
    auto e = host->waitEvent(evt::kHardwareError);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->params, std::vector<uint8_t>{0x42});

    // The reset sequence's mask keeps Hardware Error (bit 15).
    ASSERT_EQ(ok(op::kSetEventMask, hex("9088000200800020")).status, 0);
    ctrl->injectHardwareError(1);
    EXPECT_TRUE(host->waitEvent(evt::kHardwareError).has_value());
    // A mask without it silences it.
    ASSERT_EQ(ok(op::kSetEventMask, hex("9008000200800020")).status, 0);
    ctrl->injectHardwareError(2);
    // Waits 10 ms for the silenced event and expects none.
    EXPECT_FALSE(host->waitEvent(evt::kHardwareError, -1, 10 * kNsPerMs).has_value());
    // Reset restores the default mask.
    ASSERT_EQ(ok(op::kReset).status, 0);
    ctrl->injectHardwareError(3);
    EXPECT_TRUE(host->waitEvent(evt::kHardwareError).has_value());
}

TEST_F(SimControllerEngine, FaultHooks)
{
    // A controller that stops answering: commands vanish, no window reopens.
    ctrl->setUnresponsive(true);
    // With the 100 ms timeout the command gets no answer. Afterwards the next command must be
    // answered again.
    EXPECT_FALSE(host->cmd(op::kReset, {}, 100 * kNsPerMs).has_value());
    ctrl->setUnresponsive(false);
    EXPECT_TRUE(host->cmd(op::kReset).has_value());

    // Dropped packets in either direction.
    ctrl->dropToHost(1);
    EXPECT_FALSE(host->cmd(op::kLeRand, {}, 10 * kNsPerMs).has_value());
    EXPECT_TRUE(host->cmd(op::kLeRand).has_value());
    // Drops the next command from the host before it is processed, so it is never answered.
    ctrl->dropFromHost(1);
    EXPECT_FALSE(host->cmd(op::kLeRand, {}, 10 * kNsPerMs).has_value());
    EXPECT_TRUE(host->cmd(op::kLeRand).has_value());
    EXPECT_EQ(ctrl->stats().droppedToHost, 1u);
    EXPECT_EQ(ctrl->stats().droppedFromHost, 1u);
}

TEST_F(SimControllerEngine, RefusedCommandsAnswerTheStatusAndDoNothing)
{
    ctrl->addVendorCommand(0xFC26, [](sim::controller::Controller &c, uint16_t opcode,
                                      std::span<const uint8_t>)
                           { c.sendCommandComplete(opcode, std::vector<uint8_t>{0x00}); });
    struct Case
    {
        uint16_t opcode;
        std::vector<uint8_t> params;
        uint8_t status;
        bool complete; // answered with Command Complete
    };
    const Case cases[] = {
        {op::kLeTransmitterTest, {0x00, 0x25, 0x00}, 0x0C, true},
        {op::kLeReceiverTest, {0x13}, 0x12, true},
        {op::kLeCreateConn, simtest::createConn({1, 2, 3, 4, 5, 6}), 0x07, false},
        {0xFC26, {0x11}, 0x01, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.opcode);
        // Two refused, across an HCI Reset; the third is carried out.
        ctrl->refuseCommand(c.opcode, c.status, 2);
        for (int i = 0; i < 2; i++)
        {
            auto r = host->cmd(c.opcode, c.params);
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(c.status, r->status);
            EXPECT_EQ(c.complete, r->complete);
            // A refused test or connection command must leave no test mode or initiation running.
            EXPECT_FALSE(ctrl->inTestMode());
            EXPECT_FALSE(ctrl->initiating());
            if (i == 0)
            {
                ASSERT_TRUE(host->cmd(op::kReset).has_value());
            }
        }
        auto r = host->cmd(c.opcode, c.params);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(0x00, r->status);
        // Resets after the successful use, so a started test or connection does not affect the
        // next case.
        ASSERT_TRUE(host->cmd(op::kReset).has_value());
    }
    // A chip reset forgets the refusals still to come.
    ctrl->refuseCommand(op::kLeRand, 0x0C, 5);
    // A chip-level reset clears the five pending refusals, unlike HCI Reset.
    ctrl->hardReset();
    auto r = host->cmd(op::kLeRand);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(0x00, r->status);
}

TEST_F(SimControllerEngine, HardResetDropsEverythingInFlight)
{
    ASSERT_EQ(ok(op::kLeSetAdvParams, simtest::advParams(0x20, 0)).status, 0);
    ASSERT_EQ(ok(op::kLeSetAdvEnable, {1}).status, 0);
    ctrl->setUnresponsive(true);
    // The LE Rand is held by the unresponsive controller and the hardware error is queued. Both
    // must vanish with the hard reset.
    host->send(op::kLeRand, {});
    ctrl->injectHardwareError(7);
    std::size_t before = host->events.size();
    ctrl->hardReset();
    EXPECT_FALSE(ctrl->advertising());
    // No scheduled work remains on the shared clock, including the advertising events.
    EXPECT_FALSE(clock.hasEvents());
    host->waitFor([] { return false; }, 10 * kNsPerMs);
    EXPECT_EQ(host->events.size(), before);
    // It answers again.
    EXPECT_EQ(ok(op::kReset).status, 0);
}

TEST_F(SimControllerEngine, AclOverflowAndUnknownHandles)
{
    ControllerConfig cfg;
    cfg.aclBufSize = 27;
    make(cfg);
    // Longer than the buffer: Data Buffer Overflow, nothing kept.
    std::vector<uint8_t> big{0x01, 0x00, 28, 0};
    big.resize(4 + 28, 0xAB);
    ctrl->receiveFromHost(h4::kAcl, big);
    auto e = host->waitEvent(evt::kDataBufferOverflow);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->params, std::vector<uint8_t>{0x01});
    // A length field that disagrees with the packet is not taken.
    ctrl->receiveFromHost(h4::kAcl, std::vector<uint8_t>{0x01, 0x00, 10, 0, 1, 2});
    // No such connection: dropped without holding a buffer.
    ctrl->receiveFromHost(h4::kAcl, std::vector<uint8_t>{0x01, 0x00, 2, 0, 1, 2});
    // Neither rejected packet may hold an ACL buffer.
    EXPECT_EQ(ctrl->aclOutstanding(), 0u);
}

TEST_F(SimControllerEngine, ParameterChecksOfAdvertisingAndScanning)
{
    using simtest::advParams;
    // 0x10 × 0.625 ms = 10 ms, below the minimum interval 0x20 = 20 ms.
    EXPECT_EQ(ok(op::kLeSetAdvParams, advParams(0x10, 0)).status,
              status::kInvalidParams); // below 20 ms
    EXPECT_EQ(ok(op::kLeSetAdvParams, advParams(0x100, 5)).status, status::kInvalidParams);
    EXPECT_EQ(
        ok(op::kLeSetAdvParams, advParams(0x100, 0, 0, 0, std::vector<uint8_t>(6, 0), 0, 0)).status,
        status::kInvalidParams);
    EXPECT_EQ(ok(op::kLeSetAdvData, std::vector<uint8_t>(32, 0x20)).status, status::kInvalidParams);
    // Own random address without one set.
    EXPECT_EQ(ok(op::kLeSetAdvParams, advParams(0x100, 0, 1)).status, 0);
    // Own address type random (third argument 1) is accepted in the parameters. The missing random
    // address is only caught at enable.
    EXPECT_EQ(ok(op::kLeSetAdvEnable, {1}).status, status::kInvalidParams);
    EXPECT_EQ(ok(op::kLeSetRandomAddr, {1, 2, 3, 4, 5, 0xC6}).status, 0);
    EXPECT_EQ(ok(op::kLeSetAdvEnable, {1}).status, 0);
    EXPECT_TRUE(ctrl->advertising());
    // Parameters and random address cannot change while advertising.
    EXPECT_EQ(ok(op::kLeSetAdvParams, advParams(0x100, 0)).status, status::kCommandDisallowed);
    EXPECT_EQ(ok(op::kLeSetRandomAddr, {1, 2, 3, 4, 5, 0xC7}).status, status::kCommandDisallowed);
    EXPECT_EQ(ok(op::kLeSetScanParams, {1, 0x10, 0, 0x20, 0, 0, 0}).status, status::kInvalidParams);
    // A test cannot start while advertising.
    EXPECT_EQ(ok(op::kLeTransmitterTest, {0, 37, 0}).status, status::kCommandDisallowed);
}

TEST_F(SimControllerEngine, ADestroyedControllerLeavesNothingOnTheClock)
{
    ASSERT_EQ(ok(op::kLeSetAdvParams, simtest::advParams(0x20, 0)).status, 0);
    ASSERT_EQ(ok(op::kLeSetAdvEnable, {1}).status, 0);
    host->send(op::kReset, {});
    host->send(op::kLeRand, {});
    EXPECT_TRUE(clock.hasEvents());
    // The host goes first, then the controller. Destroying the controller must take its pending
    // events off the clock, so advancing time afterwards calls into no destroyed object.
    host.reset();
    ctrl.reset();
    EXPECT_FALSE(clock.hasEvents());
    clock.advanceTo(clock.now() + 10 * kNsPerMs);
    // A new controller is made after the old one was destroyed.
    make();
}

TEST_F(SimControllerEngine, ResponsesArriveInOrderAfterTheProcessingDelay)
{
    Time t0 = clock.now();
    host->send(op::kReset, {});
    host->send(op::kLeRand, {});
    host->send(op::kReadBdAddr, {});
    // Three commands are sent back to back and must all be answered within 1 ms of simulated time.
    ASSERT_TRUE(host->waitFor([&] { return host->events.size() == 3; }, kNsPerMs));
    EXPECT_EQ(le16(&host->events[0].params[1]), op::kReset);
    EXPECT_EQ(le16(&host->events[1].params[1]), op::kLeRand);
    EXPECT_EQ(le16(&host->events[2].params[1]), op::kReadBdAddr);
    // Answers come in send order, the first exactly responseDelay after the send.
    EXPECT_EQ(host->events[0].t - t0, ctrl->config().responseDelay);
}

} // namespace

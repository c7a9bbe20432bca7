// SMP's input checks against PDUs the scripted peer makes up: each bad
// input gets its Pairing Failed reason, a running pairing ends on our side
// with DM_SEC_PAIR_FAIL_IND and no key, and a good pairing on the same link
// completes afterwards. Also the repeated-attempts guard, and encryptions
// nobody on our side started (our controller reporting an Encryption Change
// or a Key Refresh of its own accord).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dm_api.h"
#include "hci_evt.h"
#include "smp_api.h"
#include "smp_peer.hpp"

namespace
{

using namespace stacktest;

constexpr uint8_t kSc = SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG;

class SmpInput : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        r.reset();
        ourKey = r.installEccKey();
        pSmpCfg = &cfg;
        r.app = [](dmEvt_t *e)
        {
            if (e->hdr.event == DM_SEC_PAIR_IND)
            {
                DmSecPairRsp(static_cast<dmConnId_t>(e->hdr.param), FALSE, kSc, e->pairInd.iKeyDist,
                             e->pairInd.rKeyDist);
            }
        };
        ASSERT_TRUE(peer.connectAsCentral());
        r.events.clear();
    }

    // The Pairing Failed we answer with, and what the application heard.
    void expectRefused(uint8_t reason, bool pairingRan)
    {
        const auto got = peer.next();
        ASSERT_TRUE(got.has_value()) << "no answer";
        EXPECT_EQ(cat({{0x05}, {reason}}), *got);
        if (pairingRan)
        {
            ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_FAIL_IND, failsBefore + 1, kSec));
            EXPECT_EQ(reason, r.eventsOf(DM_SEC_PAIR_FAIL_IND).back().evt.hdr.status);
        }
        else
        {
            r.runFor(100 * kMs);
            EXPECT_EQ(failsBefore, r.count(DM_SEC_PAIR_FAIL_IND));
        }
        EXPECT_EQ(0u, r.count(DM_SEC_KEY_IND));
    }

    // A good pairing on the same link completes.
    void thenAGoodPairing()
    {
        const size_t done = r.count(DM_SEC_PAIR_CMPL_IND);
        PeerPairing p;
        p.auth = kSc;
        std::string why;
        ASSERT_TRUE(pairAsInitiator(peer, p, &why)) << why;
        EXPECT_TRUE(r.waitEvent(DM_SEC_PAIR_CMPL_IND, done + 1, kSec));
    }

    Bytes request(uint8_t auth = kSc) const
    {
        return {0x01, SMP_IO_NO_IN_NO_OUT, 0, auth, 16, SMP_KEY_DIST_ID, SMP_KEY_DIST_ID};
    }

    // Request sent, our response taken.
    void started(uint8_t auth = kSc)
    {
        failsBefore = r.count(DM_SEC_PAIR_FAIL_IND);
        peer.send(request(auth));
        ASSERT_FALSE(peer.expect(0x02).empty());
    }

    // What our controller reports of our link on its own accord, through
    // our HCI layer's parser: an Encryption Change (enabled) or an
    // Encryption Key Refresh Complete, both with success.
    std::vector<std::vector<uint8_t>> unaskedEncryptions() const
    {
        const uint16_t h = DmConnHandle(peer.ourId());
        const uint8_t lo = static_cast<uint8_t>(h), hi = static_cast<uint8_t>(h >> 8);
        return {{0x08, 4, 0x00, lo, hi, 0x01}, {0x30, 3, 0x00, lo, hi}};
    }

    void ourControllerSays(std::vector<uint8_t> evt)
    {
        hciEvtProcessMsg(evt.data());
        r.runFor(50 * kMs);
    }

    smpCfg_t cfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};
    Rig r;
    SmpPeer peer{r};
    secEccKey_t ourKey{};
    size_t failsBefore = 0;
};

TEST_F(SmpInput, MalformedPdusWithoutAPairingGetTheirReasonAndNoEvent)
{
    const struct
    {
        Bytes pdu;
        uint8_t reason;
    } cases[] = {
        {{0x01, 0x03, 0x00, 0x01, 0x10, 0x02}, SMP_ERR_INVALID_PARAM},             // one byte short
        {{0x01, 0x03, 0x00, 0x01, 0x10, 0x02, 0x02, 0x00}, SMP_ERR_INVALID_PARAM}, // one too many
        {{0x0F, 0x00}, SMP_ERR_COMMAND_NOT_SUP},                                   // unknown code
        {{0x00}, SMP_ERR_COMMAND_NOT_SUP},
        {{}, SMP_ERR_INVALID_PARAM},                        // no code at all
        {{0x0B, 0x01}, SMP_ERR_COMMAND_NOT_SUP},            // a Security Request at the peripheral
        {cat({{0x03}, Bytes(16, 0)}), SMP_ERR_UNSPECIFIED}, // a confirm with no pairing
        {{0x01, 0x07, 0x00, 0x01, 0x10, 0x02, 0x02}, SMP_ERR_INVALID_PARAM}, // I/O capability 7
        {{0x01, 0x03, 0x00, 0x01, 0x06, 0x02, 0x02}, SMP_ERR_INVALID_PARAM}, // key size 6
        {{0x01, 0x03, 0x00, 0x01, 0x11, 0x02, 0x02}, SMP_ERR_INVALID_PARAM}, // key size 17
        {{0x01, 0x03, 0x02, 0x01, 0x10, 0x02, 0x02}, SMP_ERR_INVALID_PARAM}, // OOB flag 2
    };
    for (const auto &c : cases)
    {
        failsBefore = r.count(DM_SEC_PAIR_FAIL_IND);
        peer.send(c.pdu);
        expectRefused(c.reason, false);
    }
    EXPECT_EQ(0u, r.count(DM_SEC_PAIR_IND));
    thenAGoodPairing();
}

// The same checks on the Pairing Response when we are central.
TEST_F(SmpInput, AResponseOutOfRangeEndsOurPairingWithInvalidParameters)
{
    peer.disconnect();
    ASSERT_TRUE(peer.acceptAsPeripheral());
    const Bytes cases[] = {
        {0x02, 0x05, 0x00, 0x01, 0x10, 0x00, 0x00}, // I/O capability 5
        {0x02, 0x03, 0x02, 0x01, 0x10, 0x00, 0x00}, // OOB flag 2
        {0x02, 0x03, 0x00, 0x01, 0x11, 0x00, 0x00}, // key size 17
        {0x02, 0x03, 0x00, 0x01, 0x06, 0x00, 0x00}, // key size 6
    };
    for (const Bytes &rsp : cases)
    {
        failsBefore = r.count(DM_SEC_PAIR_FAIL_IND);
        DmSecPairReq(peer.ourId(), FALSE, SMP_AUTH_BOND_FLAG, SMP_KEY_DIST_ID, SMP_KEY_DIST_ENC);
        ASSERT_FALSE(peer.expect(0x01).empty());
        peer.send(rsp);
        expectRefused(SMP_ERR_INVALID_PARAM, true);
        r.runFor(3 * kSec); // past the repeated-attempts guard
    }
}

TEST_F(SmpInput, ASecondPairingRequestMidPairingEndsItOnBothSides)
{
    started();
    peer.send(request());
    expectRefused(SMP_ERR_UNSPECIFIED, true);
    thenAGoodPairing();
}

TEST_F(SmpInput, AnUnexpectedPduEndsThePairing)
{
    started();
    // A DHKey check before any public key.
    peer.send(cat({{0x0D}, Bytes(16, 0x5A)}));
    expectRefused(SMP_ERR_UNSPECIFIED, true);
    thenAGoodPairing();
}

TEST_F(SmpInput, AWrongLengthMidPairingEndsIt)
{
    started();
    peer.send(cat({{0x0C}, Bytes(63, 0x11)}));
    expectRefused(SMP_ERR_INVALID_PARAM, true);
    thenAGoodPairing();
}

TEST_F(SmpInput, AWrongLegacyConfirmValue)
{
    started(SMP_AUTH_BOND_FLAG);
    peer.send(cat({{0x03}, Bytes(16, 0x33)}));
    ASSERT_FALSE(peer.expect(0x03).empty());
    peer.send(cat({{0x04}, Bytes(16, 0x44)}));
    expectRefused(SMP_ERR_CONFIRM_VALUE, true);
    thenAGoodPairing();
}

TEST_F(SmpInput, AWrongDhKeyCheckValue)
{
    started();
    peer.send(cat({{0x0C}, peer.publicKey()}));
    ASSERT_FALSE(peer.expect(0x0C).empty());
    ASSERT_FALSE(peer.expect(0x03).empty());
    // A nonce that does not match our confirm is fine for us; the peer
    // checks ours. Here the peer's DHKey check is made up instead.
    peer.send(cat({{0x04}, Bytes(16, 0x44)}));
    ASSERT_FALSE(peer.expect(0x04).empty());
    peer.send(cat({{0x0D}, Bytes(16, 0x55)}));
    expectRefused(SMP_ERR_DH_KEY_CHECK, true);
    thenAGoodPairing();
}

TEST_F(SmpInput, AnOffCurvePublicKeyFailsWithDhKeyCheckAndNoDhKeyRequest)
{
    started();
    Bytes pk = peer.publicKey();
    pk[63] ^= 0x01; // Y off the curve
    const size_t before = r.transport().engineOpcodes().size();
    peer.send(cat({{0x0C}, pk}));
    ASSERT_FALSE(peer.expect(0x0C).empty()) << "the responder's key goes first";
    expectRefused(SMP_ERR_DH_KEY_CHECK, true);
    const auto ops = r.transport().engineOpcodes();
    EXPECT_EQ(ops.end(), std::find(ops.begin() + static_cast<long>(before), ops.end(), 0x2026))
        << "no LE Generate DHKey for a key off the curve";
    thenAGoodPairing();
}

TEST_F(SmpInput, OurOwnPublicKeyReflectedBackFails)
{
    started();
    Bytes mirror;
    for (int i = 31; i >= 0; i--)
    {
        mirror.push_back(ourKey.pubKey_x[i]);
    }
    for (int i = 31; i >= 0; i--)
    {
        mirror.push_back(ourKey.pubKey_y[i]);
    }
    peer.send(cat({{0x0C}, mirror}));
    expectRefused(SMP_ERR_DH_KEY_CHECK, true);
    thenAGoodPairing();
}

TEST_F(SmpInput, TheFourthAttemptWithinTheGuardTimeIsRefusedThenPairingWorksAgain)
{
    for (int i = 0; i < 3; i++)
    {
        started();
        peer.send(request());
        expectRefused(SMP_ERR_UNSPECIFIED, true);
    }
    const size_t pairInds = r.count(DM_SEC_PAIR_IND);
    failsBefore = r.count(DM_SEC_PAIR_FAIL_IND);
    peer.send(request());
    expectRefused(SMP_ERR_ATTEMPTS, false);
    EXPECT_EQ(pairInds, r.count(DM_SEC_PAIR_IND)) << "the application hears nothing of it";

    r.runFor(3 * kSec);
    thenAGoodPairing();
}

TEST_F(SmpInput, APairingFailedFromThePeerEndsOursWithItsReasonAndIsNotAnswered)
{
    started();
    peer.send({0x05, SMP_ERR_PASSKEY_ENTRY});
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_FAIL_IND, failsBefore + 1, kSec));
    EXPECT_EQ(SMP_ERR_PASSKEY_ENTRY, r.eventsOf(DM_SEC_PAIR_FAIL_IND).back().evt.hdr.status);
    EXPECT_FALSE(peer.next(200 * kMs).has_value());
    thenAGoodPairing();
}

TEST_F(SmpInput, AnLtkRequestInTheMiddleOfAPairingIsRefusedAndEndsIt)
{
    started();
    EXPECT_EQ(HCI_ERR_KEY_MISSING, peer.startEncryption(Bytes(16, 0x77)));
    expectRefused(SMP_ERR_UNSPECIFIED, true);
    EXPECT_EQ(0u, r.count(DM_SEC_LTK_REQ_IND)) << "the running pairing answered it";
    EXPECT_EQ(1u, r.count(DM_SEC_ENCRYPT_FAIL_IND));
}

// Legacy, as peripheral: the central may start encrypting as soon as it
// has our Pairing Random, while our STK still comes back from our
// controller (its LE Encrypt answers slowed down here). The LTK request
// waits for the STK and is answered with it; when the STK cannot be made,
// the waiting request gets the negative reply and the pairing fails.
TEST_F(SmpInput, ALegacyLtkRequestBeforeOurStkWaitsForIt)
{
    constexpr uint16_t kLeEncrypt = 0x2017;
    r.ours().slowCommand(kLeEncrypt, 2 * kSec);
    PeerPairing p;
    p.auth = SMP_AUTH_BOND_FLAG;
    std::string why;
    ASSERT_TRUE(pairUpToEncryption(peer, p, &why)) << why;
    EXPECT_EQ(0, peer.startEncryption(p.key));
    const auto key = peer.next();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(0x06, (*key)[0]) << "Encryption Information, over the STK";
    EXPECT_EQ(0u, r.count(DM_SEC_LTK_REQ_IND));
    EXPECT_EQ(0u, r.count(DM_SEC_PAIR_FAIL_IND));
    peer.disconnect();

    ASSERT_TRUE(peer.connectAsCentral());
    r.events.clear();
    p = PeerPairing{};
    p.auth = SMP_AUTH_BOND_FLAG;
    ASSERT_TRUE(pairUpToEncryption(peer, p, &why)) << why;
    ASSERT_TRUE(r.peer().cmd(0x2019, cat({le16(peer.handle()), Bytes(8, 0), le16(0), p.key})));
    r.runFor(300 * kMs); // the request is with us, the STK not yet
    ASSERT_EQ(0u, r.count(DM_SEC_PAIR_FAIL_IND));
    // Our controller fails the STK's LE Encrypt (its own answer comes
    // later and finds nothing waiting).
    std::vector<uint8_t> failed = {0x0E, 20, 0x01, 0x17, 0x20, 0x1F};
    failed.resize(2 + 20, 0x00);
    hciEvtProcessMsg(failed.data());
    EXPECT_EQ(std::optional<uint8_t>(HCI_ERR_KEY_MISSING), peer.encryptionChange());
    expectRefused(SMP_ERR_UNSPECIFIED, true);
    EXPECT_EQ(1u, r.count(DM_SEC_ENCRYPT_FAIL_IND));
}

// Our keys go over the pairing's own encryption only: an encryption that
// comes while the pairing waits for its own carries none, and the pairing's
// encryption, when it comes, still does.
TEST_F(SmpInput, KeysWaitForThePairingsOwnEncryption)
{
    for (const std::vector<uint8_t> &evt : unaskedEncryptions())
    {
        SCOPED_TRACE(evt[0] == 0x08 ? "an encryption change" : "a key refresh");
        PeerPairing p;
        p.auth = SMP_AUTH_BOND_FLAG; // legacy Just Works
        std::string why;
        ASSERT_TRUE(pairUpToEncryption(peer, p, &why)) << why;
        ourControllerSays(evt);
        const auto early = peer.next(500 * kMs);
        EXPECT_FALSE(early.has_value()) << "a PDU of code " << int((*early)[0]);
        EXPECT_EQ(0u, r.count(DM_SEC_PAIR_CMPL_IND));

        ASSERT_EQ(0, peer.startEncryption(p.key));
        const auto key = peer.next();
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(0x06, (*key)[0]) << "Encryption Information, over the pairing's key";
        peer.disconnect();
        ASSERT_TRUE(peer.connectAsCentral());
        r.events.clear();
    }
}

// An encryption the device manager neither started nor answered counts at
// the lowest level with no stored key, whatever the link's last encryption
// was (here one with a stored LTK at the authenticated level).
TEST_F(SmpInput, AnEncryptionTheDeviceManagerDidNotStartHasTheLowestLevelAndNoStoredKey)
{
    peer.disconnect();
    ASSERT_TRUE(peer.acceptAsPeripheral());
    for (const std::vector<uint8_t> &evt : unaskedEncryptions())
    {
        SCOPED_TRACE(evt[0] == 0x08 ? "an encryption change" : "a key refresh");
        r.events.clear();
        dmSecLtk_t ltk{};
        std::memset(ltk.key, 0x5A, sizeof(ltk.key));
        DmSecEncryptReq(peer.ourId(), DM_SEC_LEVEL_ENC_AUTH, &ltk);
        ASSERT_TRUE(peer.answerLtkRequest(Bytes(16, 0x5A)));
        ASSERT_TRUE(r.waitEvent(DM_SEC_ENCRYPT_IND));
        ASSERT_TRUE(r.eventsOf(DM_SEC_ENCRYPT_IND)[0].evt.encryptInd.usingLtk);
        ASSERT_EQ(DM_SEC_LEVEL_ENC_AUTH, DmConnSecLevel(peer.ourId()));

        ourControllerSays(evt);
        ASSERT_TRUE(r.waitEvent(DM_SEC_ENCRYPT_IND, 2));
        EXPECT_FALSE(r.eventsOf(DM_SEC_ENCRYPT_IND)[1].evt.encryptInd.usingLtk);
        EXPECT_EQ(DM_SEC_LEVEL_ENC, DmConnSecLevel(peer.ourId()));
    }
}

// A pairing that fails in its first passkey round leaves nothing (method,
// passkey, check values) that a following Just Works pairing would use.
TEST_F(SmpInput, AFailedPasskeyPairingLeavesNothingBehindForTheNextPairing)
{
    cfg.ioCap = SMP_IO_DISP_ONLY;
    r.app = [](dmEvt_t *e)
    {
        const dmConnId_t id = static_cast<dmConnId_t>(e->hdr.param);
        if (e->hdr.event == DM_SEC_PAIR_IND)
        {
            DmSecPairRsp(id, FALSE, kSc, e->pairInd.iKeyDist, e->pairInd.rKeyDist);
        }
        else if (e->hdr.event == DM_SEC_AUTH_REQ_IND)
        {
            uint8_t pk[3] = {0x40, 0xE2, 0x01}; // 123456
            DmSecAuthRsp(id, 3, pk);
        }
    };
    PeerPairing wrong;
    wrong.io = SMP_IO_KEY_ONLY;
    wrong.auth = kSc | SMP_AUTH_MITM_FLAG;
    wrong.passkey = 111111;
    std::string why;
    EXPECT_FALSE(pairAsInitiator(peer, wrong, &why));
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_FAIL_IND, 1, kSec));
    EXPECT_EQ(SMP_ERR_CONFIRM_VALUE, r.eventsOf(DM_SEC_PAIR_FAIL_IND)[0].evt.hdr.status);
    r.runFor(200 * kMs);
    thenAGoodPairing();
}
// A refused LE Read Local P-256 Public Key leaves no key: the application
// hands on the zero key of the failed result, as it hands on any, and
// Secure Connections stay off (no zero key goes on the air); a legacy
// pairing still works. The same after a reset of a device that had a key
// before: that key went with the controller's key pair and is not used.
class SmpWithoutPublicKey : public ::testing::TestWithParam<bool>
{
};

TEST_P(SmpWithoutPublicKey, AFailedKeyReadLeavesSecureConnectionsOff)
{
    const bool keyBeforeReset = GetParam();
    Rig r;
    r.reset();
    smpCfg_t cfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};
    pSmpCfg = &cfg;
    if (keyBeforeReset)
    {
        r.installEccKey();
        r.reset();
        r.events.clear();
    }
    r.app = [](dmEvt_t *e)
    {
        if (e->hdr.event == DM_SEC_ECC_KEY_IND)
        {
            DmSecSetEccKey(&e->eccMsg.data.key);
        }
        else if (e->hdr.event == DM_SEC_PAIR_IND)
        {
            DmSecPairRsp(static_cast<dmConnId_t>(e->hdr.param), FALSE, kSc, e->pairInd.iKeyDist,
                         e->pairInd.rKeyDist);
        }
    };
    DmSecGenerateEccKeyReq();
    // Our controller's answer, a failure, before the model's own comes (which
    // then finds no request waiting).
    std::vector<uint8_t> failed = {0x3E, 66, 0x08, 0x1F};
    failed.resize(2 + 66, 0x00);
    hciEvtProcessMsg(failed.data());
    ASSERT_TRUE(r.waitEvent(DM_SEC_ECC_KEY_IND));
    r.runFor(200 * kMs);
    ASSERT_EQ(1u, r.count(DM_SEC_ECC_KEY_IND));
    ASSERT_EQ(0x1F, r.eventsOf(DM_SEC_ECC_KEY_IND)[0].evt.hdr.status);

    SmpPeer peer{r};
    ASSERT_TRUE(peer.connectAsCentral());
    PeerPairing p;
    p.auth = kSc;
    std::string why;
    ASSERT_TRUE(pairAsInitiator(peer, p, &why)) << why;
    EXPECT_EQ(0, p.pres[3] & SMP_AUTH_SC_FLAG) << "our response offers Secure Connections";
    EXPECT_FALSE(p.sc);
    for (const Bytes &pdu : peer.all())
    {
        EXPECT_NE(0x0C, pdu[0]) << "a Pairing Public Key went out";
    }
}

INSTANTIATE_TEST_SUITE_P(KeyRead, SmpWithoutPublicKey, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i)
                         { return i.param ? "AfterAResetOfADeviceThatHadAKey" : "AtStart"; });

} // namespace

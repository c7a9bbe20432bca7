// SMP against a scripted peer on the virtual controller: legacy pairing and
// LE Secure Connections in both roles, the pairing methods, key
// distribution, encrypted reconnection with the keys, and the application's
// answers (passkey, comparison, LTK) given from inside its DM callback.
#include <gtest/gtest.h>

#include <cstring>

#include "dm_api.h"
#include "smp_api.h"
#include "smp_peer.hpp"

namespace
{

using namespace stacktest;

// The identity key installed as ours in every test; the IRK the peer receives during key
// distribution (p.ourIrk) is compared against it.
const Bytes kLocalIrk = hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");

// The application: answers as its settings say.
struct App
{
    // SMP reads this configuration through pSmpCfg, which holds a pointer to it, so a test that
    // changes cfg.ioCap after SetUp still changes the IO capability that pairing uses.
    smpCfg_t cfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};
    // AuthReq flags we answer a peer's Pairing Request with; tests add the MITM and SC flags to
    // steer the pairing method.
    uint8_t auth = SMP_AUTH_BOND_FLAG;
    // Our wish lists for both distributions; answer() intersects them with what the peer's request
    // offered, so we never agree to a key the peer did not propose.
    uint8_t iDist = SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID | SMP_KEY_DIST_SIGN;
    uint8_t rDist = SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID | SMP_KEY_DIST_SIGN;
    // Given for every passkey request, whether we display it or enter it; both sides must use the
    // same number for the pairing to succeed.
    uint32_t passkey = 123456;
    int compare = 1; // 1 confirm, 0 reject, -1 no answer
    // DM_SEC_LTK_REQ_IND: the key to answer with, none for the negative reply.
    std::optional<Bytes> ltk;
    uint8_t ltkLevel = DM_SEC_LEVEL_ENC;
    // Written on each DM_SEC_COMPARE_IND, so tests can check that both sides showed the same
    // value.
    uint32_t shown = 0; // the comparison value we showed

    // SetUp calls this after resetting the rig; from then on every DM event goes to answer(), so
    // the application's replies are made from inside its own callback.
    void install(Rig &r)
    {
        pSmpCfg = &cfg;
        Bytes irk = kLocalIrk;
        DmSecSetLocalIrk(irk.data());
        r.app = [this](dmEvt_t *e) { answer(e); };
    }

    void answer(dmEvt_t *e)
    {
        // For these events the connection id travels in hdr.param.
        const dmConnId_t id = static_cast<dmConnId_t>(e->hdr.param);
        switch (e->hdr.event)
        {
            // FALSE means no OOB data; each distribution is our list ANDed with the peer's. For
            // example, iDist ID against a peer's 0x0F leaves only ID.
            case DM_SEC_PAIR_IND:
                DmSecPairRsp(id, FALSE, auth, static_cast<uint8_t>(iDist & e->pairInd.iKeyDist),
                             static_cast<uint8_t>(rDist & e->pairInd.rKeyDist));
                break;
            case DM_SEC_AUTH_REQ_IND:
            {
                // The passkey goes out in three bytes, least significant first: 654321 is
                // 0x09FBF1, sent as F1 FB 09.
                uint8_t pk[3] = {static_cast<uint8_t>(passkey), static_cast<uint8_t>(passkey >> 8),
                                 static_cast<uint8_t>(passkey >> 16)};
                DmSecAuthRsp(id, 3, pk);
                break;
            }
            case DM_SEC_COMPARE_IND:
                shown = DmSecGetCompareValue(e->cnfInd.confirm);
                // With compare at -1 no reply is sent, which the timeout test relies on to leave
                // pairing hanging.
                if (compare >= 0)
                {
                    DmSecCompareRsp(id, compare == 1);
                }
                break;
            // With ltk set we reply positively at ltkLevel; without one the negative reply makes
            // the peer's encryption fail with HCI_ERR_KEY_MISSING.
            case DM_SEC_LTK_REQ_IND:
                if (ltk)
                {
                    DmSecLtkRsp(id, TRUE, ltkLevel, ltk->data());
                }
                else
                {
                    DmSecLtkRsp(id, FALSE, 0, nullptr);
                }
                break;
            default:
                break;
        }
    }
};

class SmpPairing : public ::testing::Test
{
  protected:
    // The order matters: reset the rig, install our ECC key, then the application, and finally
    // drop the events of setup so that tests count only those of their own links.
    void SetUp() override
    {
        r.reset();
        ourKey = r.installEccKey();
        app.install(r);
        r.events.clear();
    }

    // Security events of the link, in order.
    std::vector<uint8_t> secEvents() const
    {
        std::vector<uint8_t> out;
        for (const Logged &l : r.events)
        {
            // Keeps the codes from DM_SEC_PAIR_CMPL_IND through DM_SEC_COMPARE_IND in delivery
            // order; the expected sequences in the tests are written against this range.
            if (l.evt.hdr.event >= DM_SEC_PAIR_CMPL_IND && l.evt.hdr.event <= DM_SEC_COMPARE_IND)
            {
                out.push_back(l.evt.hdr.event);
            }
        }
        return out;
    }

    // Key events in the order they were delivered; tests index them by that order.
    std::vector<dmSecKeyIndEvt_t> keys() const
    {
        std::vector<dmSecKeyIndEvt_t> out;
        for (const Logged &l : r.eventsOf(DM_SEC_KEY_IND))
        {
            out.push_back(l.evt.keyInd);
        }
        return out;
    }

    Rig r;
    App app;
    // Declared after r because members are initialised in declaration order and the peer is built
    // on the rig.
    SmpPeer peer{r};
    secEccKey_t ourKey{};
};

// Copies n bytes into a Bytes so fixed-size key fields can be compared with the peer's records.
Bytes bytes(const uint8_t *p, size_t n)
{
    return Bytes(p, p + n);
}

TEST_F(SmpPairing, LegacyJustWorksAsPeripheralBondsWithEveryKeyAndReconnectsEncrypted)
{
    ASSERT_TRUE(peer.connectAsCentral());
    PeerPairing p; // no SC flag: legacy
    std::string why;
    ASSERT_TRUE(pairAsInitiator(peer, p, &why)) << why;
    // The peer's side of the exchange is finished once pairAsInitiator returns, but our completion
    // event is still waited for.
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_CMPL_IND));

    // Four key events: the LTK we sent, then the peer's LTK, IRK and CSRK. No DM_SEC_LTK_REQ_IND
    // appears between them.
    EXPECT_EQ(
        (std::vector<uint8_t>{DM_SEC_PAIR_IND, DM_SEC_ENCRYPT_IND, DM_SEC_KEY_IND, DM_SEC_KEY_IND,
                              DM_SEC_KEY_IND, DM_SEC_KEY_IND, DM_SEC_PAIR_CMPL_IND}),
        secEvents())
        << "no LTK request reaches the application while the pairing answers it";
    EXPECT_EQ(SMP_AUTH_BOND_FLAG, r.eventsOf(DM_SEC_PAIR_CMPL_IND)[0].evt.pairCmpl.auth);
    // During pairing the link is encrypted with the key that pairing itself produced, so usingLtk
    // is false.
    EXPECT_FALSE(r.eventsOf(DM_SEC_ENCRYPT_IND)[0].evt.encryptInd.usingLtk);
    EXPECT_EQ(DM_SEC_LEVEL_ENC, DmConnSecLevel(peer.ourId()));

    const auto k = keys();
    ASSERT_EQ(4u, k.size());
    // 1: the LTK we distributed, as the peer received it.
    EXPECT_EQ(DM_KEY_LOCAL_LTK, k[0].type);
    EXPECT_EQ(p.ourLtk, bytes(k[0].keyData.ltk.key, 16));
    EXPECT_EQ(p.ourRand, bytes(k[0].keyData.ltk.rand, 8));
    EXPECT_EQ(p.ourEdiv, k[0].keyData.ltk.ediv);
    EXPECT_EQ(DM_SEC_LEVEL_ENC, k[0].secLevel);
    EXPECT_EQ(16, k[0].encKeyLen);
    // 2: the peer's, 4: its IRK with its identity, 8: its CSRK.
    EXPECT_EQ(DM_KEY_PEER_LTK, k[1].type);
    EXPECT_EQ(p.peerLtk, bytes(k[1].keyData.ltk.key, 16));
    EXPECT_EQ(p.peerRand, bytes(k[1].keyData.ltk.rand, 8));
    EXPECT_EQ(p.peerEdiv, k[1].keyData.ltk.ediv);
    EXPECT_EQ(DM_KEY_IRK, k[2].type);
    EXPECT_EQ(p.peerIrk, bytes(k[2].keyData.irk.key, 16));
    EXPECT_EQ(Bytes(kPeerAddr, kPeerAddr + 6), bytes(k[2].keyData.irk.bdAddr, 6));
    EXPECT_EQ(DM_ADDR_PUBLIC, k[2].keyData.irk.addrType);
    EXPECT_EQ(DM_KEY_CSRK, k[3].type);
    EXPECT_EQ(p.peerCsrk, bytes(k[3].keyData.csrk.key, 16));
    // Our identity: the local IRK and the public address.
    EXPECT_EQ(kLocalIrk, p.ourIrk);
    // The identity address we distributed: an address-type byte of 0x00 followed by the six bytes
    // of kOurAddr.
    EXPECT_EQ(cat({{0x00}, Bytes(kOurAddr, kOurAddr + 6)}), p.ourIdAddr);
    EXPECT_EQ(16u, p.ourCsrk.size());

    // Reconnection: the peer encrypts with the key we gave it; the
    // application finds it by EDIV and random number.
    peer.disconnect();
    // The security level is per link and falls back to NONE once the link is gone.
    EXPECT_EQ(DM_SEC_LEVEL_NONE, DmConnSecLevel(peer.ourId()));
    ASSERT_TRUE(peer.connectAsCentral());
    // Set before encryption starts, because the LTK request is answered synchronously from the
    // callback.
    app.ltk = p.ourLtk;
    EXPECT_EQ(0, peer.startEncryption(p.ourLtk, p.ourRand, p.ourEdiv));
    // Events were not cleared, so the first DM_SEC_ENCRYPT_IND is from pairing; waiting for two
    // means waiting for the reconnection's.
    ASSERT_TRUE(r.waitEvent(DM_SEC_ENCRYPT_IND, 2));
    const auto req = r.eventsOf(DM_SEC_LTK_REQ_IND);
    ASSERT_EQ(1u, req.size());
    EXPECT_EQ(p.ourEdiv, req[0].evt.ltkReqInd.encDiversifier);
    EXPECT_EQ(p.ourRand, bytes(req[0].evt.ltkReqInd.randNum, 8));
    EXPECT_TRUE(r.eventsOf(DM_SEC_ENCRYPT_IND)[1].evt.encryptInd.usingLtk);
    EXPECT_EQ(DM_SEC_LEVEL_ENC, DmConnSecLevel(peer.ourId()));

    // And a key the application does not have: the negative reply.
    peer.disconnect();
    ASSERT_TRUE(peer.connectAsCentral());
    app.ltk.reset();
    // The negative reply reaches the peer as HCI_ERR_KEY_MISSING, and our side reports the same
    // status.
    EXPECT_EQ(HCI_ERR_KEY_MISSING, peer.startEncryption(p.ourLtk, p.ourRand, p.ourEdiv));
    ASSERT_TRUE(r.waitEvent(DM_SEC_ENCRYPT_FAIL_IND));
    EXPECT_EQ(HCI_ERR_KEY_MISSING, r.eventsOf(DM_SEC_ENCRYPT_FAIL_IND)[0].evt.hdr.status);
    EXPECT_EQ(DM_SEC_LEVEL_NONE, DmConnSecLevel(peer.ourId()));
}

TEST_F(SmpPairing, LegacyJustWorksAsCentralAndItsStoredKeyEncryptsTheNextLink)
{
    ASSERT_TRUE(peer.acceptAsPeripheral());
    // FALSE for no OOB; we will send only our identity and ask the peer for its LTK and identity.
    DmSecPairReq(peer.ourId(), FALSE, SMP_AUTH_BOND_FLAG, SMP_KEY_DIST_ID,
                 SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID);
    PeerPairing p;
    std::string why;
    ASSERT_TRUE(pairAsResponder(peer, p, &why)) << why;
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_CMPL_IND));
    // No DM_SEC_PAIR_IND here, because we initiated the pairing ourselves.
    EXPECT_EQ((std::vector<uint8_t>{DM_SEC_ENCRYPT_IND, DM_SEC_KEY_IND, DM_SEC_KEY_IND,
                                    DM_SEC_PAIR_CMPL_IND}),
              secEvents());
    const auto k = keys();
    // Only the peer's keys are reported: its LTK and its IRK. We distributed just our identity.
    ASSERT_EQ(2u, k.size());
    EXPECT_EQ(DM_KEY_PEER_LTK, k[0].type);
    EXPECT_EQ(p.peerLtk, bytes(k[0].keyData.ltk.key, 16));
    EXPECT_EQ(DM_KEY_IRK, k[1].type);
    EXPECT_EQ(kLocalIrk, p.ourIrk) << "we distributed our identity";
    EXPECT_TRUE(p.ourLtk.empty()) << "the central distributes no LTK when not asked";

    // The next link is encrypted with the peer's LTK.
    peer.disconnect();
    r.peer().cmd(0x200A, {0x00});
    ASSERT_TRUE(peer.acceptAsPeripheral());
    // Rebuilds the stored key from the key event: the LTK, its random number and its EDIV.
    dmSecLtk_t ltk{};
    std::memcpy(ltk.key, k[0].keyData.ltk.key, 16);
    std::memcpy(ltk.rand, k[0].keyData.ltk.rand, 8);
    ltk.ediv = k[0].keyData.ltk.ediv;
    DmSecEncryptReq(peer.ourId(), DM_SEC_LEVEL_ENC, &ltk);
    Bytes rand;
    uint16_t ediv = 0;
    // The peer answers the controller's LTK request with the key it distributed and reports which
    // random number and EDIV we sent, both of which must match what it gave us.
    ASSERT_TRUE(peer.answerLtkRequest(p.peerLtk, &rand, &ediv));
    EXPECT_EQ(p.peerRand, rand);
    EXPECT_EQ(p.peerEdiv, ediv);
    ASSERT_TRUE(r.waitEvent(DM_SEC_ENCRYPT_IND, 2));
    EXPECT_TRUE(r.eventsOf(DM_SEC_ENCRYPT_IND)[1].evt.encryptInd.usingLtk);
}

// Secure Connections is tested in both roles; the LTK is derived on each side instead of being
// sent.
TEST_F(SmpPairing, SecureConnectionsJustWorksBothRolesReportTheSharedLtk)
{
    app.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG;
    // Peripheral.
    ASSERT_TRUE(peer.connectAsCentral());
    PeerPairing p;
    p.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG;
    std::string why;
    ASSERT_TRUE(pairAsInitiator(peer, p, &why)) << why;
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_CMPL_IND));
    EXPECT_TRUE(p.sc);
    EXPECT_EQ(SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG,
              r.eventsOf(DM_SEC_PAIR_CMPL_IND)[0].evt.pairCmpl.auth);
    EXPECT_EQ(DM_SEC_LEVEL_ENC, DmConnSecLevel(peer.ourId())) << "Just Works: unauthenticated";
    auto k = keys();
    ASSERT_EQ(3u, k.size()) << "the LTK, the peer's IRK and CSRK";
    EXPECT_EQ(DM_KEY_LOCAL_LTK, k[0].type);
    // p.key is the LTK the peer derived; reporting the same value proves both sides computed it
    // alike.
    EXPECT_EQ(p.key, bytes(k[0].keyData.ltk.key, 16));
    // An LTK from Secure Connections carries an all-zero random number and an EDIV of 0.
    EXPECT_EQ(Bytes(8, 0), bytes(k[0].keyData.ltk.rand, 8));
    EXPECT_EQ(0, k[0].keyData.ltk.ediv);
    EXPECT_TRUE(p.ourLtk.empty()) << "no LTK travels with Secure Connections";
    EXPECT_EQ(kLocalIrk, p.ourIrk);

    // Central, on the next link.
    peer.disconnect();
    // Clears the first link's events so that keys() sees only those of the second.
    r.events.clear();
    ASSERT_TRUE(peer.acceptAsPeripheral());
    DmSecPairReq(peer.ourId(), FALSE, SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, SMP_KEY_DIST_ID,
                 SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID);
    PeerPairing q;
    q.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG;
    ASSERT_TRUE(pairAsResponder(peer, q, &why)) << why;
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_CMPL_IND));
    k = keys();
    // As central we report the derived LTK as the peer's, plus its IRK.
    ASSERT_EQ(2u, k.size());
    EXPECT_EQ(DM_KEY_PEER_LTK, k[0].type);
    EXPECT_EQ(q.key, bytes(k[0].keyData.ltk.key, 16));
    EXPECT_EQ(DM_KEY_IRK, k[1].type);
}

// Pairing Requests and Responses as other hosts send them: desktop hosts
// set the link-key bit (0x08) in both key distributions, and reserved
// AuthReq bits must be ignored on receipt. c1 and f6 take the two PDUs as
// they crossed the air, whatever of them this side cannot use; the keys
// distributed are only those both sides can.
struct RequestBytesCase
{
    const char *name;
    bool peerInitiates;
    uint8_t peerAuth;
    // Used for both the initiator and the responder distribution of the peer's PDU.
    uint8_t peerDist; // both key distributions of the peer's PDU
    uint8_t ourAuth;
};

class SmpRequestBytes : public SmpPairing, public ::testing::WithParamInterface<RequestBytesCase>
{
};

TEST_P(SmpRequestBytes, PairingUsesThePdusAsTheyCrossedTheAir)
{
    const RequestBytesCase &c = GetParam();
    app.auth = c.ourAuth;
    PeerPairing p;
    p.auth = c.peerAuth;
    // The scripted peer sends and accepts the same byte in both distribution fields.
    p.iDist = p.rDist = c.peerDist;
    std::string why;
    if (c.peerInitiates)
    {
        // The tag's settings: identity key from the central, encryption and
        // identity keys from us.
        app.iDist = SMP_KEY_DIST_ID;
        app.rDist = SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID;
        ASSERT_TRUE(peer.connectAsCentral());
        ASSERT_TRUE(pairAsInitiator(peer, p, &why)) << why;
        const auto ind = r.eventsOf(DM_SEC_PAIR_IND);
        ASSERT_EQ(1u, ind.size());
        EXPECT_EQ(c.peerAuth, ind[0].evt.pairInd.auth);
        // The check uses SMP_KEY_DIST_MASK: any bit of the peer's byte outside it is not passed to
        // the application.
        EXPECT_EQ(c.peerDist & SMP_KEY_DIST_MASK, ind[0].evt.pairInd.iKeyDist)
            << "the application is offered only keys this stack distributes";
        EXPECT_EQ(c.peerDist & SMP_KEY_DIST_MASK, ind[0].evt.pairInd.rKeyDist);
        // The Pairing Response we sent: code 0x02, IO capability, OOB flag 0, exactly our own
        // AuthReq with none of the peer's reserved bits, a maximum key size of 16, then the two
        // distributions the application chose.
        EXPECT_EQ((Bytes{0x02, SMP_IO_NO_IN_NO_OUT, 0x00, c.ourAuth, 0x10, SMP_KEY_DIST_ID,
                         SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID}),
                  p.pres);
    }
    else
    {
        ASSERT_TRUE(peer.acceptAsPeripheral());
        DmSecPairReq(peer.ourId(), FALSE, c.ourAuth, SMP_KEY_DIST_ID,
                     SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID);
        ASSERT_TRUE(pairAsResponder(peer, p, &why)) << why;
    }
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_CMPL_IND));
    EXPECT_EQ(0u, r.count(DM_SEC_PAIR_FAIL_IND));
    // Secure Connections is used only when both AuthReqs carry the SC flag; in the legacy rows it
    // is missing on our side.
    EXPECT_EQ((c.ourAuth & c.peerAuth & SMP_AUTH_SC_FLAG) != 0, p.sc);
    EXPECT_EQ(kLocalIrk, p.ourIrk) << "our identity went out";
    // SIGN was in neither of our distributions, so no CSRK is sent even when the peer asks for
    // one.
    EXPECT_TRUE(p.ourCsrk.empty()) << "no key that was not agreed";
}

// Each row is named by its name field in the test output.
INSTANTIATE_TEST_SUITE_P(
    OtherHosts, SmpRequestBytes,
    ::testing::Values(
        // 01 03 00 09 10 0F 0F, answered 02 03 00 01 10 02 03 by the tag.
        RequestBytesCase{"DesktopRequestLegacyAnswer", true, 0x09, 0x0F, SMP_AUTH_BOND_FLAG},
        RequestBytesCase{"DesktopRequestSecureConnections", true, 0x09, 0x0F,
                         SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG},
        RequestBytesCase{"ReservedAuthBitsInTheRequestLegacy", true, 0xC1, 0x07,
                         SMP_AUTH_BOND_FLAG},
        RequestBytesCase{"ReservedAuthBitsInTheRequestSecureConnections", true, 0xC9, 0x0F,
                         SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG},
        RequestBytesCase{"ReservedAuthBitsInTheResponseLegacy", false, 0xC1, 0x07,
                         SMP_AUTH_BOND_FLAG},
        RequestBytesCase{"ReservedAuthBitsInTheResponseSecureConnections", false, 0xC9, 0x07,
                         SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG}),
    [](const ::testing::TestParamInfo<RequestBytesCase> &i) { return i.param.name; });

struct MethodCase
{
    const char *name;
    bool sc;
    bool peerInitiates;
    uint8_t ourIo;
    uint8_t peerIo;
    // Whether our DM_SEC_AUTH_REQ_IND asks us to show the passkey rather than enter it.
    bool weDisplay; // DM_SEC_AUTH_REQ_IND display flag
    // The security level expected on the link once pairing has completed.
    uint8_t level;
};

class SmpPasskey : public SmpPairing, public ::testing::WithParamInterface<MethodCase>
{
};

TEST_P(SmpPasskey, EitherSideEntersThePasskeyAndTheLinkIsAuthenticated)
{
    const MethodCase &c = GetParam();
    // The MITM flag rules out Just Works, so this IO pairing leads to passkey entry.
    const uint8_t auth = static_cast<uint8_t>(SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG |
                                              (c.sc ? SMP_AUTH_SC_FLAG : 0));
    app.cfg.ioCap = c.ourIo;
    app.auth = auth;
    app.passkey = 654321;
    PeerPairing p;
    p.io = c.peerIo;
    p.auth = auth;
    p.passkey = 654321;
    std::string why;
    if (c.peerInitiates)
    {
        ASSERT_TRUE(peer.connectAsCentral());
        ASSERT_TRUE(pairAsInitiator(peer, p, &why)) << why;
    }
    else
    {
        ASSERT_TRUE(peer.acceptAsPeripheral());
        // We send our identity and ask the peer for its LTK.
        DmSecPairReq(peer.ourId(), FALSE, auth, SMP_KEY_DIST_ID, SMP_KEY_DIST_ENC);
        ASSERT_TRUE(pairAsResponder(peer, p, &why)) << why;
    }
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_CMPL_IND));
    const auto req = r.eventsOf(DM_SEC_AUTH_REQ_IND);
    // Exactly one passkey request reaches the application, whichever side displays the passkey and
    // whichever role we have.
    ASSERT_EQ(1u, req.size());
    EXPECT_FALSE(req[0].evt.authReq.oob);
    EXPECT_EQ(c.weDisplay, req[0].evt.authReq.display != FALSE);
    // Passkey entry gives ENC_AUTH under legacy pairing and ENC_LESC under Secure Connections.
    EXPECT_EQ(c.level, DmConnSecLevel(peer.ourId()));
    EXPECT_TRUE(r.eventsOf(DM_SEC_PAIR_CMPL_IND)[0].evt.pairCmpl.auth & SMP_AUTH_MITM_FLAG);
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SmpPasskey,
    ::testing::Values(MethodCase{"LegacyWeDisplayPeerEnters", false, true, SMP_IO_DISP_ONLY,
                                 SMP_IO_KEY_ONLY, true, DM_SEC_LEVEL_ENC_AUTH},
                      MethodCase{"LegacyWeEnterAsCentral", false, false, SMP_IO_KEY_ONLY,
                                 SMP_IO_DISP_ONLY, false, DM_SEC_LEVEL_ENC_AUTH},
                      MethodCase{"ScWeEnterPeerDisplays", true, true, SMP_IO_KEY_ONLY,
                                 SMP_IO_DISP_ONLY, false, DM_SEC_LEVEL_ENC_LESC},
                      MethodCase{"ScBothEnterWeAreCentral", true, false, SMP_IO_KEY_ONLY,
                                 SMP_IO_KEY_ONLY, false, DM_SEC_LEVEL_ENC_LESC}),
    [](const ::testing::TestParamInfo<MethodCase> &i) { return i.param.name; });

TEST_F(SmpPairing, NumericComparisonShowsThePeersValueAndNeedsTheUsersYes)
{
    // DISP_YES_NO on our side against KEY_DISP on the peer's, with SC and MITM on both, selects
    // numeric comparison.
    app.cfg.ioCap = SMP_IO_DISP_YES_NO;
    app.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG | SMP_AUTH_SC_FLAG;
    ASSERT_TRUE(peer.connectAsCentral());
    PeerPairing p;
    p.io = SMP_IO_KEY_DISP;
    p.auth = app.auth;
    std::string why;
    ASSERT_TRUE(pairAsInitiator(peer, p, &why)) << why;
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_CMPL_IND));
    ASSERT_EQ(1u, r.count(DM_SEC_COMPARE_IND));
    // app.shown is set from the event's confirm value and must match the peer's computed value.
    EXPECT_EQ(p.compareValue, app.shown) << "both sides show the same six digits";
    EXPECT_EQ(DM_SEC_LEVEL_ENC_LESC, DmConnSecLevel(peer.ourId()));
}

TEST_F(SmpPairing, ARejectedComparisonAsCentralSendsNumericComparisonFailed)
{
    app.cfg.ioCap = SMP_IO_DISP_YES_NO;
    app.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG | SMP_AUTH_SC_FLAG;
    // Answering no to the comparison must make pairing fail.
    app.compare = 0;
    ASSERT_TRUE(peer.acceptAsPeripheral());
    DmSecPairReq(peer.ourId(), FALSE, app.auth, SMP_KEY_DIST_ID, SMP_KEY_DIST_ENC);
    PeerPairing p;
    p.io = SMP_IO_DISP_YES_NO;
    p.auth = app.auth;
    std::string why;
    // The peer waits for our DHKey Check but gets a Pairing Failed PDU instead; the string is how
    // pairAsResponder reports that.
    EXPECT_FALSE(pairAsResponder(peer, p, &why));
    EXPECT_EQ("our DHKey check: got code 5 (Pairing Failed 12)", why);
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_FAIL_IND));
    EXPECT_EQ(SMP_ERR_NUMERIC_COMPARISON, r.eventsOf(DM_SEC_PAIR_FAIL_IND)[0].evt.hdr.status);
    EXPECT_EQ(p.compareValue, app.shown);
    // Failing before the DHKey checks means the link is never encrypted.
    EXPECT_EQ(0u, r.count(DM_SEC_ENCRYPT_IND));
}

TEST_F(SmpPairing, ARejectedComparisonAsPeripheralSendsNumericComparisonFailed)
{
    app.cfg.ioCap = SMP_IO_DISP_YES_NO;
    app.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG | SMP_AUTH_SC_FLAG;
    app.compare = 0;
    ASSERT_TRUE(peer.connectAsCentral());
    PeerPairing p;
    p.io = SMP_IO_DISP_YES_NO;
    p.auth = app.auth;
    std::string why;
    EXPECT_FALSE(pairAsInitiator(peer, p, &why));
    EXPECT_EQ("our DHKey check: got code 5 (Pairing Failed 12)", why);
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_FAIL_IND));
    EXPECT_EQ(SMP_ERR_NUMERIC_COMPARISON, r.eventsOf(DM_SEC_PAIR_FAIL_IND)[0].evt.hdr.status);
    // Neither keys nor a completion event may follow a rejected comparison.
    EXPECT_EQ(0u, r.count(DM_SEC_KEY_IND));
    EXPECT_EQ(0u, r.count(DM_SEC_PAIR_CMPL_IND));
}

TEST_F(SmpPairing, AnUnansweredComparisonTimesOutAfterThirtySecondsAndSmpFallsSilent)
{
    app.cfg.ioCap = SMP_IO_DISP_YES_NO;
    app.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG | SMP_AUTH_SC_FLAG;
    // No answer at all: pairing stalls until SMP's timer expires.
    app.compare = -1;
    ASSERT_TRUE(peer.connectAsCentral());
    PeerPairing p;
    p.io = SMP_IO_DISP_YES_NO;
    p.auth = app.auth;
    std::string why;
    EXPECT_FALSE(pairAsInitiator(peer, p, &why));
    EXPECT_EQ("our DHKey check: got nothing", why);
    // Waits up to 60 s of simulated time for the first failure event.
    ASSERT_TRUE(r.waitEvent(DM_SEC_PAIR_FAIL_IND, 1, 60 * kSec));
    const Logged fail = r.eventsOf(DM_SEC_PAIR_FAIL_IND)[0];
    EXPECT_EQ(SMP_ERR_TIMEOUT, fail.evt.hdr.status);
    // 30 s after the last PDU we sent (our nonce).
    const auto ours = r.peer().acl;
    sim::Time lastSent = 0;
    for (const auto &a : ours)
    {
        lastSent = a.t;
    }
    // The window allows 20 ms early and 200 ms late around 30 s.
    EXPECT_GE(fail.t - lastSent, 30 * kSec - 20 * kMs);
    EXPECT_LT(fail.t - lastSent, 30 * kSec + 200 * kMs);
    EXPECT_EQ(0u, r.count(DM_SEC_KEY_IND));

    // Silent from now on: a new Pairing Request gets nothing back.
    const size_t before = peer.all().size();
    // A fresh Pairing Request: code 0x01, no IO, no OOB, bonding, key size 16, no keys
    // distributed.
    peer.send({0x01, SMP_IO_NO_IN_NO_OUT, 0, SMP_AUTH_BOND_FLAG, 16, 0, 0});
    r.runFor(2 * kSec);
    // Nothing came back, and the request never reached the application either: there is still only
    // the first DM_SEC_PAIR_IND.
    EXPECT_EQ(before, peer.all().size());
    EXPECT_EQ(1u, r.count(DM_SEC_PAIR_IND));
}

} // namespace

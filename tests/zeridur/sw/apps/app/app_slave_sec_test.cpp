// Peripheral security and privacy: the pairing answers and the bondable
// gate, the keys kept, long-term key requests, address resolution against
// the bond records, the resolving list and the privacy mode at the close.
#include <cstring>

#include "app_slave_test_support.hpp"
#include "smp_api.h"

namespace
{

using namespace slavetest;
using Calls = std::vector<std::string>;

// Two public identity addresses, so a test can tell one peer from the other on the same connection
// id.
const Addr kPhoneA = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const Addr kPhoneB = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F};
// Resolvable private addresses: random, top bits 01.
const Addr kRpa = {0x01, 0x02, 0x03, 0x04, 0x05, 0x4A};

// Asks for bonding and secure connections, and offers only SMP_KEY_DIST_ENC from the initiator and
// ENC plus ID from the responder, so no CSRK is ever stored; the last field, FALSE here, is the
// one SecurityRequests turns on to request security at the open.
const appSecCfg_t kSecCfg = {SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, SMP_KEY_DIST_ENC,
                             SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID, FALSE, FALSE};
// One advertising state with interval 48 and duration 0; the later states have interval 0, so the
// sequence ends after the first.
const appAdvCfg_t kAdvCfg = {{0, 0, 0}, {48, 0, 0}};
const appSlaveCfg_t kOneLink = {1};

class AppSlaveSecTest : public SlaveTest
{
  protected:
    // The base SetUp runs first, so these pointers are the ones in force when a test starts;
    // several tests repoint pAppSecCfg afterwards.
    void SetUp() override
    {
        SlaveTest::SetUp();
        pAppSecCfg = &kSecCfg;
        pAppAdvCfg = &kAdvCfg;
        pAppSlaveCfg = &kOneLink;
    }
};

// The defaults of 7 ask for every key kind in both directions, so the expected answer shows only
// what the configuration allows.
dmEvt_t pairInd(dmConnId_t connId, uint8_t auth, uint8_t iKeys = 7, uint8_t rKeys = 7)
{
    dmEvt_t e = event(DM_SEC_PAIR_IND, connId);
    e.pairInd.auth = auth;
    e.pairInd.iKeyDist = iKeys;
    e.pairInd.rKeyDist = rKeys;
    return e;
}

// Only key[0] and rand[0] are filled, so a test can tell which record's key went out from the
// first byte alone; ediv and rand of 0 match a secure-connections key, and nonzero values give the
// legacy case.
dmEvt_t ltkKey(dmConnId_t connId, uint8_t first, uint16_t ediv = 0, uint8_t randFirst = 0)
{
    dmEvt_t e = event(DM_SEC_KEY_IND, connId);
    e.keyInd.type = DM_KEY_LOCAL_LTK;
    e.keyInd.secLevel = DM_SEC_LEVEL_ENC_LESC;
    e.keyInd.keyData.ltk.key[0] = first;
    e.keyInd.keyData.ltk.ediv = ediv;
    e.keyInd.keyData.ltk.rand[0] = randFirst;
    return e;
}

// The identity address travels with the IRK and is what the resolving list and the record are
// matched against.
dmEvt_t irkKey(dmConnId_t connId, uint8_t first, const Addr &identity)
{
    dmEvt_t e = event(DM_SEC_KEY_IND, connId);
    e.keyInd.type = DM_KEY_IRK;
    e.keyInd.keyData.irk.key[0] = first;
    e.keyInd.keyData.irk.addrType = DM_ADDR_PUBLIC;
    std::memcpy(e.keyInd.keyData.irk.bdAddr, identity.data(), 6);
    return e;
}

// With the default ediv 0 and rand 0, the request cannot name a record by itself and must wait for
// address resolution when the peer address is random.
dmEvt_t ltkReq(dmConnId_t connId, uint16_t ediv = 0, uint8_t randFirst = 0)
{
    dmEvt_t e = event(DM_SEC_LTK_REQ_IND, connId);
    e.ltkReqInd.encDiversifier = ediv;
    e.ltkReqInd.randNum[0] = randFirst;
    return e;
}

dmEvt_t encrypted(dmConnId_t connId, bool usingLtk)
{
    dmEvt_t e = event(DM_SEC_ENCRYPT_IND, connId);
    e.encryptInd.usingLtk = usingLtk ? TRUE : FALSE;
    return e;
}

// A valid bond record as a completed pairing leaves it.
appDbHdl_t bondRecord(const Addr &addr, uint8_t ltkFirst, bool withIrk, uint8_t irkFirst = 0,
                      uint16_t ediv = 0, uint8_t randFirst = 0)
{
    // A copy is made because AppDbNewRecord takes a non-const pointer.
    Addr a = addr;
    appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_PUBLIC, a.data());
    // The connection id is 0 because only the keyInd payload is used, fed straight to the
    // database.
    dmEvt_t ltk = ltkKey(0, ltkFirst, ediv, randFirst);
    AppDbSetKey(hdl, &ltk.keyInd);
    uint8_t mask = DM_KEY_LOCAL_LTK;
    if (withIrk)
    {
        dmEvt_t irk = irkKey(0, irkFirst, addr);
        AppDbSetKey(hdl, &irk.keyInd);
        mask |= DM_KEY_IRK;
    }
    // Validating with the mask of the keys stored is what keeps the record past a close; an
    // unvalidated record is dropped, as ABondingThatNeverCompletesLeavesNoRecord shows.
    AppDbValidateRecord(hdl, mask);
    return hdl;
}

// Pairs with bonding on the link and completes it, the central giving
// its IRK.
void bondOn(dmConnId_t connId, const Addr &identity, uint8_t ltkFirst)
{
    // The central asks for bonding and gives every key kind; the LTK and IRK arrive before the
    // completion, as in a real exchange.
    deliver(pairInd(connId, SMP_AUTH_BOND_FLAG));
    deliver(ltkKey(connId, ltkFirst));
    deliver(irkKey(connId, 0x70, identity));
    deliver(event(DM_SEC_PAIR_CMPL_IND, connId));
}

TEST_F(AppSlaveSecTest, BondingKeepsTheKeysAndEndsBondable)
{
    AppAdvStart(APP_MODE_AUTO_INIT); // no bonds: discoverable and bondable
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    // Clearing here leaves only the calls the pairing causes to be compared.
    clearCalls();
    bondOn(1, kPhoneA, 0x42);
    // The pair response comes on the request, and the resolving-list addition comes at the
    // completion because an IRK with a public identity was received.
    EXPECT_EQ(
        (Calls{"DmSecPairRsp(1,0,0x09,1,3)", "DmPrivAddDevToResList(0,112233445566,7000,A5,1,1)"}),
        periph().calls);
    const appDbHdl_t hdl = AppDbGetHdl(1);
    ASSERT_NE(APP_DB_HDL_NONE, hdl);
    EXPECT_TRUE(AppDbRecordInUse(hdl));
    EXPECT_NE(nullptr, AppDbGetKey(hdl, DM_KEY_LOCAL_LTK, nullptr));
    EXPECT_NE(nullptr, AppDbGetKey(hdl, DM_KEY_IRK, nullptr));
    // No CSRK is stored because neither key set in kSecCfg includes signing.
    EXPECT_EQ(nullptr, AppDbGetKey(hdl, DM_KEY_CSRK, nullptr));
    EXPECT_TRUE(appCheckBonded(1));
    // After a bond exists the device stops being bondable, and the link is flagged so that
    // advertising goes connectable at the close.
    EXPECT_FALSE(appSlaveCb.bondable);
    EXPECT_TRUE(appConnCbById(1)->setConnectable);

    // The close switches advertising to the connectable mode.
    deliver(connClose(1));
    EXPECT_EQ(APP_MODE_CONNECTABLE, appSlaveCb.discMode);
    EXPECT_TRUE(AppDbRecordInUse(hdl)); // validated: kept
}

TEST_F(AppSlaveSecTest, ACentralGivingOnlyItsIrkLeavesKeyMaskFour)
{
    AppSetBondable(TRUE);
    // Static so the address stays valid while pAppSecCfg points to it after the statement ends.
    static const appSecCfg_t idOnly = {SMP_AUTH_BOND_FLAG, SMP_KEY_DIST_ID, 0, FALSE, FALSE};
    pAppSecCfg = &idOnly;
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    // The request offers only the ID key from the initiator and nothing from the responder, so no
    // LTK is ever generated and the received-key mask holds the IRK alone.
    deliver(pairInd(1, SMP_AUTH_BOND_FLAG, SMP_KEY_DIST_ID, 0));
    deliver(irkKey(1, 0x70, kPhoneA));
    deliver(event(DM_SEC_PAIR_CMPL_IND, 1));
    EXPECT_EQ(DM_KEY_IRK, appConnCbById(1)->rcvdKeys);
    const appDbHdl_t hdl = AppDbGetHdl(1);
    EXPECT_NE(nullptr, AppDbGetKey(hdl, DM_KEY_IRK, nullptr));
    EXPECT_EQ(nullptr, AppDbGetKey(hdl, DM_KEY_LOCAL_LTK, nullptr));
}

TEST_F(AppSlaveSecTest, KeySetsFollowTheConfigurationAndTheRequest)
{
    AppSetBondable(TRUE);
    const struct
    {
        const char *name;
        uint8_t addrType;
        Addr addr;
        uint8_t iKeys, rKeys;
        std::string rsp;
    } cases[] = {
        {"public central", DM_ADDR_PUBLIC, kPhoneA, 7, 7, "DmSecPairRsp(1,0,0x09,1,3)"},
        {"random central gives its identity", DM_ADDR_RANDOM, kRpa, 7, 7,
         "DmSecPairRsp(1,0,0x09,3,3)"},
        {"the request limits both", DM_ADDR_RANDOM, kRpa, 0, 2, "DmSecPairRsp(1,0,0x09,0,2)"},
    };
    // Each case opens and closes link 1, so the same connection id is reused with fresh state.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        deliver(connOpen(1, c.addrType, c.addr));
        clearCalls();
        // Auth 0 asks for no bonding, so the response depends only on the key sets; the expected
        // sets match the configuration intersected with the request, the initiator set widened to
        // 3 for a random-address central: 3&0=0 and 3&2=2.
        deliver(pairInd(1, 0, c.iKeys, c.rKeys));
        EXPECT_EQ((Calls{c.rsp}), callsOf("DmSecPairRsp"));
        deliver(connClose(1));
    }
}

TEST_F(AppSlaveSecTest, NotBondableRefusesBondingButKeepsTheLink)
{
    // No AppSetBondable call is made here, so the device is not bondable.
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    clearCalls();
    deliver(pairInd(1, SMP_AUTH_BOND_FLAG));
    // A refused bonding request is cancelled with SMP_ERR_PAIRING_NOT_SUP, and no record is
    // created.
    EXPECT_EQ(1u, apptest::stack().cancels.size());
    EXPECT_EQ(SMP_ERR_PAIRING_NOT_SUP, apptest::stack().cancels[0].reason);
    EXPECT_TRUE(apptest::stack().closes.empty());
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetHdl(1));
    // Pairing without bonding is answered.
    deliver(pairInd(1, 0));
    EXPECT_EQ(1u, callsOf("DmSecPairRsp").size());
}

TEST_F(AppSlaveSecTest, ANewPeerOnABondedPeersEntryIsNotBonded)
{
    AppSetBondable(TRUE);
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    bondOn(1, kPhoneA, 0x42);
    deliver(connClose(1));

    // The same connection id now carries a different peer; the earlier bond must not carry over to
    // it.
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneB));
    EXPECT_FALSE(appCheckBonded(1));
    deliver(pairInd(1, SMP_AUTH_BOND_FLAG));
    ASSERT_EQ(1u, apptest::stack().cancels.size());
    EXPECT_EQ(SMP_ERR_PAIRING_NOT_SUP, apptest::stack().cancels[0].reason);
}

TEST_F(AppSlaveSecTest, ABondedPeerThatLostItsKeysMayBondAgainWhileUnencrypted)
{
    // The record exists, but the device was never made bondable; only the peer's match to a bond
    // record lets its new bonding request through.
    bondRecord(kPhoneA, 0x42, false);
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    clearCalls();
    deliver(pairInd(1, SMP_AUTH_BOND_FLAG));
    EXPECT_TRUE(apptest::stack().cancels.empty());
    EXPECT_EQ(1u, callsOf("DmSecPairRsp").size());

    // Not once the link is encrypted.
    deliver(connClose(1));
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    // Marking the link encrypted turns the same request into a refusal.
    periph().secLevel[1] = DM_SEC_LEVEL_ENC;
    deliver(pairInd(1, SMP_AUTH_BOND_FLAG));
    EXPECT_EQ(1u, apptest::stack().cancels.size());
}

TEST_F(AppSlaveSecTest, ReconnectionGetsTheStoredKeyAndBecomesBonded)
{
    AppSetBondable(TRUE);
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    bondOn(1, kPhoneA, 0x42);
    deliver(connClose(1));

    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    clearCalls();
    // The public address finds the record directly, so the request is answered at once with the
    // stored key.
    deliver(ltkReq(1, 0x1234, 9));
    EXPECT_EQ((Calls{"DmSecLtkRsp(1,1,3)"}), periph().calls);
    ASSERT_EQ(1u, periph().ltkKeys.size());
    EXPECT_EQ(0x42, periph().ltkKeys[0][0]);
    // The stored key was offered: its encryption makes the link bonded, so
    // the CCC values are restored.
    EXPECT_TRUE(appCheckBondByLtk(1));
    deliver(encrypted(1, true));
    EXPECT_TRUE(appCheckBonded(1));
    // The by-LTK flag is only a pending marker and is cleared once encryption with that key
    // completes.
    EXPECT_FALSE(appCheckBondByLtk(1));
}

TEST_F(AppSlaveSecTest, AnUnknownPeersLtkRequestGetsANegativeReply)
{
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneB));
    clearCalls();
    // Both a secure-connections request (ediv and rand zero) and a legacy-style request get the
    // negative reply when no record matches.
    deliver(ltkReq(1));
    deliver(ltkReq(1, 0x1234, 9));
    EXPECT_EQ((Calls{"DmSecLtkRsp(1,0,0)", "DmSecLtkRsp(1,0,0)"}), periph().calls);
    EXPECT_FALSE(appCheckBondByLtk(1));
}

TEST_F(AppSlaveSecTest, ABondingThatNeverCompletesLeavesNoRecord)
{
    AppSetBondable(TRUE);
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    deliver(pairInd(1, SMP_AUTH_BOND_FLAG));
    deliver(ltkKey(1, 0x42));
    // The record already exists after the LTK arrives, before the completion; the failure plus the
    // close remove it because it was never validated.
    EXPECT_TRUE(AppDbCheckBonded());
    deliver(event(DM_SEC_PAIR_FAIL_IND, 1));
    deliver(connClose(1));
    EXPECT_FALSE(AppDbCheckBonded());
}

// ---- Address resolution ----

TEST_F(AppSlaveSecTest, TheSecondRecordsIrkResolvesAndIsBound)
{
    // Records are tried in creation order: IRK 0x61 first, then 0x62.
    bondRecord(kPhoneB, 0x41, true, 0x61);
    const appDbHdl_t second = bondRecord(kPhoneA, 0x42, true, 0x62);
    deliver(connOpen(1, DM_ADDR_RANDOM, kRpa));
    ASSERT_EQ(1u, periph().resolveIrks.size());
    EXPECT_EQ(0x61, periph().resolveIrks[0][0]);
    // An authentication failure means that IRK did not match, so resolution moves on to the next
    // record's IRK with the same address.
    deliver(event(DM_PRIV_RESOLVED_ADDR_IND, 1, HCI_ERR_AUTH_FAILURE));
    ASSERT_EQ(2u, periph().resolveIrks.size());
    EXPECT_EQ(0x62, periph().resolveIrks[1][0]);
    EXPECT_EQ((Calls{"DmPrivResolveAddr(01020304054A,1)", "DmPrivResolveAddr(01020304054A,1)"}),
              callsOf("DmPrivResolveAddr"));
    // Success binds the record whose IRK was in flight, here the second, and ends the resolution.
    deliver(event(DM_PRIV_RESOLVED_ADDR_IND, 1, HCI_SUCCESS));
    EXPECT_EQ(second, AppDbGetHdl(1));
    EXPECT_FALSE(appSlaveCb.inProgress);
}

TEST_F(AppSlaveSecTest, RecordsWithoutAnIrkAreSkipped)
{
    // A record without an IRK cannot resolve, so the first IRK sent is 0x62 from the second
    // record.
    bondRecord(kPhoneB, 0x41, false);
    const appDbHdl_t withIrk = bondRecord(kPhoneA, 0x42, true, 0x62);
    deliver(connOpen(1, DM_ADDR_RANDOM, kRpa));
    ASSERT_EQ(1u, periph().resolveIrks.size());
    EXPECT_EQ(0x62, periph().resolveIrks[0][0]);
    deliver(event(DM_PRIV_RESOLVED_ADDR_IND, 1, HCI_SUCCESS));
    EXPECT_EQ(withIrk, AppDbGetHdl(1));
}

TEST_F(AppSlaveSecTest, ASecureConnectionsLtkRequestWaitsForTheResolution)
{
    bondRecord(kPhoneB, 0x41, true, 0x61);
    bondRecord(kPhoneA, 0x42, true, 0x62);
    deliver(connOpen(1, DM_ADDR_RANDOM, kRpa));
    clearCalls();
    // The request cannot be answered until the record is known, so it is held while the IRKs are
    // tried.
    deliver(ltkReq(1));
    EXPECT_TRUE(callsOf("DmSecLtkRsp").empty());
    deliver(event(DM_PRIV_RESOLVED_ADDR_IND, 1, HCI_ERR_AUTH_FAILURE));
    EXPECT_TRUE(callsOf("DmSecLtkRsp").empty());
    // Once resolution succeeds, the held request is answered with the bound record's LTK, whose
    // first byte is 0x42.
    deliver(event(DM_PRIV_RESOLVED_ADDR_IND, 1, HCI_SUCCESS));
    EXPECT_EQ((Calls{"DmSecLtkRsp(1,1,3)"}), callsOf("DmSecLtkRsp"));
    ASSERT_EQ(1u, periph().ltkKeys.size());
    EXPECT_EQ(0x42, periph().ltkKeys[0][0]);
}

TEST_F(AppSlaveSecTest, AWaitingLtkRequestIsRefusedWhenNoRecordMatches)
{
    bondRecord(kPhoneB, 0x41, true, 0x61);
    bondRecord(kPhoneA, 0x42, true, 0x62);
    const struct
    {
        const char *name;
        std::vector<uint8_t> statuses;
    } cases[] = {
        {"every key tried", {HCI_ERR_AUTH_FAILURE, HCI_ERR_AUTH_FAILURE}},
        {"the calculation failed", {0x07}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        deliver(connOpen(1, DM_ADDR_RANDOM, kRpa));
        clearCalls();
        deliver(ltkReq(1));
        for (uint8_t status : c.statuses)
        {
            deliver(event(DM_PRIV_RESOLVED_ADDR_IND, 1, status));
        }
        EXPECT_EQ((Calls{"DmSecLtkRsp(1,0,0)"}), callsOf("DmSecLtkRsp"));
        EXPECT_FALSE(appSlaveCb.inProgress);
        // The close frees link 1 for the next case.
        deliver(connClose(1));
    }
}

TEST_F(AppSlaveSecTest, ALegacyLtkRequestNamesItsRecordAndEndsTheResolution)
{
    bondRecord(kPhoneB, 0x41, true, 0x61);
    const appDbHdl_t legacy = bondRecord(kPhoneA, 0x42, true, 0x62, 0x5555, 0x77);
    deliver(connOpen(1, DM_ADDR_RANDOM, kRpa));
    clearCalls();
    // The ediv and rand match the second record's stored LTK, so the request names that record
    // without waiting for the IRK check.
    deliver(ltkReq(1, 0x5555, 0x77));
    EXPECT_EQ((Calls{"DmSecLtkRsp(1,1,3)"}), callsOf("DmSecLtkRsp"));
    EXPECT_EQ(legacy, AppDbGetHdl(1));
    EXPECT_FALSE(appSlaveCb.inProgress);
    // The late result tries no further key and changes nothing.
    deliver(event(DM_PRIV_RESOLVED_ADDR_IND, 1, HCI_ERR_AUTH_FAILURE));
    EXPECT_TRUE(callsOf("DmPrivResolveAddr").empty());
    EXPECT_EQ(legacy, AppDbGetHdl(1));
}

TEST_F(AppSlaveSecTest, TheCloseEndsTheResolutionWithoutAnswering)
{
    bondRecord(kPhoneA, 0x42, true, 0x62);
    deliver(connOpen(1, DM_ADDR_RANDOM, kRpa));
    deliver(ltkReq(1));
    // Closing while the request is held ends the resolution and sends no reply on the dead link.
    deliver(connClose(1));
    EXPECT_FALSE(appSlaveCb.inProgress);
    EXPECT_TRUE(callsOf("DmSecLtkRsp").empty());
}

// ---- Resolving list and privacy mode ----

TEST_F(AppSlaveSecTest, TheResolvingListEventsFollowTheRecord)
{
    AppSetBondable(TRUE);
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    bondOn(1, kPhoneA, 0x42);
    const appDbHdl_t hdl = AppDbGetHdl(1);

    // A successful addition marks the record and copies the peer's identity into
    // appSlaveCb.peerAddr for advertising.
    deliver(event(DM_PRIV_ADD_DEV_TO_RES_LIST_IND, 1, HCI_SUCCESS));
    EXPECT_TRUE(AppDbGetPeerAddedToRl(hdl));
    EXPECT_EQ(0, std::memcmp(appSlaveCb.peerAddr, kPhoneA.data(), 6));

    deliver(event(DM_PRIV_SET_ADDR_RES_ENABLE_IND, 0, HCI_SUCCESS));
    // The enable event sets gapCentAddrRes only when link-layer privacy is enabled.
    EXPECT_FALSE(periph().gapCentAddrRes);
    periph().llPrivEnabled = true;
    deliver(event(DM_PRIV_SET_ADDR_RES_ENABLE_IND, 0, HCI_SUCCESS));
    EXPECT_TRUE(periph().gapCentAddrRes);

    // The close switches the peer to device privacy.
    clearCalls();
    deliver(connClose(1));
    // At the close the peer is switched to device privacy mode, and the record's resolving-list
    // mark is cleared.
    EXPECT_EQ((Calls{"DmPrivSetPrivacyMode(0,112233445566,1)"}), callsOf("DmPrivSetPrivacyMode"));
    EXPECT_FALSE(AppDbGetPeerAddedToRl(hdl));

    // A removal clears the advertising peer address.
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    deliver(event(DM_PRIV_REM_DEV_FROM_RES_LIST_IND, 1, HCI_SUCCESS));
    // kPhoneA starts with 0x11, so a first byte of 0 shows that the stored address was cleared.
    EXPECT_EQ(0, appSlaveCb.peerAddr[0]);
}

TEST_F(AppSlaveSecTest, NoResolvingListWithoutControllerPrivacyOrAnIrk)
{
    AppSetBondable(TRUE);
    // Without controller privacy support, no resolving-list addition is made even though an IRK
    // was received.
    periph().llPrivSupported = false;
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    bondOn(1, kPhoneA, 0x42);
    EXPECT_TRUE(callsOf("DmPrivAddDevToResList").empty());
    // A failed addition marks nothing.
    deliver(event(DM_PRIV_ADD_DEV_TO_RES_LIST_IND, 1, 0x07));
    EXPECT_FALSE(AppDbGetPeerAddedToRl(AppDbGetHdl(1)));
}

TEST_F(AppSlaveSecTest, SecurityRequests)
{
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    // The first call sends the request; once the link is encrypted, the second sends nothing.
    AppSlaveSecurityReq(1);
    periph().secLevel[1] = DM_SEC_LEVEL_ENC;
    AppSlaveSecurityReq(1);
    // The second argument matches the auth flags of the configuration in force, here kSecCfg's
    // bond and secure-connections flags, and later initiate's bond flag alone.
    EXPECT_EQ((Calls{"DmSecSlaveReq(1,0x09)"}), callsOf("DmSecSlaveReq"));

    // initiateSec asks at the open once any bond exists.
    static const appSecCfg_t initiate = {SMP_AUTH_BOND_FLAG, 1, 1, FALSE, TRUE};
    pAppSecCfg = &initiate;
    deliver(connClose(1));
    clearCalls();
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    EXPECT_TRUE(callsOf("DmSecSlaveReq").empty());
    deliver(connClose(1));
    // The bond belongs to kPhoneB, yet the open of kPhoneA then asks for security, so any bond
    // record is enough.
    bondRecord(kPhoneB, 0x41, false);
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhoneA));
    EXPECT_EQ((Calls{"DmSecSlaveReq(1,0x01)"}), callsOf("DmSecSlaveReq"));
}

} // namespace

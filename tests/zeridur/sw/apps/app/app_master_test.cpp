// Central role: the scan-result table, opening connections bound to the
// right bond record, address resolution against the bond records and the
// local key, starting security (stored key, pairing, the peripheral's
// requests), the keys kept, and the radio reboot on a hardware error alone
// and beside the peripheral role.
//
// The device-manager stand-ins of the peripheral tests (app_slave_test_
// support) log every call; the few calls only the central makes are
// stood in for here.
#include <cstdio>
#include <cstring>

#include "app_dispatch.h"
#include "app_master.h"
#include "app_slave_test_support.hpp"
#include "smp_api.h"

namespace
{

using namespace slavetest;
using Calls = std::vector<std::string>;

// What DmConnOpen answers next.
dmConnId_t gNextConnId = 1;

// Two public peers, written in the byte order hexAddr prints them.
const Addr kPeerA = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const Addr kPeerB = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F};
// Resolvable private addresses: random, top bits 01.
const Addr kRpa = {0x01, 0x02, 0x03, 0x04, 0x05, 0x4A};
// kTargetRpa serves as the address that a directed advertiser points at.
const Addr kTargetRpa = {0x09, 0x08, 0x07, 0x06, 0x05, 0x7F};

// Scan interval 96 and window 48, as DmScanSetInterval logs them.
const appMasterCfg_t kMasterCfg = {96, 48, 4000, DM_DISC_MODE_NONE, DM_SCAN_TYPE_ACTIVE};
// kInitiate and kOnRequest differ in the initiator key distribution, which DmSecPairReq logs as
// its fourth value, and in the last field. With TRUE there, the central starts security itself at
// each open; with FALSE, only a stored key is used at the open.
const appSecCfg_t kInitiate = {SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, SMP_KEY_DIST_ENC,
                               SMP_KEY_DIST_ENC, FALSE, TRUE};
const appSecCfg_t kOnRequest = {SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, 0, SMP_KEY_DIST_ENC, FALSE,
                                FALSE};

std::string hexAddr(const uint8_t *p)
{
    // Twelve hex digits and the terminator fit in 16 bytes; the bytes print in stored order, not
    // reversed.
    char b[16];
    std::snprintf(b, sizeof(b), "%02X%02X%02X%02X%02X%02X", p[0], p[1], p[2], p[3], p[4], p[5]);
    return b;
}

class AppMasterTest : public apptest::AppTest
{
  protected:
    void SetUp() override
    {
        apptest::AppTest::SetUp();
        periph() = Peripheral{};
        gNextConnId = 1;
        // AppHandler is registered as a WSF handler and its id is given to the framework, so the
        // framework's timers carry a real handler id.
        AppHandlerInit(WsfOsSetNextHandler(AppHandler));
        AppMasterInit();
        // The configurations are installed after the inits; tests that need other behaviour swap
        // pAppSecCfg or pAppMasterReqActCfg.
        pAppMasterCfg = &kMasterCfg;
        pAppSecCfg = &kInitiate;
    }

    // As an application's handler hands it on: through the dispatch, which
    // also opens and closes the link's record.
    void deliver(dmEvt_t e) { AppFrameworkProcMsg(&e.hdr, nullptr); }

    static dmEvt_t report(const Addr &addr, uint8_t addrType = DM_ADDR_PUBLIC,
                          uint8_t directType = 0, const Addr &direct = {})
    {
        // By default the direct fields are left at their empty values, making an undirected
        // report.
        dmEvt_t e = event(DM_SCAN_REPORT_IND);
        std::memcpy(e.scanReport.addr, addr.data(), 6);
        e.scanReport.addrType = addrType;
        e.scanReport.directAddrType = directType;
        std::memcpy(e.scanReport.directAddr, direct.data(), 6);
        return e;
    }

    // DM_CONN_OPEN_IND of a link this device opened, and what the device
    // manager then answers about it.
    dmEvt_t opened(dmConnId_t connId, uint8_t addrType, const Addr &addr)
    {
        dmEvt_t e = event(DM_CONN_OPEN_IND, connId);
        e.connOpen.role = DM_ROLE_MASTER;
        e.connOpen.addrType = addrType;
        std::memcpy(e.connOpen.peerAddr, addr.data(), 6);
        apptest::stack().roles[connId] = DM_ROLE_MASTER;
        periph().peerAddrType[connId] = addrType;
        periph().peerAddr[connId] = addr;
        periph().secLevel[connId] = DM_SEC_LEVEL_NONE;
        return e;
    }

    // Opens a link the way applications do: AppConnOpen, then its open.
    void connect(dmConnId_t connId, uint8_t addrType, const Addr &addr,
                 appDbHdl_t hdl = APP_DB_HDL_NONE)
    {
        gNextConnId = connId;
        Addr a = addr;
        ASSERT_EQ(connId, AppConnOpen(addrType, a.data(), hdl));
        deliver(opened(connId, addrType, addr));
    }

    // A valid bond record for a peer holding the keys given.
    static appDbHdl_t bond(const Addr &addr, uint8_t ltkFirst, uint8_t irkFirst = 0,
                           const Addr &identity = {})
    {
        Addr a = addr;
        const appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_PUBLIC, a.data());
        // Only keys given a nonzero first byte are stored, and the record is validated with
        // exactly their mask; bond(addr, 0) gives a valid record with no keys.
        uint8_t mask = 0;
        if (ltkFirst != 0)
        {
            dmSecKeyIndEvt_t k{};
            k.type = DM_KEY_PEER_LTK;
            k.secLevel = DM_SEC_LEVEL_ENC_LESC;
            k.keyData.ltk.key[0] = ltkFirst;
            AppDbSetKey(hdl, &k);
            mask |= DM_KEY_PEER_LTK;
        }
        if (irkFirst != 0)
        {
            dmSecKeyIndEvt_t k{};
            k.type = DM_KEY_IRK;
            k.keyData.irk.key[0] = irkFirst;
            k.keyData.irk.addrType = DM_ADDR_PUBLIC;
            std::memcpy(k.keyData.irk.bdAddr, identity.data(), 6);
            AppDbSetKey(hdl, &k);
            mask |= DM_KEY_IRK;
        }
        AppDbValidateRecord(hdl, mask);
        return hdl;
    }

    static dmEvt_t key(dmConnId_t connId, uint8_t type, uint8_t first)
    {
        dmEvt_t e = event(DM_SEC_KEY_IND, connId);
        e.keyInd.type = type;
        e.keyInd.secLevel = DM_SEC_LEVEL_ENC_LESC;
        // The first byte is set through the LTK member for every key type; the tests tell stored
        // keys apart by that byte alone.
        e.keyInd.keyData.ltk.key[0] = first;
        return e;
    }

    static dmEvt_t pairCmpl(dmConnId_t connId, uint8_t auth)
    {
        dmEvt_t e = event(DM_SEC_PAIR_CMPL_IND, connId);
        e.pairCmpl.auth = auth;
        return e;
    }

    static dmEvt_t resolved(uint8_t status, uint16_t callerValue)
    {
        // The device manager hands back in param the value the caller passed, here which address
        // was being resolved; the status tells a match from a failure.
        dmEvt_t e = event(DM_PRIV_RESOLVED_ADDR_IND, 0, status);
        e.hdr.param = callerValue;
        return e;
    }
};

// ---- Scan results ----

TEST_F(AppMasterTest, ScanningUsesTheConfiguredIntervalWindowAndDuplicateFilter)
{
    // The mode and scan type are the caller's; the interval and window come from kMasterCfg,
    // duplicate filtering is on, and the duration is passed through with no period.
    AppScanStart(DM_DISC_MODE_GENERAL, DM_SCAN_TYPE_PASSIVE, 2500);
    AppScanStop();
    EXPECT_EQ((Calls{"DmScanSetInterval(1,96,48)", "DmScanStart(1,2,0,1,2500,0)", "DmScanStop()"}),
              periph().calls);
}

TEST_F(AppMasterTest, ElevenAdvertisersFillTenEntriesAndRepeatsKeepOne)
{
    deliver(event(DM_SCAN_START_IND));
    for (uint8_t i = 0; i < 11; i++)
    {
        Addr a = kPeerA;
        // The first address byte makes each advertiser distinct; the second report of each must
        // not take a new entry.
        a[0] = i;
        deliver(report(a));
        deliver(report(a)); // its scan response, say
    }
    // The same address of the other type is another advertiser, but the
    // table is full.
    deliver(report(kPeerA, DM_ADDR_RANDOM));
    // Only the first ten advertisers are kept; the eleventh and the random-typed one are dropped.
    EXPECT_EQ(10, AppScanGetNumResults());
    for (uint8_t i = 0; i < 10; i++)
    {
        const appDevInfo_t *r = AppScanGetResult(i);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(i, r->addr[0]);
        EXPECT_EQ(DM_ADDR_PUBLIC, r->addrType);
    }
    // Any index past the count, up to 255, gives null.
    EXPECT_EQ(nullptr, AppScanGetResult(10));
    EXPECT_EQ(nullptr, AppScanGetResult(255));
    deliver(event(DM_SCAN_STOP_IND));
    // Stopping the scan traces the number of results kept.
    EXPECT_EQ((std::vector<std::string>{"Scan results: 10"}), apptest::traceLines());
}

TEST_F(AppMasterTest, AFreeEntryIsNoneAndAFailedStartKeepsTheResults)
{
    deliver(event(DM_SCAN_START_IND));
    deliver(report(kPeerA));
    deliver(report(kPeerA));
    // The same address with the other type makes a second entry, holding the directed address the
    // report names.
    deliver(report(kPeerA, DM_ADDR_RANDOM, DM_ADDR_RANDOM, kTargetRpa));
    EXPECT_EQ(2, AppScanGetNumResults());
    ASSERT_NE(nullptr, AppScanGetResult(1));
    EXPECT_EQ(DM_ADDR_RANDOM, AppScanGetResult(1)->directAddrType);
    EXPECT_EQ(hexAddr(kTargetRpa.data()), hexAddr(AppScanGetResult(1)->directAddr));
    EXPECT_EQ(nullptr, AppScanGetResult(2));

    // A start that fails keeps the results, a failed stop traces no count, and only a successful
    // start clears the table.
    deliver(event(DM_SCAN_START_IND, 0, HCI_ERR_CMD_DISALLOWED));
    EXPECT_EQ(2, AppScanGetNumResults());
    deliver(event(DM_SCAN_STOP_IND, 0, HCI_ERR_CMD_DISALLOWED));
    EXPECT_TRUE(apptest::traceLines().empty());
    deliver(event(DM_SCAN_START_IND));
    EXPECT_EQ(0, AppScanGetNumResults());
    EXPECT_EQ(nullptr, AppScanGetResult(0));
}

// ---- Opening connections ----

TEST_F(AppMasterTest, AnOpenBindsAValidRecordElseTheOneFoundByAddress)
{
    const appDbHdl_t bonded = bond(kPeerA, 0x5A);
    Addr other = kPeerB;
    // Allocated, never validated (a pairing that has not completed).
    const appDbHdl_t invalid = AppDbNewRecord(DM_ADDR_PUBLIC, other.data());

    // Case 1 binds kPeerA's record while connecting to kPeerB, so a valid given record wins over
    // the address.
    struct Case
    {
        appDbHdl_t given;
        const Addr *peer;
        appDbHdl_t bound;
    } cases[] = {
        {bonded, &kPeerB, bonded},          // a valid record is taken as given
        {invalid, &kPeerA, bonded},         // an invalid one: the peer's own
        {APP_DB_HDL_NONE, &kPeerA, bonded}, // none given: the peer's own
        {invalid, &kRpa, APP_DB_HDL_NONE},  // nothing for this address
    };
    dmConnId_t id = 1;
    for (const Case &c : cases)
    {
        gNextConnId = id;
        Addr peer = *c.peer;
        // Each case uses a new id, so no binding carries over from the case before.
        EXPECT_EQ(id, AppConnOpen(DM_ADDR_PUBLIC, peer.data(), c.given));
        EXPECT_EQ(c.bound, AppDbGetHdl(id)) << "link " << int(id);
        // The link being made is this device's as central: a failed open's
        // close goes to the central role alone.
        EXPECT_EQ(DM_ROLE_MASTER, AppConnRole(id));
        id++;
    }
    // The first open was case 1's: the client id, the PHYs, the public type and kPeerB's address,
    // not the bonded peer's.
    EXPECT_EQ("DmConnOpen(3,1,0,AABBCCDDEE0F)", callsOf("DmConnOpen")[0]);
}

TEST_F(AppMasterTest, ALinkOpenedWithoutAppConnOpenIsBoundAtItsOpen)
{
    const appDbHdl_t hdl = bond(kPeerA, 0x5A);
    // No AppConnOpen ran, so the record is found from the peer address at the open, and its stored
    // LTK, first byte 0x5A, starts encryption at once.
    deliver(opened(2, DM_ADDR_PUBLIC, kPeerA));
    EXPECT_EQ(2, AppConnIsOpen());
    EXPECT_EQ(hdl, AppDbGetHdl(2));
    EXPECT_EQ((Calls{"DmSecEncryptReq(2,3,5A)"}), callsOf("DmSec"));
}

TEST_F(AppMasterTest, NoFreeLinkReturnsNoneAndChangesNothing)
{
    gNextConnId = DM_CONN_ID_NONE;
    Addr a = kPeerA;
    EXPECT_EQ(DM_CONN_ID_NONE, AppConnOpen(DM_ADDR_PUBLIC, a.data(), APP_DB_HDL_NONE));
    EXPECT_EQ(DM_CONN_ID_NONE, AppConnIsOpen());
}

// ---- Security ----

TEST_F(AppMasterTest, ANewLinkPairsAndBondsWithTheKeysReceived)
{
    connect(1, DM_ADDR_PUBLIC, kPeerA);
    // With kInitiate the open starts pairing: the auth byte and both key distributions come from
    // kInitiate, the responder's being 1 for a public peer.
    EXPECT_EQ((Calls{"DmSecPairReq(1,0,0x09,1,1)"}), callsOf("DmSec"));
    const appDbHdl_t hdl = AppDbGetHdl(1);
    ASSERT_NE(APP_DB_HDL_NONE, hdl);
    EXPECT_FALSE(AppDbRecordInUse(hdl)); // allocated, not yet valid

    // An LE Secure Connections key is the peer's LTK on the central.
    deliver(key(1, DM_KEY_PEER_LTK, 0x77));
    deliver(key(1, DM_KEY_CSRK, 0x33));
    // The record is validated only at pairing complete with bonding; the LTK and CSRK received are
    // kept, and no IRK was sent.
    deliver(pairCmpl(1, SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG));
    EXPECT_TRUE(AppDbRecordInUse(hdl));
    EXPECT_TRUE(appCheckBonded(1));
    EXPECT_NE(nullptr, AppDbGetKey(hdl, DM_KEY_PEER_LTK, nullptr));
    EXPECT_NE(nullptr, AppDbGetKey(hdl, DM_KEY_CSRK, nullptr));
    EXPECT_EQ(nullptr, AppDbGetKey(hdl, DM_KEY_IRK, nullptr));
    deliver(connClose(1));

    // The next link encrypts with the stored key, no pairing.
    clearCalls();
    // With the same id and peer after the close, the record is found by address, and encryption
    // uses the stored LTK's first byte, 0x77.
    connect(1, DM_ADDR_PUBLIC, kPeerA);
    EXPECT_EQ(hdl, AppDbGetHdl(1));
    EXPECT_EQ((Calls{"DmSecEncryptReq(1,3,77)"}), callsOf("DmSec"));
    // Until encryption with the LTK is reported, the link counts as bonding by LTK, not as bonded;
    // the encrypt indication with usingLtk swaps the two.
    EXPECT_TRUE(appCheckBondByLtk(1));
    EXPECT_FALSE(appCheckBonded(1));
    dmEvt_t enc = event(DM_SEC_ENCRYPT_IND, 1);
    enc.encryptInd.usingLtk = TRUE;
    deliver(enc);
    EXPECT_TRUE(appCheckBonded(1));
    EXPECT_FALSE(appCheckBondByLtk(1));
}

TEST_F(AppMasterTest, ARandomPeerIsAskedForItsIdentity)
{
    connect(1, DM_ADDR_RANDOM, kRpa);
    // A random peer's responder distribution is 3 instead of 1, so it is asked for its identity
    // too.
    EXPECT_EQ((Calls{"DmSecPairReq(1,0,0x09,1,3)"}), callsOf("DmSec"));
}

TEST_F(AppMasterTest, WithoutAFreeRecordThePairingRunsWithoutOne)
{
    // Three records, each bound to an open link.
    const Addr peers[] = {{1, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 0, 0}, {3, 0, 0, 0, 0, 0}};
    // Three records fill the whole table (APP_DB_NUM_RECS), each bound to an open link, so the
    // fourth link finds none free.
    for (uint8_t i = 0; i < 3; i++)
    {
        connect(static_cast<dmConnId_t>(i + 1), DM_ADDR_PUBLIC, peers[i]);
    }
    clearCalls();
    connect(4, DM_ADDR_PUBLIC, kPeerA);
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetHdl(4));
    EXPECT_EQ((Calls{"DmSecPairReq(4,0,0x09,1,1)"}), callsOf("DmSec"));
    deliver(key(4, DM_KEY_PEER_LTK, 0x77));
    deliver(pairCmpl(4, SMP_AUTH_BOND_FLAG));
    // The link counts as bonded even though no record holds the keys, so looking up the address
    // finds nothing afterwards.
    EXPECT_TRUE(appCheckBonded(4));
    EXPECT_EQ(APP_DB_HDL_NONE,
              AppDbFindByAddr(DM_ADDR_PUBLIC, const_cast<uint8_t *>(kPeerA.data())));
}

TEST_F(AppMasterTest, ABondingThatNeverCompletesLeavesNoRecord)
{
    connect(1, DM_ADDR_PUBLIC, kPeerA);
    deliver(key(1, DM_KEY_PEER_LTK, 0x77));
    // The LTK arrived but pairing failed, so the record is never validated and nothing bonded
    // remains after the close.
    deliver(event(DM_SEC_PAIR_FAIL_IND, 1, SMP_ERR_TIMEOUT));
    deliver(connClose(1));
    EXPECT_FALSE(AppDbCheckBonded());
}

TEST_F(AppMasterTest, WithoutInitiateSecOnlyAStoredKeyIsUsedAtOpen)
{
    pAppSecCfg = &kOnRequest;
    connect(1, DM_ADDR_PUBLIC, kPeerA);
    // A new peer under kOnRequest gets no security call at the open.
    EXPECT_TRUE(callsOf("DmSec").empty());
    const appDbHdl_t hdl = bond(kPeerB, 0x42);
    connect(2, DM_ADDR_PUBLIC, kPeerB);
    EXPECT_EQ(hdl, AppDbGetHdl(2));
    EXPECT_EQ((Calls{"DmSecEncryptReq(2,3,42)"}), callsOf("DmSec"));
}

TEST_F(AppMasterTest, ThePeripheralsRequestIsAnsweredOnlyOnAnUnsecuredIdleLink)
{
    pAppSecCfg = &kOnRequest;
    connect(1, DM_ADDR_PUBLIC, kPeerA);
    // Encrypted already: ignored.
    periph().secLevel[1] = DM_SEC_LEVEL_ENC;
    deliver(event(DM_SEC_SLAVE_REQ_IND, 1));
    EXPECT_TRUE(callsOf("DmSec").empty());
    // Unencrypted: pairing, once.
    periph().secLevel[1] = DM_SEC_LEVEL_NONE;
    deliver(event(DM_SEC_SLAVE_REQ_IND, 1));
    // The repeated request, and AppMasterSecurityReq while pairing runs, start no second pairing.
    deliver(event(DM_SEC_SLAVE_REQ_IND, 1));
    AppMasterSecurityReq(1);
    // The initiator distribution is 0 here, which is kOnRequest's value.
    EXPECT_EQ((Calls{"DmSecPairReq(1,0,0x09,0,1)"}), callsOf("DmSec"));
    // Failed: the application may ask again.
    deliver(event(DM_SEC_PAIR_FAIL_IND, 1, SMP_ERR_TIMEOUT));
    // After the failure, a new request starts pairing again.
    AppMasterSecurityReq(1);
    EXPECT_EQ(2u, callsOf("DmSecPairReq").size());
}

TEST_F(AppMasterTest, WithInitiateSecThePeripheralsRequestIsIgnored)
{
    connect(1, DM_ADDR_PUBLIC, kPeerA);
    // Under kInitiate, pairing already started at the open and then failed; after that, neither
    // the peer's request nor the application's starts another.
    deliver(event(DM_SEC_PAIR_FAIL_IND, 1, SMP_ERR_TIMEOUT));
    clearCalls();
    deliver(event(DM_SEC_SLAVE_REQ_IND, 1));
    AppMasterSecurityReq(1);
    EXPECT_TRUE(callsOf("DmSec").empty());
}

TEST_F(AppMasterTest, ABondedPeerWithAnIrkGoesIntoTheResolvingList)
{
    connect(1, DM_ADDR_RANDOM, kRpa);
    // The IRK carries kPeerB as the identity address, while the link runs on kRpa.
    dmEvt_t irk = key(1, DM_KEY_IRK, 0x21);
    irk.keyInd.keyData.irk.addrType = DM_ADDR_PUBLIC;
    std::memcpy(irk.keyInd.keyData.irk.bdAddr, kPeerB.data(), 6);
    deliver(irk);
    deliver(key(1, DM_KEY_PEER_LTK, 0x77));
    deliver(pairCmpl(1, SMP_AUTH_BOND_FLAG));
    // After bonding, the peer joins the resolving list under the identity address and type from
    // its IRK, not the RPA it connected on.
    EXPECT_EQ((Calls{"DmPrivAddDevToResList(0,AABBCCDDEE0F,2100,A5,1,1)"}),
              callsOf("DmPrivAddDevToResList"));
    const appDbHdl_t hdl = AppDbGetHdl(1);
    // The device manager's confirmation is what marks the record as being in the resolving list.
    deliver(event(DM_PRIV_ADD_DEV_TO_RES_LIST_IND, 1));
    EXPECT_TRUE(AppDbGetPeerAddedToRl(hdl));
    // At the close the peer is switched to device privacy.
    deliver(connClose(1));
    // The close also clears the record's in-list mark.
    EXPECT_EQ((Calls{"DmPrivSetPrivacyMode(0,AABBCCDDEE0F,1)"}), callsOf("DmPrivSetPrivacyMode"));
    EXPECT_FALSE(AppDbGetPeerAddedToRl(hdl));
}

TEST_F(AppMasterTest, ThePeripheralsParameterRequestFollowsTheCentralsAction)
{
    // The central's reject action answers the peer's request with a negative reply; the default
    // action accepts it with the peer's own interval bounds and the other fields zero.
    const appReqActCfg_t reject = {APP_ACT_REJECT};
    pAppMasterReqActCfg = &reject;
    connect(1, DM_ADDR_PUBLIC, kPeerA);
    dmEvt_t req = event(DM_REM_CONN_PARAM_REQ_IND, 1);
    req.remConnParamReq.intervalMin = 40;
    req.remConnParamReq.intervalMax = 40;
    deliver(req);
    pAppMasterReqActCfg = &appReqActCfg;
    deliver(req);
    EXPECT_EQ((Calls{"DmRemoteConnParamReqNegReply(1,0x11)",
                     "DmRemoteConnParamReqReply(1,40,40,0,0,0,0)"}),
              callsOf("DmRemoteConnParam"));
}

// ---- Address resolution ----

TEST_F(AppMasterTest, TheSecondBondsKeyResolvesTheAdvertiserWhichIsConnected)
{
    // There are two bonds with IRKs 0x0A and 0x0B; only the second is made to resolve the
    // advertiser.
    bond(kPeerA, 0x51, 0x0A, kPeerA);
    const appDbHdl_t second = bond(kPeerB, 0x52, 0x0B, kPeerB);
    deliver(event(DM_SCAN_START_IND));
    dmEvt_t r = report(kRpa, DM_ADDR_RANDOM);
    deliver(r);
    clearCalls();
    AppMasterResolveAddr(&r, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
    // A second request while one runs starts nothing; the second DmPrivResolveAddr below is the
    // retry with the next key after the first one fails.
    AppMasterResolveAddr(&r, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA); // one at a time
    deliver(resolved(HCI_ERR_AUTH_FAILURE, APP_RESOLVE_ADV_RPA));
    gNextConnId = 1;
    // The match stops the scan and opens a link to the reported address, bound to the record whose
    // key matched.
    deliver(resolved(HCI_SUCCESS, APP_RESOLVE_ADV_RPA));
    EXPECT_EQ((Calls{"DmPrivResolveAddr(0102030405"
                     "4A,0)",
                     "DmPrivResolveAddr(0102030405"
                     "4A,0)",
                     "DmScanStop()",
                     "DmConnOpen(3,1,1,0102030405"
                     "4A)"}),
              periph().calls);
    ASSERT_EQ(2u, periph().resolveIrks.size());
    EXPECT_EQ(0x0A, periph().resolveIrks[0][0]);
    EXPECT_EQ(0x0B, periph().resolveIrks[1][0]);
    EXPECT_EQ(second, AppDbGetHdl(1));
    // The next report may start another resolution.
    AppMasterResolveAddr(&r, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
    EXPECT_EQ(3u, periph().resolveIrks.size());
}

TEST_F(AppMasterTest, ADirectedReportIsCheckedWithTheLocalKeyBeforeConnecting)
{
    const appDbHdl_t hdl = bond(kPeerA, 0x51, 0x0A, kPeerA);
    deliver(event(DM_SCAN_START_IND));
    dmEvt_t r = report(kRpa, DM_ADDR_RANDOM, DM_ADDR_RANDOM, kTargetRpa);
    deliver(r);
    clearCalls();
    AppMasterResolveAddr(&r, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
    deliver(resolved(HCI_SUCCESS, APP_RESOLVE_ADV_RPA));
    gNextConnId = 2;
    // After the advertiser resolves, a directed report's target address is checked with the local
    // IRK under the caller value APP_RESOLVE_DIRECT_RPA, and only that success opens the link.
    deliver(resolved(HCI_SUCCESS, APP_RESOLVE_DIRECT_RPA));
    EXPECT_EQ((Calls{"DmPrivResolveAddr(0102030405"
                     "4A,0)",
                     "DmPrivResolveAddr(09080706057F,1)", "DmScanStop()",
                     "DmConnOpen(3,1,1,0102030405"
                     "4A)"}),
              periph().calls);
    ASSERT_EQ(2u, periph().resolveIrks.size());
    EXPECT_EQ(0xA5, periph().resolveIrks[1][0]); // the local IRK
    // The link is bound to the record whose key resolved the advertiser.
    EXPECT_EQ(hdl, AppDbGetHdl(2));
}

TEST_F(AppMasterTest, ResolutionsThatCannotStartOrMatchNothingEndWithoutAConnection)
{
    deliver(event(DM_SCAN_START_IND));
    dmEvt_t r = report(kRpa, DM_ADDR_RANDOM);
    deliver(r);
    // No bond with an IRK: nothing starts.
    bond(kPeerA, 0x51);
    // The only bond has no IRK, so nothing starts.
    AppMasterResolveAddr(&r, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
    // An advertiser that is not among the results: nothing starts.
    bond(kPeerB, 0x52, 0x0B, kPeerB);
    dmEvt_t unknown = report(kTargetRpa, DM_ADDR_RANDOM);
    // kTargetRpa was never reported, so no resolution starts for it.
    AppMasterResolveAddr(&unknown, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
    EXPECT_TRUE(callsOf("DmPrivResolveAddr").empty());
    // The only key does not resolve it: the resolution ends.
    AppMasterResolveAddr(&r, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
    // With one key and no match, the resolution ends without a scan stop or a connection.
    deliver(resolved(HCI_ERR_AUTH_FAILURE, APP_RESOLVE_ADV_RPA));
    // A late or stray result does nothing.
    deliver(resolved(HCI_SUCCESS, APP_RESOLVE_ADV_RPA));
    EXPECT_EQ(1u, callsOf("DmPrivResolveAddr").size());
    EXPECT_TRUE(callsOf("DmConnOpen").empty());
    EXPECT_TRUE(callsOf("DmScanStop").empty());
}

TEST_F(AppMasterTest, StoppingTheScanEndsARunningResolution)
{
    bond(kPeerA, 0x51, 0x0A, kPeerA);
    deliver(event(DM_SCAN_START_IND));
    dmEvt_t r = report(kRpa, DM_ADDR_RANDOM);
    deliver(r);
    AppMasterResolveAddr(&r, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
    // AppScanStop ends the resolution before its result arrives.
    AppScanStop();
    deliver(resolved(HCI_SUCCESS, APP_RESOLVE_ADV_RPA));
    EXPECT_TRUE(callsOf("DmConnOpen").empty());
}

// ---- Hardware error ----

TEST_F(AppMasterTest, AHardwareErrorRebootsTheRadioOnce)
{
    // A hardware error reported by the device manager reboots the radio through HCI.
    deliver(event(DM_HW_ERROR_IND));
    EXPECT_EQ((Calls{"HciRadioReboot()"}), callsOf("HciRadioReboot"));
}

TEST_F(AppMasterTest, ADualRoleApplicationRebootsTheRadioOnce)
{
    AppSlaveInit();
    // Events without a connection reach both halves.
    dmEvt_t e = event(DM_HW_ERROR_IND);
    // The same event passes through all four handlers, central and peripheral, connection and
    // security, yet only one reboot is made.
    AppMasterProcDmMsg(&e);
    AppMasterSecProcDmMsg(&e);
    AppSlaveProcDmMsg(&e);
    AppSlaveSecProcDmMsg(&e);
    EXPECT_EQ((Calls{"HciRadioReboot()"}), callsOf("HciRadioReboot"));
}

} // namespace

// ---- Stand-ins of the calls only the central role makes ----

extern "C" void DmScanSetInterval(uint8_t scanPhys, uint16_t *pScanInterval, uint16_t *pScanWindow)
{
    char line[64];
    // Only the first PHY's interval and window are logged.
    std::snprintf(line, sizeof(line), "DmScanSetInterval(%u,%u,%u)", scanPhys, pScanInterval[0],
                  pScanWindow[0]);
    periph().calls.emplace_back(line);
}

extern "C" void DmScanStart(uint8_t scanPhys, uint8_t mode, uint8_t *pScanType, bool_t filterDup,
                            uint16_t duration, uint16_t period)
{
    char line[64];
    // Only the first scan type is logged, with the duplicate filter as 0 or 1.
    std::snprintf(line, sizeof(line), "DmScanStart(%u,%u,%u,%u,%u,%u)", scanPhys, mode,
                  pScanType[0], filterDup, duration, period);
    periph().calls.emplace_back(line);
}

extern "C" void DmScanStop(void)
{
    periph().calls.emplace_back("DmScanStop()");
}

extern "C" dmConnId_t DmConnOpen(uint8_t clientId, uint8_t initPhys, uint8_t addrType,
                                 uint8_t *pAddr)
{
    // The client id, PHYs, address type and address are logged; the id returned is the one the
    // test set.
    periph().calls.push_back("DmConnOpen(" + std::to_string(clientId) + "," +
                             std::to_string(initPhys) + "," + std::to_string(addrType) + "," +
                             hexAddr(pAddr) + ")");
    return gNextConnId;
}

extern "C" void DmSecPairReq(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist,
                             uint8_t rKeyDist)
{
    char line[64];
    // The auth byte is logged in hex, so combined flags show as one value.
    std::snprintf(line, sizeof(line), "DmSecPairReq(%u,%u,0x%02X,%u,%u)", connId, oob, auth,
                  iKeyDist, rKeyDist);
    periph().calls.emplace_back(line);
}

extern "C" void DmSecEncryptReq(dmConnId_t connId, uint8_t secLevel, dmSecLtk_t *pLtk)
{
    char line[64];
    // Only the level and the first byte of the LTK are logged; the tests tell stored keys apart by
    // that byte.
    std::snprintf(line, sizeof(line), "DmSecEncryptReq(%u,%u,%02X)", connId, secLevel,
                  pLtk->key[0]);
    periph().calls.emplace_back(line);
}

// GATT discovery and the server glue over stand-ins for the ATT and
// device-manager calls they make (each logged as one line), with the real
// bond database and buffer pools. The cases a phone cannot easily show:
// the progress kept per connection and in the bond record, a full pool,
// service changes in every state, and the glue's choice of record.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app_disc_main.h"
#include "app_test_support.hpp"
#include "smp_api.h"
#include "wsf_buf.h"

namespace
{

using Calls = std::vector<std::string>;

struct DiscStack
{
    Calls calls;
    std::deque<uint8_t> results;          // answers of the Attc...Cmpl/Start/Resume calls
    uint8_t secLevel = DM_SEC_LEVEL_NONE; // DmConnSecLevel
    uint16_t ccc[APP_DB_NUM_CCCD] = {};   // AttsCccEnabled by index
    uint32_t signCounter = 0;             // AttsGetSignCounter
    const uint16_t *lastCccTbl = nullptr; // AttsCccInitTable's table
    uint8_t lastCsrk[16] = {};
};

DiscStack gDisc;

// An empty queue answers ATT_SUCCESS, so a test only queues the answers that must differ or that
// come first.
uint8_t nextResult()
{
    if (gDisc.results.empty())
    {
        return ATT_SUCCESS;
    }
    const uint8_t r = gDisc.results.front();
    gDisc.results.pop_front();
    return r;
}

// Four hex digits, zero padded, as the idle mask appears in the DmConnSetIdle lines.
std::string hex(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof(buf), "%04x", v);
    return buf;
}

std::vector<int> gStatuses;

// One int holds both values, id times 100 plus status; for example, status s on link 1 becomes 100
// + s, which is what st builds.
void discCback(dmConnId_t connId, uint8_t status)
{
    gStatuses.push_back(connId * 100 + status);
}

constexpr dmConnId_t kConn = 1;
// The peer of the bond records and of openToPeer, so the glue can find the record by address.
const uint8_t kPeer[6] = {1, 2, 3, 4, 5, 6};

// A pool just big enough for one discovery block.
uint8_t gPoolMem[256];

class AppDiscTest : public apptest::AppTest
{
  protected:
    void SetUp() override
    {
        AppTest::SetUp();
        gDisc = DiscStack{};
        gStatuses.clear();
        // One block of exactly one discovery control block's size: a second allocation fails,
        // which the full-pool test and the check after completion rely on.
        wsfBufPoolDesc_t pool = {static_cast<uint16_t>(sizeof(attcDiscCb_t)), 1};
        // Pool setup must succeed, or every later allocation would fail for the wrong reason.
        ASSERT_GT(WsfBufInit(sizeof(gPoolMem), gPoolMem, 1, &pool), 0u);
        AppDiscInit();
        AppDiscRegister(discCback);
        // hdlList is static, so it must be cleared by hand between tests.
        std::memset(hdlList, 0, sizeof(hdlList));
    }

    static dmEvt_t event(uint8_t evt, dmConnId_t connId = kConn)
    {
        dmEvt_t e = {};
        e.hdr.event = evt;
        // The connection id goes in the header's param.
        e.hdr.param = connId;
        return e;
    }

    static attEvt_t att(uint8_t evt, uint8_t status = ATT_SUCCESS, dmConnId_t connId = kConn)
    {
        attEvt_t e = {};
        e.hdr.event = evt;
        e.hdr.param = connId;
        e.hdr.status = status;
        return e;
    }

    // Two overloads send a DM event or an ATT event to the handler for that kind of event.
    void deliver(dmEvt_t e) { AppDiscProcDmMsg(&e); }
    void deliver(attEvt_t e) { AppDiscProcAttMsg(&e); }

    // The application's answer to APP_DISC_INIT: a list of len entries.
    void open(uint8_t len = 4, dmConnId_t connId = kConn)
    {
        // The lambda takes no captures, so it reads boundLen and hdlList as statics; on INIT it
        // binds the list, then logs the status like discCback.
        AppDiscRegister(
            [](dmConnId_t id, uint8_t status)
            {
                if (status == APP_DISC_INIT)
                {
                    AppDiscSetHdlList(id, boundLen, hdlList);
                }
                discCback(id, status);
            });
        // Set before the open event, because the callback reads boundLen while that event is being
        // handled.
        boundLen = len;
        // The framework entry must exist before the open event reaches discovery.
        openLink(connId);
        deliver(event(DM_CONN_OPEN_IND, connId));
    }

    appDbHdl_t bondRecord(dmConnId_t connId = kConn)
    {
        // A valid record for kPeer, bound to the link's entry; later calls for the same link reuse
        // the open entry.
        const appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_PUBLIC, const_cast<uint8_t *>(kPeer));
        AppDbValidateRecord(hdl, DM_KEY_LOCAL_LTK);
        openLink(connId)->dbHdl = hdl;
        return hdl;
    }

    // The framework's record of the link, as the dispatch opens it (kept
    // when it is open already).
    static appConnCb_t *openLink(dmConnId_t connId)
    {
        // An entry that is already open is returned as it is, so its dbHdl and flags survive.
        appConnCb_t *pCb = appConnCbById(connId);
        return pCb != nullptr ? pCb : appConnOpen(connId, DM_ROLE_SLAVE);
    }

    // One service found: the search, its characteristics, CMPL.
    void discoverOne()
    {
        // With the answer queue empty, both responses complete with success, so discovery reports
        // CMPL.
        AppDiscFindService(kConn, 2, uuid, 2, chars, hdlList);
        deliver(att(ATTC_FIND_BY_TYPE_VALUE_RSP));
        deliver(att(ATTC_READ_BY_TYPE_RSP));
    }

    void configure(uint8_t status = APP_DISC_CFG_START)
    {
        // One configuration entry over the list bound at open; status chooses between a normal
        // start and the new-connection configuration.
        AppDiscConfigure(kConn, status, 1, cfg, boundLen, hdlList);
    }

    // A service-changed indication value.
    void serviceChanged(std::vector<uint8_t> value, dmConnId_t connId = kConn)
    {
        attEvt_t e = att(ATTC_HANDLE_VALUE_IND, ATT_SUCCESS, connId);
        // pValue points into the vector, which lives until this function returns, and
        // AppDiscServiceChanged is done by then.
        e.pValue = value.data();
        e.valueLen = static_cast<uint16_t>(value.size());
        AppDiscServiceChanged(&e);
    }

    Calls callsOf(const std::string &prefix)
    {
        // rfind at position 0 matches only lines that begin with the prefix.
        Calls out;
        for (const std::string &c : gDisc.calls)
        {
            if (c.rfind(prefix, 0) == 0)
            {
                out.push_back(c);
            }
        }
        return out;
    }

    // Static inline so the captureless callback in open can reach them; 24 entries leave room for
    // lists longer than a record holds.
    static inline uint16_t hdlList[24];
    static inline uint8_t boundLen;
    uint8_t uuid[2] = {0x01, 0x18};
    attcDiscChar_t a = {uuid, 0};
    attcDiscChar_t *chars[2] = {&a, &a};
    const uint8_t notify[2] = {0x01, 0x00};
    attcDiscCfg_t cfg[1] = {{notify, 2, 1}};
};

// The gStatuses value expected for a status on kConn.
int st(uint8_t status)
{
    return kConn * 100 + status;
}

// ---- Steps and callbacks ----

TEST_F(AppDiscTest, ANewConnectionGivesInitThenStartAndZeroesTheBoundList)
{
    // A nonzero entry, so the check below can show that the open zeroes the bound list.
    hdlList[0] = 0x1234;
    open();
    EXPECT_EQ((std::vector<int>{st(APP_DISC_INIT), st(APP_DISC_START)}), gStatuses);
    EXPECT_EQ(0, hdlList[0]);
}

TEST_F(AppDiscTest, ServiceSearchResultsGiveTheirCallbacks)
{
    struct Case
    {
        std::deque<uint8_t> results; // service, then characteristics
        int callbacks;               // CMPL or FAILED callbacks expected
        uint8_t status;
        bool charStarted;
    };
    const Case cases[] = {
        {{ATT_SUCCESS, ATT_SUCCESS}, 1, APP_DISC_CMPL, true},
        {{ATT_ERR_NOT_FOUND}, 1, APP_DISC_FAILED, false},
        {{ATT_SUCCESS, ATT_ERR_REQ_NOT_FOUND}, 1, APP_DISC_FAILED, true},
        {{ATT_SUCCESS, ATT_CONTINUING}, 0, 0, true},
        {{ATT_CONTINUING}, 0, 0, false},
    };
    for (const Case &c : cases)
    {
        // Each case starts from a fresh fixture, so no block, status or call from the last case
        // carries over.
        SetUp();
        open();
        gStatuses.clear();
        // The first answer goes to AttcDiscServiceCmpl, the second to AttcDiscCharCmpl.
        gDisc.results = c.results;
        AppDiscFindService(kConn, 2, uuid, 2, chars, hdlList);
        deliver(att(ATTC_FIND_BY_TYPE_VALUE_RSP));
        // The characteristic response is sent only while an answer is still queued for it; a
        // one-answer case ends at the service step.
        if (!gDisc.results.empty())
        {
            deliver(att(ATTC_READ_BY_TYPE_RSP));
        }
        // The trailing space keeps AttcDiscServiceCmpl out of the count.
        EXPECT_EQ(1u, callsOf("AttcDiscService ").size());
        // Characteristic discovery starts only after the service search succeeds.
        EXPECT_EQ(c.charStarted ? 1u : 0u, callsOf("AttcDiscCharStart").size());
        EXPECT_EQ(c.callbacks, static_cast<int>(gStatuses.size()));
        // A CONTINUING answer gives no callback, so those cases check only the count.
        if (c.callbacks != 0 && !gStatuses.empty())
        {
            EXPECT_EQ(st(c.status), gStatuses.back());
        }
        // The link stays busy for the device manager until completion.
        EXPECT_EQ((Calls{"DmConnSetIdle 1 0008 1"}), callsOf("DmConnSetIdle"));
    }
}

TEST_F(AppDiscTest, CompletionStoresProgressAndHandlesInTheRecordAndFreesTheBlock)
{
    const appDbHdl_t hdl = bondRecord();
    // A bound list of 3, so entry 3 lies outside what the record takes.
    open(3);
    discoverOne();
    hdlList[0] = 0x0010;
    hdlList[2] = 0x0030;
    hdlList[3] = 0x7777; // beyond the bound list of 3: not the record's
    AppDiscComplete(kConn, APP_DISC_CMPL);
    EXPECT_EQ(APP_DISC_CMPL, AppDbGetDiscStatus(hdl));
    const uint16_t *stored = AppDbGetHdlList(hdl);
    EXPECT_EQ(0x0010, stored[0]);
    EXPECT_EQ(0x0030, stored[2]);
    // Only the bound length is copied, so entry 3 keeps the record's zero.
    EXPECT_EQ(0, stored[3]);
    // Completion ends with the link marked idle again, the last argument 0.
    EXPECT_EQ("DmConnSetIdle 1 0008 0", callsOf("DmConnSetIdle").back());
    // The block pointer is cleared once its memory goes back to the pool.
    EXPECT_EQ(nullptr, appDiscCb[0].pDiscCb);
    EXPECT_EQ("AppDiscComplete connId:1 status:0x03", apptest::traceLines().back());
    // The block went back to the pool: another fits.
    void *pBuf = WsfBufAlloc(sizeof(attcDiscCb_t));
    EXPECT_NE(nullptr, pBuf);
    WsfBufFree(pBuf);
}

TEST_F(AppDiscTest, TheNewConnectionConfigurationKeepsTheStoredProgress)
{
    const appDbHdl_t hdl = bondRecord();
    open();
    discoverOne();
    AppDiscComplete(kConn, APP_DISC_CMPL);
    // ConfigStart answers CONTINUING, and the write response's ConfigCmpl answers SUCCESS.
    gDisc.results = {ATT_CONTINUING, ATT_SUCCESS};
    configure(APP_DISC_CFG_CONN_START);
    // The new-connection configuration is tracked apart from the stored progress.
    EXPECT_EQ(APP_DISC_CFG_CONN_START, appDiscCb[0].connCfgStatus);
    deliver(att(ATTC_WRITE_RSP));
    EXPECT_EQ(st(APP_DISC_CFG_CMPL), gStatuses.back());
    // Completing the configuration leaves the stored CMPL in place in both the control block and
    // the record.
    AppDiscComplete(kConn, APP_DISC_CFG_CMPL);
    EXPECT_EQ(APP_DISC_CMPL, appDiscCb[0].cmplStatus);
    EXPECT_EQ(APP_DISC_CMPL, AppDbGetDiscStatus(hdl));
    EXPECT_EQ(APP_DISC_CFG_CMPL, appDiscCb[0].connCfgStatus);
}

TEST_F(AppDiscTest, AnEmptyConfigurationCompletesAtOnce)
{
    open();
    gDisc.results = {ATT_SUCCESS};
    // A start that answers SUCCESS has nothing to write, so CFG_CMPL comes from the start itself.
    configure();
    EXPECT_EQ(st(APP_DISC_CFG_CMPL), gStatuses.back());
}

TEST_F(AppDiscTest, ConfigurationResponsesGoOnUntilTheListEnds)
{
    open();
    // Start, then a CONTINUING ConfigCmpl, then an error from the next.
    gDisc.results = {ATT_CONTINUING, ATT_CONTINUING, ATT_ERR_WRITE};
    configure();
    gStatuses.clear();
    // A CONTINUING ConfigCmpl gives no callback; the list goes on.
    deliver(att(ATTC_WRITE_RSP));
    EXPECT_TRUE(gStatuses.empty());
    // A write the peer refused for another reason ends the list as well.
    deliver(att(ATTC_READ_RSP, ATT_ERR_WRITE));
    EXPECT_EQ((std::vector<int>{st(APP_DISC_CFG_CMPL)}), gStatuses);
    EXPECT_EQ("AttcDiscConfigCmpl status 0x03", apptest::traceLines().back());
}

TEST_F(AppDiscTest, WithoutAFreeBufferNoStepStartsAndNothingIsCalledBack)
{
    open();
    // Takes the pool's only block, so neither step below can allocate.
    void *pTaken = WsfBufAlloc(sizeof(attcDiscCb_t));
    ASSERT_NE(nullptr, pTaken);
    gStatuses.clear();
    // Clears the calls made by the open, so only calls from the steps are counted.
    gDisc.calls.clear();
    AppDiscFindService(kConn, 2, uuid, 2, chars, hdlList);
    gDisc.results = {ATT_SUCCESS};
    configure();
    EXPECT_TRUE(gStatuses.empty());
    EXPECT_TRUE(gDisc.calls.empty()) << gDisc.calls.front();
    // Without a block, no step is marked in progress.
    EXPECT_EQ(APP_DISC_IDLE, appDiscCb[0].inProgress);
    WsfBufFree(pTaken);
}

// ---- Where discovery starts ----

TEST_F(AppDiscTest, TheStoredProgressChoosesTheFirstStep)
{
    struct Case
    {
        uint8_t stored;
        std::vector<int> after; // callbacks after INIT
    };
    const Case cases[] = {
        {APP_DISC_INIT, {st(APP_DISC_START)}},
        {APP_DISC_SEC_REQUIRED, {st(APP_DISC_START)}},
        {APP_DISC_CMPL, {st(APP_DISC_CFG_START)}},
        {APP_DISC_FAILED, {}},
        {APP_DISC_CFG_START, {st(APP_DISC_CFG_START)}},
        {APP_DISC_CFG_CMPL, {st(APP_DISC_CFG_CONN_START)}},
    };
    for (const Case &c : cases)
    {
        SetUp();
        const appDbHdl_t hdl = bondRecord();
        // The progress stored in the record decides the first step at the next open.
        AppDbSetDiscStatus(hdl, c.stored);
        // A stored list, so the check below can show whether the record's handles are copied into
        // the bound list.
        uint16_t stored[APP_DB_HDL_LIST_LEN] = {0x0021, 0x0022};
        AppDbSetHdlList(hdl, stored);
        open(2);
        std::vector<int> expected = {st(APP_DISC_INIT)};
        expected.insert(expected.end(), c.after.begin(), c.after.end());
        EXPECT_EQ(expected, gStatuses) << "stored " << int(c.stored);
        // From the configuration on, the record's handles are the list's.
        const bool copied = c.stored >= APP_DISC_CMPL && c.stored != APP_DISC_FAILED;
        EXPECT_EQ(copied ? 0x0022 : 0, hdlList[1]) << "stored " << int(c.stored);
    }
}

TEST_F(AppDiscTest, TheCloseResetsTheRecordSoABondedPeerIsDiscoveredAgain)
{
    const appDbHdl_t hdl = bondRecord();
    open();
    discoverOne();
    // A full run and then a second CMPL, so the record holds 0x0042 at the close.
    AppDiscComplete(kConn, APP_DISC_CMPL);
    AppDiscComplete(kConn, APP_DISC_CFG_CMPL);
    hdlList[0] = 0x0042;
    AppDiscComplete(kConn, APP_DISC_CMPL);
    AppDiscFindService(kConn, 2, uuid, 2, chars, hdlList); // a block held at the close
    // The close must release the block held by the search above.
    deliver(event(DM_CONN_CLOSE_IND));
    // Progress goes back to INIT while the handles stay, so the peer is discovered afresh at the
    // next link.
    EXPECT_EQ(APP_DISC_INIT, AppDbGetDiscStatus(hdl));
    EXPECT_EQ(0x0042, AppDbGetHdlList(hdl)[0]);
    EXPECT_EQ(nullptr, appDiscCb[0].pDiscCb);
    EXPECT_EQ(APP_DISC_IDLE, appDiscCb[0].inProgress);
    gStatuses.clear();
    open();
    // Starting over from INIT gives INIT and then START.
    EXPECT_EQ((std::vector<int>{st(APP_DISC_INIT), st(APP_DISC_START)}), gStatuses);
}

// ---- Security ----

const appDiscCfg_t kWaitForSec = {TRUE};

TEST_F(AppDiscTest, WaitingForSecurityStartsAtTheFirstSecureEvent)
{
    // With the wait set, the open gives only INIT, and discovery waits for a secure event.
    pAppDiscCfg = &kWaitForSec;
    open();
    EXPECT_EQ((std::vector<int>{st(APP_DISC_INIT)}), gStatuses);
    dmEvt_t enc = event(DM_SEC_ENCRYPT_IND);
    enc.encryptInd.usingLtk = FALSE; // pairing's own encryption: wait for its end
    deliver(enc);
    // Encryption that does not use a stored key starts nothing.
    EXPECT_EQ(1u, gStatuses.size());
    // The end of the pairing is the first secure event, so discovery starts here.
    deliver(event(DM_SEC_PAIR_CMPL_IND));
    EXPECT_EQ(st(APP_DISC_START), gStatuses.back());
    // Only the first secure event of the link starts it.
    enc.encryptInd.usingLtk = TRUE;
    deliver(enc);
    // The later encryption with a stored key adds no second START.
    EXPECT_EQ(2u, gStatuses.size());

    // A fresh link whose first secure event is an encryption with a stored key starts at once.
    SetUp();
    pAppDiscCfg = &kWaitForSec;
    open();
    enc.encryptInd.usingLtk = TRUE;
    deliver(enc);
    EXPECT_EQ((std::vector<int>{st(APP_DISC_INIT), st(APP_DISC_START)}), gStatuses);
}

TEST_F(AppDiscTest, ARefusalForSecurityPausesTheListOnlyOnAnUnencryptedLink)
{
    for (uint8_t refusal : {ATT_ERR_AUTH, ATT_ERR_ENC})
    {
        SetUp();
        open();
        // ConfigStart answers CONTINUING, so the list is waiting for a write response.
        gDisc.results = {ATT_CONTINUING};
        configure();
        gStatuses.clear();
        // The link is unencrypted (secLevel is NONE after SetUp), so an auth or encryption refusal
        // pauses the list with SEC_REQUIRED and calls no ConfigCmpl.
        deliver(att(ATTC_WRITE_RSP, refusal));
        EXPECT_EQ((std::vector<int>{st(APP_DISC_SEC_REQUIRED)}), gStatuses);
        EXPECT_TRUE(callsOf("AttcDiscConfigCmpl").empty());
    }
    // Encrypted already: the refusal ends the step like any other.
    SetUp();
    open();
    // With the link encrypted, the same refusal goes to ConfigCmpl, whose SUCCESS answer ends the
    // step.
    gDisc.secLevel = DM_SEC_LEVEL_ENC;
    gDisc.results = {ATT_CONTINUING, ATT_SUCCESS};
    configure();
    gStatuses.clear();
    deliver(att(ATTC_WRITE_RSP, ATT_ERR_AUTH));
    EXPECT_EQ((std::vector<int>{st(APP_DISC_CFG_CMPL)}), gStatuses);
}

TEST_F(AppDiscTest, ABondingPairingSavesTheProgressAndResumesTheList)
{
    open(3);
    discoverOne();
    // A handle found before the pause, which the bond record must take over.
    hdlList[1] = 0x0015;
    AppDiscComplete(kConn, APP_DISC_CMPL);
    gDisc.results = {ATT_CONTINUING};
    configure();
    // The refusal pauses the list, since the link is unencrypted.
    deliver(att(ATTC_WRITE_RSP, ATT_ERR_AUTH));
    // The pairing bonded: the framework bound a new record and marked it.
    const appDbHdl_t hdl = bondRecord();
    // The bonded flag tells the pairing-complete handling to save the progress into the record.
    appConnCb[0].bonded = TRUE;
    gDisc.results = {ATT_CONTINUING};
    deliver(event(DM_SEC_PAIR_CMPL_IND));
    // The saved progress and handles come from the control block and the bound list.
    EXPECT_EQ(APP_DISC_CMPL, AppDbGetDiscStatus(hdl));
    EXPECT_EQ(0x0015, AppDbGetHdlList(hdl)[1]);
    EXPECT_EQ(1u, callsOf("AttcDiscConfigResume").size());
    // Resuming clears the flag set by the pause.
    EXPECT_FALSE(appDiscCb[0].secRequired);
}

TEST_F(AppDiscTest, APairingWithoutBondResumesTheListToo)
{
    open();
    gDisc.results = {ATT_CONTINUING};
    configure();
    deliver(att(ATTC_WRITE_RSP, ATT_ERR_AUTH));
    gStatuses.clear();
    gDisc.results = {ATT_SUCCESS}; // the refused write was the last entry
    deliver(event(DM_SEC_PAIR_CMPL_IND));
    EXPECT_EQ(1u, callsOf("AttcDiscConfigResume").size());
    EXPECT_EQ((std::vector<int>{st(APP_DISC_CFG_CMPL)}), gStatuses);
}

TEST_F(AppDiscTest, AnEncryptionWithAStoredKeyResumesTheList)
{
    open();
    gDisc.results = {ATT_CONTINUING};
    configure();
    deliver(att(ATTC_WRITE_RSP, ATT_ERR_ENC));
    gDisc.results = {ATT_CONTINUING};
    dmEvt_t enc = event(DM_SEC_ENCRYPT_IND);
    // A stored key resumes the paused list, as a pairing does.
    enc.encryptInd.usingLtk = TRUE;
    deliver(enc);
    EXPECT_EQ(1u, callsOf("AttcDiscConfigResume").size());
}

// ---- Service changed ----

TEST_F(AppDiscTest, OnlyAChangeOverADiscoveredHandleStartsOver)
{
    struct Case
    {
        std::vector<uint8_t> value;
        bool restarts;
    };
    // A four-byte value, start handle then end handle with the low byte first: {0x10,0,0x20,0}
    // spans 0x0010 to 0x0020, which holds 0x0015 but not 0x0009.
    const Case cases[] = {
        {{0x10, 0x00, 0x20, 0x00}, true},
        {{0x15, 0x00, 0x15, 0x00}, true},
        {{0x30, 0x00, 0x20, 0x00}, false}, // start after end
        {{0x00, 0x00, 0x20, 0x00}, false}, // start 0
        {{0x16, 0x00, 0x20, 0x00}, false}, // no handle in the range
        {{0x10, 0x00, 0x20}, false},       // 3 bytes
        {{0x10, 0x00, 0x20, 0x00, 0x00}, false},
    };
    for (const Case &c : cases)
    {
        SetUp();
        const appDbHdl_t hdl = bondRecord();
        open(3);
        discoverOne();
        // One handle outside every range and one inside some of them.
        hdlList[0] = 0x0009;
        hdlList[1] = 0x0015;
        AppDiscComplete(kConn, APP_DISC_CMPL);
        // Both completions, so the record holds CFG_CMPL before the change.
        AppDiscComplete(kConn, APP_DISC_CFG_CMPL);
        gStatuses.clear();
        serviceChanged(c.value);
        if (c.restarts)
        {
            // A restart gives START at once, zeroes the bound list and resets the stored progress,
            // handles and cmplStatus.
            EXPECT_EQ((std::vector<int>{st(APP_DISC_START)}), gStatuses);
            EXPECT_EQ(0, hdlList[0]);
            EXPECT_EQ(0, hdlList[1]);
            EXPECT_EQ(APP_DISC_INIT, AppDbGetDiscStatus(hdl));
            EXPECT_EQ(0, AppDbGetHdlList(hdl)[1]);
            EXPECT_EQ(0, appDiscCb[0].cmplStatus);
        }
        else
        {
            EXPECT_TRUE(gStatuses.empty());
            // An ignored change leaves the handles and the stored progress as they were.
            EXPECT_EQ(0x0015, hdlList[1]);
            EXPECT_EQ(APP_DISC_CFG_CMPL, AppDbGetDiscStatus(hdl));
        }
    }
}

TEST_F(AppDiscTest, AChangeDuringAServiceSearchIsIgnored)
{
    open(2);
    hdlList[0] = 0x0015;
    // The search holds the block, and the change must not touch the list it is filling.
    AppDiscFindService(kConn, 2, uuid, 2, chars, hdlList);
    gStatuses.clear();
    serviceChanged({0x10, 0x00, 0x20, 0x00});
    EXPECT_TRUE(gStatuses.empty());
    EXPECT_EQ(0x0015, hdlList[0]);
}

TEST_F(AppDiscTest, AChangeDuringConfigurationStartsOverAtItsResponse)
{
    open(2);
    hdlList[1] = 0x0015;
    gDisc.results = {ATT_CONTINUING};
    configure();
    gStatuses.clear();
    // During configuration the list is zeroed at once, but the restart waits.
    serviceChanged({0x10, 0x00, 0x20, 0x00});
    EXPECT_TRUE(gStatuses.empty());
    EXPECT_EQ(0, hdlList[1]);
    deliver(att(ATTC_WRITE_RSP));
    // The write response starts discovery over, in place of a ConfigCmpl call.
    EXPECT_EQ((std::vector<int>{st(APP_DISC_START)}), gStatuses);
    EXPECT_TRUE(callsOf("AttcDiscConfigCmpl").empty());
}

TEST_F(AppDiscTest, AChangeWhileTheListWaitsForSecurityStartsOverAtOnce)
{
    open(2);
    hdlList[1] = 0x0015;
    gDisc.results = {ATT_CONTINUING};
    configure();
    deliver(att(ATTC_WRITE_RSP, ATT_ERR_AUTH));
    gStatuses.clear();
    // A list paused for security has no response pending, so the restart is immediate and both
    // flags are cleared.
    serviceChanged({0x10, 0x00, 0x20, 0x00});
    EXPECT_EQ((std::vector<int>{st(APP_DISC_START)}), gStatuses);
    EXPECT_FALSE(appDiscCb[0].secRequired);
    EXPECT_FALSE(appDiscCb[0].scPending);
}

TEST_F(AppDiscTest, AChangeWaitsForSecurityWhenDiscoveryDoes)
{
    pAppDiscCfg = &kWaitForSec;
    open(2);
    hdlList[0] = 0x0015;
    gStatuses.clear();
    // With discovery waiting for security, the list is zeroed and START waits for the secure
    // event.
    serviceChanged({0x10, 0x00, 0x20, 0x00});
    EXPECT_TRUE(gStatuses.empty());
    EXPECT_EQ(0, hdlList[0]);
}

TEST_F(AppDiscTest, AListLongerThanARecordsIsCutToTwenty)
{
    // A list of 22 is cut to APP_DISC_HDL_LIST_MAX on binding.
    open(22);
    EXPECT_EQ(APP_DISC_HDL_LIST_MAX, appDiscCb[0].hdlListLen);
    for (uint16_t &h : hdlList)
    {
        h = 0x0015;
    }
    serviceChanged({0x10, 0x00, 0x20, 0x00});
    // Only the bound 20 entries are zeroed; entry 20 lies outside the list and keeps its value.
    EXPECT_EQ(0, hdlList[19]);
    EXPECT_EQ(0x0015, hdlList[20]);
}

// ---- Server glue ----

class AppServerTest : public AppDiscTest
{
  protected:
    // The glue hears every link open first (of a peer without a record
    // here); its calls start afresh after.
    void SetUp() override
    {
        AppDiscTest::SetUp();
        // Peer 0x77 has no record, so this open loads defaults; its calls are then cleared.
        dmEvt_t e = event(DM_CONN_OPEN_IND);
        e.connOpen.addrType = DM_ADDR_PUBLIC;
        e.connOpen.peerAddr[0] = 0x77;
        AppServerConnCback(&e);
        gDisc.calls.clear();
    }

    // The key's first byte goes in through the CSRK view, which is what AttsSetCsrk logs.
    static dmEvt_t keyEvent(uint8_t type, uint8_t firstByte, uint8_t status = HCI_SUCCESS,
                            dmConnId_t connId = kConn)
    {
        dmEvt_t e = event(DM_SEC_KEY_IND, connId);
        e.hdr.status = status;
        e.keyInd.type = type;
        e.keyInd.keyData.csrk.key[0] = firstByte;
        return e;
    }

    // A bond record whose signing key (first byte a1) has counted to 77,
    // bound to the link.
    appDbHdl_t recordWithKey()
    {
        const appDbHdl_t hdl = bondRecord();
        dmSecKeyIndEvt_t key = keyEvent(DM_KEY_CSRK, 0xA1).keyInd;
        AppDbSetKey(hdl, &key);
        // The CSRK bit must be in the mask for the glue to read the key.
        AppDbValidateRecord(hdl, DM_KEY_LOCAL_LTK | DM_KEY_CSRK);
        AppDbSetPeerSignCounter(hdl, 77);
        return hdl;
    }

    // Sends the event to the server glue, not to discovery.
    void deliverToGlue(dmEvt_t e) { AppServerConnCback(&e); }

    // The link opens to the peer of the record.
    void openToPeer()
    {
        dmEvt_t e = event(DM_CONN_OPEN_IND);
        e.connOpen.addrType = DM_ADDR_PUBLIC;
        std::memcpy(e.connOpen.peerAddr, kPeer, 6);
        deliverToGlue(e);
    }

    void pairingCompletes(uint8_t auth)
    {
        dmEvt_t e = event(DM_SEC_PAIR_CMPL_IND);
        e.pairCmpl.auth = auth;
        deliverToGlue(e);
    }
};

TEST_F(AppServerTest, ALinkHasTheGluesRecordFromItsOpenToItsClose)
{
    // After the close, the link no longer has an entry for the glue.
    deliverToGlue(event(DM_CONN_CLOSE_IND));
    gDisc.calls.clear();
    // A late event of the closed link, or one of a link never opened,
    // touches no table.
    deliverToGlue(keyEvent(DM_KEY_CSRK, 0xC1));
    // Link 2 was never opened, so its key event is dropped too.
    deliverToGlue(keyEvent(DM_KEY_CSRK, 0xC2, HCI_SUCCESS, 2));
    // Closing a link that was never opened clears no table.
    deliverToGlue(event(DM_CONN_CLOSE_IND, 3));
    EXPECT_TRUE(gDisc.calls.empty());
}

TEST_F(AppServerTest, TheOpenLoadsDefaultsAndThePeersSigningKeyByAddress)
{
    // The entry still holds an earlier peer's record: its key is not used.
    const appDbHdl_t other = AppDbNewRecord(DM_ADDR_PUBLIC, const_cast<uint8_t *>(kPeer));
    const uint8_t otherAddr[6] = {9, 9, 9, 9, 9, 9};
    const appDbHdl_t stale = AppDbNewRecord(DM_ADDR_PUBLIC, const_cast<uint8_t *>(otherAddr));
    for (appDbHdl_t hdl : {other, stale})
    {
        dmSecKeyIndEvt_t key = {};
        key.type = DM_KEY_CSRK;
        // Different first bytes show which record's key was loaded.
        key.keyData.csrk.key[0] = hdl == other ? 0xA1 : 0xB2;
        AppDbSetKey(hdl, &key);
        AppDbValidateRecord(hdl, DM_KEY_CSRK);
    }
    AppDbSetPeerSignCounter(other, 77);
    // The entry still holds the other peer's record; the open must not take its key.
    appConnCb[0].dbHdl = stale;

    dmEvt_t e = event(DM_CONN_OPEN_IND);
    e.connOpen.addrType = DM_ADDR_PUBLIC;
    std::memcpy(e.connOpen.peerAddr, kPeer, 6);
    AppServerConnCback(&e);
    // The key and counter come from the record found by the peer's address, not from the entry's
    // record.
    EXPECT_EQ((Calls{"AttsCccInitTable 1 default", "AttsSetCsrk 1 a1", "AttsSetSignCounter 1 77"}),
              gDisc.calls);

    // A peer without a record: defaults and no key.
    gDisc.calls.clear();
    // Changing one address byte gives a peer with no record.
    e.connOpen.peerAddr[0] = 0x55;
    AppServerConnCback(&e);
    EXPECT_EQ((Calls{"AttsCccInitTable 1 default"}), gDisc.calls);
}

TEST_F(AppServerTest, ABondingPairingKeepsTheLinksCccValuesInTheNewRecord)
{
    const appDbHdl_t hdl = bondRecord();
    gDisc.ccc[0] = ATT_CLIENT_CFG_INDICATE;
    gDisc.ccc[3] = ATT_CLIENT_CFG_NOTIFY;
    dmEvt_t e = event(DM_SEC_PAIR_CMPL_IND);
    // The bond flag on a link not bonded before is the case that saves values.
    e.pairCmpl.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG;
    AppServerConnCback(&e);
    // Saving the values reads them from the link and does not reload the table.
    EXPECT_TRUE(callsOf("AttsCccInitTable").empty());
    EXPECT_EQ(ATT_CLIENT_CFG_INDICATE, AppDbGetCccTbl(hdl)[0]);
    EXPECT_EQ(ATT_CLIENT_CFG_NOTIFY, AppDbGetCccTbl(hdl)[3]);

    // Nothing for a pairing without bonding, or a link bonded before.
    for (bool bonded : {false, true})
    {
        gDisc.ccc[1] = ATT_CLIENT_CFG_NOTIFY;
        appConnCb[0].bonded = bonded ? TRUE : FALSE;
        // One pass has no bond flag; the other has one but on a link already bonded, and neither
        // saves.
        e.pairCmpl.auth = bonded ? SMP_AUTH_BOND_FLAG : SMP_AUTH_SC_FLAG;
        AppServerConnCback(&e);
        // Entry 1 stays zero in both passes.
        EXPECT_EQ(0, AppDbGetCccTbl(hdl)[1]);
    }
}

TEST_F(AppServerTest, AnEncryptionWithTheBondsKeyLoadsTheRecordsCccValues)
{
    const appDbHdl_t hdl = bondRecord();
    AppDbSetCccTblValue(hdl, 0, ATT_CLIENT_CFG_INDICATE);
    dmEvt_t e = event(DM_SEC_ENCRYPT_IND);
    e.encryptInd.usingLtk = TRUE;
    // The bondByLtk flag must be set before such an encryption loads the record's table.
    AppServerConnCback(&e); // bondByLtk not set: nothing
    EXPECT_TRUE(gDisc.calls.empty());
    appConnCb[0].bondByLtk = TRUE;
    AppServerConnCback(&e);
    EXPECT_EQ((Calls{"AttsCccInitTable 1 stored"}), gDisc.calls);
    // The table handed to ATT is the record's own array, not a copy.
    EXPECT_EQ(AppDbGetCccTbl(hdl), gDisc.lastCccTbl);
}

// The security handler stores the key in the record only after the glue
// has seen the pairing complete, so the key event is where it takes effect.
TEST_F(AppServerTest, APeersKeyFromPairingSignsAtOnceAndBondingKeepsItsCounter)
{
    // A peer that lost its keys bonds again: its record still holds the
    // previous bond's key when the pairing completes.
    const appDbHdl_t hdl = recordWithKey();
    // A key other than the CSRK, and a failed CSRK event, are ignored.
    deliverToGlue(keyEvent(DM_KEY_IRK, 0x11));
    deliverToGlue(keyEvent(DM_KEY_CSRK, 0x22, HCI_ERR_AUTH_FAILURE));
    EXPECT_TRUE(gDisc.calls.empty()) << "another key, or a failed event";
    // The pairing's CSRK takes effect at once, with its counter at zero.
    deliverToGlue(keyEvent(DM_KEY_CSRK, 0xC3));
    EXPECT_EQ((Calls{"AttsSetCsrk 1 c3", "AttsSetSignCounter 1 0"}), gDisc.calls);

    gDisc.calls.clear();
    // Completing the bond does not reload the stored key, so the new key stays.
    pairingCompletes(SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG);
    EXPECT_TRUE(callsOf("AttsSetCsrk").empty()) << "the new key stays";
    EXPECT_TRUE(callsOf("AttsSetSignCounter").empty());

    // The bond's key: its counter goes into the record.
    gDisc.signCounter = 5;
    // With the bond's key in use, the close saves the ATT counter into the record.
    deliverToGlue(event(DM_CONN_CLOSE_IND));
    EXPECT_EQ(5u, AppDbGetPeerSignCounter(hdl));
}

TEST_F(AppServerTest, AKeyOfAPairingWithoutBondHoldsForTheLinkOnly)
{
    const appDbHdl_t hdl = recordWithKey();
    deliverToGlue(keyEvent(DM_KEY_CSRK, 0xC3));
    // Without the bond flag, the key and its counter hold for this link only.
    pairingCompletes(SMP_AUTH_SC_FLAG);
    EXPECT_EQ((Calls{"AttsSetCsrk 1 c3", "AttsSetSignCounter 1 0"}), gDisc.calls);

    // Its counter is not that of the stored key.
    gDisc.signCounter = 5;
    // The close does not save the counter of a link-only key, so the record keeps 77.
    deliverToGlue(event(DM_CONN_CLOSE_IND));
    EXPECT_EQ(77u, AppDbGetPeerSignCounter(hdl));

    // The next link starts from the stored key and counter.
    gDisc.calls.clear();
    // A new link to the peer loads the stored key and counter again.
    openToPeer();
    EXPECT_EQ((Calls{"AttsCccInitTable 1 default", "AttsSetCsrk 1 a1", "AttsSetSignCounter 1 77"}),
              gDisc.calls);
    gDisc.signCounter = 80;
    // This link used the stored key, so its counter is saved.
    deliverToGlue(event(DM_CONN_CLOSE_IND));
    EXPECT_EQ(80u, AppDbGetPeerSignCounter(hdl));
}

TEST_F(AppServerTest, AFailedPairingTakesItsKeyAwayAndKeepsTheStoredCounter)
{
    const appDbHdl_t hdl = recordWithKey();
    deliverToGlue(keyEvent(DM_KEY_CSRK, 0xC3));
    gDisc.calls.clear();
    dmEvt_t fail = event(DM_SEC_PAIR_FAIL_IND);
    // A pairing failure with a status, as the security layer reports it.
    fail.hdr.status = SMP_ERR_DH_KEY_CHECK;
    deliverToGlue(fail);
    // The failure removes the pairing's key by passing a null CSRK.
    EXPECT_EQ((Calls{"AttsSetCsrk 1 none"}), gDisc.calls);

    gDisc.signCounter = 5;
    // The counter of the removed key is not saved at the close.
    deliverToGlue(event(DM_CONN_CLOSE_IND));
    EXPECT_EQ(77u, AppDbGetPeerSignCounter(hdl)) << "the stored key's counter is not lowered";

    // Without a key from the pairing a failure changes nothing.
    openToPeer();
    gDisc.calls.clear();
    // On a link using the stored key, a failure removes nothing.
    deliverToGlue(fail);
    EXPECT_TRUE(callsOf("AttsSetCsrk").empty());
}

TEST_F(AppServerTest, EveryLinkOfAMultiLinkImageGetsTheGlue)
{
    // The framework is built once for every image; a link id above the
    // stack's one-link default is still served.
    for (dmConnId_t id : {dmConnId_t{2}, dmConnId_t{APP_MAX_CONN}})
    {
        gDisc.calls.clear();
        deliverToGlue(event(DM_CONN_OPEN_IND, id));
        deliverToGlue(keyEvent(DM_KEY_CSRK, 0xC3, HCI_SUCCESS, id));
        deliverToGlue(event(DM_CONN_CLOSE_IND, id));
        const std::string n = std::to_string(id);
        // Each link gets the same open, key and close sequence, all under its own id.
        EXPECT_EQ((Calls{"AttsCccInitTable " + n + " default", "AttsSetCsrk " + n + " c3",
                         "AttsSetSignCounter " + n + " 0", "AttsCccClearTable " + n}),
                  gDisc.calls);
    }
    gDisc.calls.clear();
    // An id beyond APP_MAX_CONN is ignored entirely.
    deliverToGlue(event(DM_CONN_OPEN_IND, APP_MAX_CONN + 1));
    EXPECT_TRUE(gDisc.calls.empty()) << "no link beyond the framework's table";
}

TEST_F(AppServerTest, TheCloseClearsTheTableAndKeepsTheSignCounter)
{
    const appDbHdl_t hdl = bondRecord();
    gDisc.signCounter = 1234;
    dmEvt_t e = event(DM_CONN_CLOSE_IND);
    // The close clears the link's table and saves ATT's counter into the bound record.
    AppServerConnCback(&e);
    EXPECT_EQ((Calls{"AttsCccClearTable 1"}), gDisc.calls);
    EXPECT_EQ(1234u, AppDbGetPeerSignCounter(hdl));
}

} // namespace

// ---- Stand-ins of the stack calls ----

extern "C" void AttcDiscService(dmConnId_t connId, attcDiscCb_t *pCb, uint8_t uuidLen, uint8_t *)
{
    // Logs the link, the UUID length and the block's characteristic count.
    gDisc.calls.push_back("AttcDiscService " + std::to_string(connId) + " " +
                          std::to_string(uuidLen) + " " + std::to_string(pCb->charListLen));
}

extern "C" uint8_t AttcDiscServiceCmpl(attcDiscCb_t *, attEvt_t *)
{
    gDisc.calls.push_back("AttcDiscServiceCmpl");
    return nextResult();
}

extern "C" void AttcDiscCharStart(dmConnId_t connId, attcDiscCb_t *)
{
    gDisc.calls.push_back("AttcDiscCharStart " + std::to_string(connId));
}

extern "C" uint8_t AttcDiscCharCmpl(attcDiscCb_t *, attEvt_t *)
{
    gDisc.calls.push_back("AttcDiscCharCmpl");
    return nextResult();
}

extern "C" uint8_t AttcDiscConfigStart(dmConnId_t, attcDiscCb_t *)
{
    gDisc.calls.push_back("AttcDiscConfigStart");
    return nextResult();
}

extern "C" uint8_t AttcDiscConfigCmpl(dmConnId_t, attcDiscCb_t *)
{
    gDisc.calls.push_back("AttcDiscConfigCmpl");
    return nextResult();
}

extern "C" uint8_t AttcDiscConfigResume(dmConnId_t, attcDiscCb_t *)
{
    gDisc.calls.push_back("AttcDiscConfigResume");
    return nextResult();
}

extern "C" void DmConnSetIdle(dmConnId_t connId, uint16_t idleMask, uint8_t idle)
{
    // Logs the link, the mask as four hex digits, and the idle flag.
    gDisc.calls.push_back("DmConnSetIdle " + std::to_string(connId) + " " + hex(idleMask) + " " +
                          std::to_string(idle));
}

extern "C" uint8_t DmConnSecLevel(dmConnId_t)
{
    // The level the test sets; NONE after SetUp.
    return gDisc.secLevel;
}

extern "C" void AttsCccInitTable(dmConnId_t connId, uint16_t *pCccTbl)
{
    // Keeps the pointer for identity checks; null is logged as the default table, anything else as
    // stored.
    gDisc.lastCccTbl = pCccTbl;
    gDisc.calls.push_back("AttsCccInitTable " + std::to_string(connId) +
                          (pCccTbl == nullptr ? " default" : " stored"));
}

extern "C" void AttsCccClearTable(dmConnId_t connId)
{
    gDisc.calls.push_back("AttsCccClearTable " + std::to_string(connId));
}

extern "C" uint16_t AttsCccEnabled(dmConnId_t, uint8_t idx)
{
    // Indexes past the table report 0 and never read beyond ccc.
    return idx < APP_DB_NUM_CCCD ? gDisc.ccc[idx] : 0;
}

extern "C" void AttsSetCsrk(dmConnId_t connId, uint8_t *pCsrk)
{
    // Five bytes hold "none" and its terminator; when a key is given, only its first byte is
    // logged, as two hex digits.
    char b[5] = "none";
    if (pCsrk != nullptr)
    {
        std::snprintf(b, sizeof(b), "%02x", pCsrk[0]);
    }
    gDisc.calls.push_back("AttsSetCsrk " + std::to_string(connId) + " " + b);
}

extern "C" void AttsSetSignCounter(dmConnId_t connId, uint32_t signCounter)
{
    gDisc.calls.push_back("AttsSetSignCounter " + std::to_string(connId) + " " +
                          std::to_string(signCounter));
}

extern "C" uint32_t AttsGetSignCounter(dmConnId_t)
{
    // The counter the glue reads at the close, set by the test.
    return gDisc.signCounter;
}

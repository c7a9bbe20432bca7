// What every application repeats: the copies of stack events into
// scheduler messages (on the real scheduler and buffer pools), the common
// message rows, the vendor-command trace, the CCC store and the pairing
// answers. A small application in the shape every application has (DM
// callback copying, handler tracing its event line, then the common rows)
// shows the copies and the processing together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app_api.h"
#include "app_common.h"
#include "app_main.h"
#include "app_slave_main.h"
#include "app_slave_test_support.hpp"
#include "app_test_support.hpp"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

namespace
{

using apptest::AppTest;
using apptest::stack;
using apptest::traceLines;

// Counted by the DmSecGenerateEccKeyReq replacement at the end of the file; reset in SetUp.
int gEccKeyReqs;
std::vector<uint8_t> gEccKeysSet;                   // first byte of each key installed
std::vector<std::vector<uint8_t>> gOobCalcs;        // random bytes then the public key's first

// The application under test: its handler keeps a byte copy of every
// message it receives and the UI code of the common rows.
struct Received
{
    // The message's bytes up to the size appHandler computes, record plus any data behind it.
    std::vector<uint8_t> bytes;
    // Address of the delivered message, used to check that pointers in the copy point into the
    // message itself.
    const void *pMsg;
    // Result of AppProcCommonMsg for this message.
    uint8_t ui;
};
std::vector<Received> gReceived;
// Id WsfOsSetNextHandler gave appHandler in SetUp; messages are sent to it.
wsfHandlerId_t gAppId;

// Traces the event first, so its line comes before any line the common rows trace. The copy size
// depends on the event: a CCC event copies attsCccEvt_t, an ATT event its record plus valueLen
// bytes, a scan report DmSizeOfEvt plus len, any other event the header only. For example, a
// three-byte read response copies sizeof(attEvt_t) + 3 bytes.
void appHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    // A call with no message has nothing to copy or process.
    if (pMsg == nullptr)
    {
        return;
    }
    WsfTrace("Test got evt %d", pMsg->event);
    auto *pApp = reinterpret_cast<appMsg_t *>(pMsg);
    // Every message also goes through the common rows, as in a real application.
    Received r{{}, pMsg, AppProcCommonMsg(pMsg)};
    const uint8_t *p = reinterpret_cast<const uint8_t *>(pMsg);
    const size_t n = pMsg->event == ATTS_CCC_STATE_IND ? sizeof(attsCccEvt_t)
                     : pMsg->event <= ATT_EVT_END      ? sizeof(attEvt_t) + pApp->att.valueLen
                     : pMsg->event == DM_SCAN_REPORT_IND
                         ? DmSizeOfEvt(&pApp->dm) + size_t{pApp->dm.scanReport.len}
                         : sizeof(wsfMsgHdr_t);
    r.bytes.assign(p, p + n);
    gReceived.push_back(r);
}

class AppCommonTest : public AppTest
{
  protected:
    void SetUp() override
    {
        // Base setup runs first; the pools and handlers below are built on top of it.
        AppTest::SetUp();
        gEccKeyReqs = 0;
        gReceived.clear();
        // The large pool holds a DM event plus 64 bytes of trailing data such as a scan report.
        const uint16_t big = static_cast<uint16_t>(sizeof(dmEvt_t) + 64);
        pools[0] = {16, 4};
        pools[1] = {big, 4};
        // Two pools of four buffers each are carved from mem.
        WsfBufInit(sizeof(mem), mem, 2, pools);
        // AppHandler is registered first and told its own id; appHandler is registered after it.
        AppHandlerInit(WsfOsSetNextHandler(AppHandler));
        gAppId = WsfOsSetNextHandler(appHandler);
    }

    void TearDown() override
    {
        // Returns any held buffers before the base teardown.
        for (void *p : held)
        {
            WsfMsgFree(p);
        }
        AppTest::TearDown();
    }

    // Takes every free buffer, as a busy stack would.
    void exhaustPools()
    {
        // Allocates until WsfMsgAlloc returns null, so no buffer is left for the sends under test.
        for (void *p = WsfMsgAlloc(1); p != nullptr; p = WsfMsgAlloc(1))
        {
            held.push_back(p);
        }
    }

    // Frees every held buffer and forgets it, so TearDown does not free it again.
    void releasePools()
    {
        for (void *p : held)
        {
            WsfMsgFree(p);
        }
        held.clear();
    }

    // One dispatcher pass delivers the queued messages to their handlers.
    void dispatch() { wsfOsDispatcher(); }

    alignas(8) uint8_t mem[4096];
    wsfBufPoolDesc_t pools[2];
    std::vector<void *> held;
};

// Zeroes the whole event first so union members the case does not set read as zero.
dmEvt_t dmEvent(uint8_t event, uint16_t param = 0, uint8_t status = 0)
{
    dmEvt_t e;
    std::memset(&e, 0, sizeof(e));
    e.hdr.event = event;
    e.hdr.param = param;
    e.hdr.status = status;
    return e;
}

// ---- Copies ----

TEST_F(AppCommonTest, AttValuesTravelRightBehindTheirRecord)
{
    struct Case
    {
        const char *what;
        std::vector<uint8_t> value;
    };
    const Case cases[] = {{"empty value", {}}, {"three bytes", {0xA1, 0xB2, 0xC3}}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        gReceived.clear();
        std::vector<uint8_t> value = c.value;
        attEvt_t e{};
        e.hdr = {0x0001, ATTC_READ_RSP, 0};
        // An empty value is sent with a null pointer, so the copy must not read from it.
        e.pValue = value.empty() ? nullptr : value.data();
        e.valueLen = static_cast<uint16_t>(value.size());
        e.handle = 0x0042;
        e.continuing = FALSE;
        e.mtu = 23;
        ASSERT_TRUE(AppMsgSendAtt(gAppId, &e));
        // Overwrites the source after sending; the delivered message must carry its own copy.
        value.assign(value.size(), 0); // the stack's record and value are gone
        dispatch();

        ASSERT_EQ(1u, gReceived.size());
        const auto *pCopy = static_cast<const attEvt_t *>(gReceived[0].pMsg);
        // First byte after the record in the delivered message, where the value must sit.
        const uint8_t *pBehind = reinterpret_cast<const uint8_t *>(pCopy) + sizeof(attEvt_t);
        attEvt_t copy;
        std::memcpy(&copy, gReceived[0].bytes.data(), sizeof(copy));
        // The copy's pValue must point behind its own record, not at the sender's buffer.
        EXPECT_EQ(pBehind, copy.pValue);
        EXPECT_EQ(c.value.size(), copy.valueLen);
        EXPECT_EQ(0x0042, copy.handle);
        EXPECT_EQ(1, copy.hdr.param);
        EXPECT_EQ(ATTC_READ_RSP, copy.hdr.event);
        EXPECT_EQ(c.value, std::vector<uint8_t>(gReceived[0].bytes.begin() + sizeof(attEvt_t),
                                                gReceived[0].bytes.end()));
    }
}

TEST_F(AppCommonTest, ScanReportDataTravelsRightBehindItsRecord)
{
    struct Case
    {
        const char *what;
        std::vector<uint8_t> data;
        bool withPointer;
        size_t wantLen;
    };
    // The third case has a length of 5 but no pointer; the copy must then hold no data and a
    // length of 0.
    const Case cases[] = {{"three bytes", {0x02, 0x01, 0x06}, true, 3},
                          {"no data", {}, true, 0},
                          {"a length without data", {0, 0, 0, 0, 0}, false, 0}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        gReceived.clear();
        std::vector<uint8_t> data = c.data;
        dmEvt_t e = dmEvent(DM_SCAN_REPORT_IND);
        e.scanReport.pData = c.withPointer && !data.empty() ? data.data() : nullptr;
        e.scanReport.len = static_cast<uint8_t>(data.size());
        e.scanReport.rssi = -40;
        // Record size taken before sending; the delivered message is this size plus the copied
        // data.
        const uint16_t size = DmSizeOfEvt(&e);
        ASSERT_TRUE(AppMsgSendDm(gAppId, &e));
        data.assign(data.size(), 0xEE); // the stack's data is gone
        dispatch();

        ASSERT_EQ(1u, gReceived.size());
        ASSERT_EQ(size + c.wantLen, gReceived[0].bytes.size());
        dmEvt_t copy;
        std::memcpy(&copy, gReceived[0].bytes.data(), sizeof(copy));
        EXPECT_EQ(c.wantLen, copy.scanReport.len);
        EXPECT_EQ(-40, copy.scanReport.rssi);
        const auto *pBehind = static_cast<const uint8_t *>(gReceived[0].pMsg) + size;
        // With no data copied the pointer is null rather than pointing behind the record.
        EXPECT_EQ(c.wantLen != 0 ? pBehind : nullptr, copy.scanReport.pData);
        EXPECT_EQ(c.withPointer ? c.data : std::vector<uint8_t>{},
                  std::vector<uint8_t>(gReceived[0].bytes.begin() + size,
                                       gReceived[0].bytes.end()));
    }
}

TEST_F(AppCommonTest, ADmEventWithoutAFreeBufferIsNotProcessedButItsLossIsTraced)
{
    dmEvt_t reset = dmEvent(DM_RESET_CMPL_IND);
    exhaustPools();
    // With every buffer held the send fails and reports it.
    EXPECT_FALSE(AppMsgSendDm(gAppId, &reset));
    dispatch();
    EXPECT_TRUE(gReceived.empty());
    // The handler saw nothing; the dispatch's line tells of the loss.
    const std::vector<std::string> lost = {"App msg evt 32 to handler " + std::to_string(gAppId) +
                                           " dropped: no buffer"};
    // The dispatcher's own line is the only trace of the lost event.
    EXPECT_EQ(lost, traceLines());
    apptest::clearTrace();
    // The reset was never processed, so no key pair was requested.
    EXPECT_EQ(0, gEccKeyReqs);

    // With a buffer back the same event goes through.
    releasePools();
    EXPECT_TRUE(AppMsgSendDm(gAppId, &reset));
    dispatch();
    ASSERT_EQ(1u, gReceived.size());
    const std::vector<std::string> lines = traceLines();
    ASSERT_FALSE(lines.empty());
    // The handler's line comes first, before the lines of the common rows.
    EXPECT_EQ("Test got evt 32", lines[0]);
    // Processing the reset requests one new key pair.
    EXPECT_EQ(1, gEccKeyReqs);
    EXPECT_EQ(APP_UI_RESET_CMPL, gReceived[0].ui);
}

TEST_F(AppCommonTest, AttAndCccEventsWithoutAFreeBufferAreDropped)
{
    exhaustPools();
    attEvt_t att{};
    att.hdr.event = ATTC_HANDLE_VALUE_NTF;
    attsCccEvt_t ccc{};
    ccc.hdr.event = ATTS_CCC_STATE_IND;
    // ATT and CCC sends fail the same way when no buffer is free.
    EXPECT_FALSE(AppMsgSendAtt(gAppId, &att));
    EXPECT_FALSE(AppMsgSendCcc(gAppId, &ccc));
    dispatch();
    EXPECT_TRUE(gReceived.empty());
}

TEST_F(AppCommonTest, CccEventsArriveWhole)
{
    attsCccEvt_t ccc{};
    ccc.hdr = {2, ATTS_CCC_STATE_IND, 0};
    ccc.handle = 0x13;
    ccc.value = ATT_CLIENT_CFG_INDICATE;
    ccc.idx = 0;
    ASSERT_TRUE(AppMsgSendCcc(gAppId, &ccc));
    dispatch();
    ASSERT_EQ(1u, gReceived.size());
    attsCccEvt_t copy;
    std::memcpy(&copy, gReceived[0].bytes.data(), sizeof(copy));
    EXPECT_EQ(2, copy.hdr.param);
    EXPECT_EQ(0x13, copy.handle);
    EXPECT_EQ(ATT_CLIENT_CFG_INDICATE, copy.value);
}

// ---- CCC store ----

TEST_F(AppCommonTest, ACccChangeIsStoredOnlyInTheConnectionsBondRecord)
{
    // One bond record for the peer; every case checks its first CCC entry.
    uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    const appDbHdl_t bonded = AppDbNewRecord(DM_ADDR_PUBLIC, addr);
    ASSERT_NE(APP_DB_HDL_NONE, bonded);

    struct Case
    {
        const char *what;
        bool recordBound;
        uint16_t handle;
        bool stored;
    };
    const Case cases[] = {
        {"no bond record for the peer", false, 0x13, false},
        {"handle 0", true, 0, false},
        {"a bond record", true, 0x13, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared before each case, so only this case's store can set it.
        AppDbSetCccTblValue(bonded, 0, 0);
        appConnOpen(1, DM_ROLE_SLAVE);
        // Binds connection 1 to the bond record, or to none.
        appConnCbById(1)->dbHdl = c.recordBound ? bonded : APP_DB_HDL_NONE;
        attsCccEvt_t e{};
        e.hdr = {1, ATTS_CCC_STATE_IND, 0};
        e.handle = c.handle;
        e.value = ATT_CLIENT_CFG_INDICATE;
        e.idx = 0;
        AppCccStore(&e);
        // The entry takes the new value only with a bond record bound and a nonzero handle.
        EXPECT_EQ(c.stored ? ATT_CLIENT_CFG_INDICATE : 0, AppDbGetCccTbl(bonded)[0]);
    }
}

// ---- Common rows ----

TEST_F(AppCommonTest, CommonRowsGiveTheirUiCodes)
{
    struct Case
    {
        uint8_t event;
        uint8_t ui;
    };
    // Events not among the common rows, including an arbitrary code, give APP_UI_NONE.
    const Case cases[] = {
        {DM_RESET_CMPL_IND, APP_UI_RESET_CMPL},
        {DM_ADV_START_IND, APP_UI_ADV_START},
        {DM_ADV_STOP_IND, APP_UI_ADV_STOP},
        {DM_CONN_OPEN_IND, APP_UI_CONN_OPEN},
        {DM_CONN_CLOSE_IND, APP_UI_CONN_CLOSE},
        {DM_SEC_PAIR_CMPL_IND, APP_UI_SEC_PAIR_CMPL},
        {DM_SEC_PAIR_FAIL_IND, APP_UI_SEC_PAIR_FAIL},
        {DM_SEC_ENCRYPT_IND, APP_UI_SEC_ENCRYPT},
        {DM_SEC_ENCRYPT_FAIL_IND, APP_UI_SEC_ENCRYPT_FAIL},
        {DM_ADV_NEW_ADDR_IND, APP_UI_NONE},
        {DM_CONN_UPDATE_IND, APP_UI_NONE},
        {0xA0, APP_UI_NONE},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.event));
        appMsg_t m;
        std::memset(&m, 0, sizeof(m));
        m.hdr.event = c.event;
        EXPECT_EQ(c.ui, AppProcCommonMsg(&m.hdr));
    }
    // Only one event in the list is a reset, so there is one request.
    EXPECT_EQ(1, gEccKeyReqs); // a new key pair after each reset only
}

// The answer to the key request: the framework installs the new key pair
// and, when the security configuration has out-of-band data, asks for this
// device's values with 16 fresh random bytes and the new public key.
TEST_F(AppCommonTest, TheNewKeyPairIsInstalledAndItsOutOfBandValuesAskedFor)
{
    // pAppSecCfg is global; saved here and restored at the end so later tests see the original.
    const appSecCfg_t *pSaved = pAppSecCfg;
    appSecCfg_t secCfg{};
    for (bool oob : {false, true})
    {
        SCOPED_TRACE(oob);
        gEccKeysSet.clear();
        gOobCalcs.clear();
        secCfg.oob = oob ? TRUE : FALSE;
        pAppSecCfg = &secCfg;
        // The framework draws its 16 random bytes from here; 0x5A marks them in the recorded
        // out-of-band call.
        stack().randBytes.assign(16, 0x5A);
        dmEvt_t e;
        std::memset(&e, 0, sizeof(e));
        e.hdr.event = DM_SEC_ECC_KEY_IND;
        // 0xC3 marks the public key in both recorded calls.
        std::memset(e.eccMsg.data.key.pubKey_x, 0xC3, sizeof(e.eccMsg.data.key.pubKey_x));
        EXPECT_EQ(APP_UI_NONE, AppProcCommonMsg(&e.hdr));
        EXPECT_EQ(std::vector<uint8_t>{0xC3}, gEccKeysSet);
        if (oob)
        {
            ASSERT_EQ(1u, gOobCalcs.size());
            // The recorded pair is the first random byte, then the key's first byte.
            EXPECT_EQ((std::vector<uint8_t>{0x5A, 0xC3}), gOobCalcs[0]);
        }
        else
        {
            EXPECT_TRUE(gOobCalcs.empty());
        }
    }
    // An application without a security configuration installs the key.
    pAppSecCfg = nullptr;
    gEccKeysSet.clear();
    dmEvt_t e;
    std::memset(&e, 0, sizeof(e));
    e.hdr.event = DM_SEC_ECC_KEY_IND;
    AppProcCommonMsg(&e.hdr);
    // With no configuration the key is still installed.
    EXPECT_EQ(1u, gEccKeysSet.size());
    pAppSecCfg = pSaved;
}

TEST_F(AppCommonTest, TheNegotiatedMtuIsTraced)
{
    appMsg_t m;
    std::memset(&m, 0, sizeof(m));
    m.att.hdr.event = ATT_MTU_UPDATE_IND;
    m.att.mtu = 247;
    EXPECT_EQ(APP_UI_NONE, AppProcCommonMsg(&m.hdr));
    EXPECT_EQ(std::vector<std::string>{"Negotiated MTU 247"}, traceLines());
}

TEST_F(AppCommonTest, VendorCommandCompletionsAreTraced)
{
    struct Case
    {
        uint16_t opcode;
        uint8_t status;
        std::vector<uint8_t> param;
        const char *line;
    };
    // For opcode 0xFC20 the first four parameter bytes are shown as one little-endian hex number
    // (01 02 03 04 gives 4030201) and a fifth byte is ignored; other opcodes show only the status,
    // also in hex.
    const Case cases[] = {
        {0xFC20, 0x00, {0x01, 0x02, 0x03, 0x04}, "VSC 0xfc20 complete status 0 param 4030201"},
        {0xFC20,
         0x12,
         {0xFF, 0x00, 0x00, 0x80, 0x55},
         "VSC 0xfc20 complete status 12 param 800000ff"},
        {0xFC32, 0x00, {0x01, 0x02, 0x03, 0x04}, "VSC 0xfc32 complete status 0"},
        {0xFC01, 0x0C, {}, "VSC 0xfc01 complete status c"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.line);
        apptest::clearTrace();
        appMsg_t m;
        std::memset(&m, 0, sizeof(m));
        m.dm.vendorSpecCmdCmpl.hdr.event = DM_VENDOR_SPEC_CMD_CMPL_IND;
        m.dm.vendorSpecCmdCmpl.hdr.status = c.status;
        m.dm.vendorSpecCmdCmpl.opcode = c.opcode;
        std::copy(c.param.begin(), c.param.end(), m.dm.vendorSpecCmdCmpl.param);
        EXPECT_EQ(APP_UI_NONE, AppProcCommonMsg(&m.hdr));
        EXPECT_EQ(std::vector<std::string>{c.line}, traceLines());
    }
}

// ---- Pairing answers ----

void compareInd(dmConnId_t connId)
{
    // Sends a comparison request for connId through the common rows, which leaves the comparison
    // waiting for a button.
    appMsg_t m;
    std::memset(&m, 0, sizeof(m));
    m.dm.cnfInd.hdr = {connId, DM_SEC_COMPARE_IND, 0};
    EXPECT_EQ(APP_UI_NONE, AppProcCommonMsg(&m.hdr));
}

TEST_F(AppCommonTest, APendingComparisonIsConfirmedOnlyByButtonOneShort)
{
    stack().compareValue = 123456;
    // Walks every button code from BTN_1_DOWN to BTN_2_EX_LONG. While a comparison waits every
    // press is taken by it, but only BTN_1_SHORT confirms and BTN_2_SHORT rejects.
    for (uint8_t btn = APP_UI_BTN_1_DOWN; btn <= APP_UI_BTN_2_EX_LONG; btn++)
    {
        SCOPED_TRACE(static_cast<int>(btn));
        stack().compareAnswers.clear();
        compareInd(1);
        EXPECT_TRUE(AppPairingBtn(btn)); // the press belongs to the comparison
        if (btn == APP_UI_BTN_1_SHORT)
        {
            EXPECT_EQ((std::vector<std::pair<dmConnId_t, bool>>{{1, true}}),
                      stack().compareAnswers);
        }
        else if (btn == APP_UI_BTN_2_SHORT)
        {
            EXPECT_EQ((std::vector<std::pair<dmConnId_t, bool>>{{1, false}}),
                      stack().compareAnswers);
        }
        else
        {
            EXPECT_TRUE(stack().compareAnswers.empty());
            // Any other press leaves the comparison waiting, so it is rejected here.
            AppPairingBtn(APP_UI_BTN_2_SHORT); // reject it to end the round
        }
        // Answered once: the next press is the application's again.
        EXPECT_FALSE(AppPairingBtn(APP_UI_BTN_1_SHORT));
    }
    // The comparison request traces the value the user must compare.
    EXPECT_NE(std::string::npos, traceLines().front().find("123456"));
}

TEST_F(AppCommonTest, AComparisonEndsWithItsConnectionPairingOrAReset)
{
    const uint8_t enders[] = {DM_CONN_CLOSE_IND, DM_SEC_PAIR_FAIL_IND, DM_SEC_PAIR_CMPL_IND,
                              DM_RESET_CMPL_IND};
    for (uint8_t ev : enders)
    {
        SCOPED_TRACE(static_cast<int>(ev));
        compareInd(2);
        appMsg_t m;
        std::memset(&m, 0, sizeof(m));
        // A reset carries no connection; the other enders name connection 2, the one being
        // compared.
        m.hdr = {static_cast<uint16_t>(ev == DM_RESET_CMPL_IND ? 0 : 2), ev, 0};
        AppProcCommonMsg(&m.hdr);
        EXPECT_FALSE(AppPairingBtn(APP_UI_BTN_1_SHORT));
    }
    // Another connection's close leaves the comparison waiting.
    compareInd(2);
    appMsg_t m;
    std::memset(&m, 0, sizeof(m));
    m.hdr = {1, DM_CONN_CLOSE_IND, 0};
    AppProcCommonMsg(&m.hdr);
    EXPECT_TRUE(AppPairingBtn(APP_UI_BTN_1_SHORT));
    // Only the last press answered; every earlier one found no comparison waiting.
    EXPECT_EQ(1, stack().compareRsps);
}

TEST_F(AppCommonTest, APasskeyPromptIsAnsweredOnceWithTheEnteredPasskey)
{
    // With no prompt pending the passkey is refused.
    EXPECT_FALSE(AppPasskeyRsp(123456)); // nothing asked yet

    appMsg_t m;
    std::memset(&m, 0, sizeof(m));
    m.dm.authReq.hdr = {1, DM_SEC_AUTH_REQ_IND, 0};
    m.dm.authReq.display = FALSE;
    AppProcCommonMsg(&m.hdr);
    EXPECT_EQ(std::vector<std::string>{">>> Prompt user to enter passkey <<<"}, traceLines());

    // 1000000 has seven digits; it is refused and the prompt stays pending.
    EXPECT_FALSE(AppPasskeyRsp(1000000)); // six digits at most; still waiting
    EXPECT_TRUE(AppPasskeyRsp(123456));
    ASSERT_EQ(1u, stack().authRsps.size());
    EXPECT_EQ(1, stack().authRsps[0].connId);
    // 123456 is 0x01E240, sent as three little-endian bytes.
    EXPECT_EQ((std::vector<uint8_t>{0x40, 0xE2, 0x01}), stack().authRsps[0].data);
    // The prompt was answered, so a second passkey is refused.
    EXPECT_FALSE(AppPasskeyRsp(123456));

    // When this device shows the passkey, nobody is asked.
    stack().authRsps.clear();
    m.dm.authReq.display = TRUE;
    // Random bytes for the passkey the framework makes itself when this device displays it.
    stack().randBytes = {1, 0, 0, 0};
    AppProcCommonMsg(&m.hdr);
    ASSERT_EQ(1u, stack().authRsps.size()); // the framework's own answer
    EXPECT_FALSE(AppPasskeyRsp(123456));
}

// ---- Buttons ----

TEST_F(AppCommonTest, TheSharedUnconnectedButtons)
{
    // Advertising settings AppSlaveInit uses; pAppAdvCfg must be set before it.
    const appAdvCfg_t adv = {{1000, 0, 0}, {48, 0, 0}};
    pAppAdvCfg = &adv;
    AppSlaveInit();
    uint8_t addr[6] = {1, 2, 3, 4, 5, 6};

    struct Case
    {
        uint8_t btn;
        bool acts;
        bool bondable;  // afterwards
        bool bondsLeft; // afterwards
    };
    // BTN_1_SHORT starts advertising without bonding, BTN_1_MED starts it bondable, BTN_1_LONG
    // deletes the bonds and starts it bondable; the other two buttons do nothing here.
    const Case cases[] = {
        {APP_UI_BTN_1_SHORT, true, false, true},    {APP_UI_BTN_1_MED, true, true, true},
        {APP_UI_BTN_1_LONG, true, true, false}, // no bonds left: discoverable, bondable
        {APP_UI_BTN_1_EX_LONG, false, false, true}, {APP_UI_BTN_2_SHORT, false, false, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.btn));
        // Each case starts from exactly one validated bond, not bondable, advertising stopped and
        // no recorded calls.
        AppDbDeleteAllRecords();
        const appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_PUBLIC, addr);
        ASSERT_NE(APP_DB_HDL_NONE, hdl);
        AppDbValidateRecord(hdl, DM_KEY_LOCAL_LTK);
        appSlaveCb.bondable = FALSE;
        AppAdvStop();
        slavetest::clearCalls();

        EXPECT_EQ(c.acts, AppPeripheralBtnIdle(c.btn) != FALSE);
        // Acting means a DmAdvStart call was recorded.
        EXPECT_EQ(c.acts, !slavetest::callsOf("DmAdvStart").empty());
        EXPECT_EQ(c.bondable, appSlaveCb.bondable != FALSE);
        EXPECT_EQ(c.bondsLeft, AppDbCheckBonded() != FALSE);
    }
}

} // namespace

// Replaces the stack's key request so the common rows' requests are counted.
extern "C" void DmSecGenerateEccKeyReq(void)
{
    gEccKeyReqs++;
}

// Records the first byte of each installed public key.
extern "C" void DmSecSetEccKey(secEccKey_t *pKey)
{
    gEccKeysSet.push_back(pKey->pubKey_x[0]);
}

// Records the first random byte and the public key's first byte of each out-of-band request.
extern "C" void DmSecCalcOobReq(uint8_t *pRand, uint8_t *pPubKeyX)
{
    gOobCalcs.push_back({pRand[0], pPubKeyX[0]});
}

// The out-of-band answer (app_oob.cpp) is not exercised here.
extern "C" void DmSecSetOob(dmConnId_t, dmSecLescOobCfg_t *) {}

// Framework core: the handler's routing, the connection helpers and their
// lookup, the passkey and comparison helpers, and the start state that
// AppHandlerInit sets.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app_api.h"
#include "app_main.h"
#include "app_test_support.hpp"
#include "firmware_state.hpp"
#include "smp_api.h"
#include "wsf_timer.h"

namespace
{

using apptest::AppTest;
using apptest::stack;
using apptest::traceLines;

// Any id serves; ASecondInitAfterUseStartsAfresh re-initialises with 7 so that the new id can be
// told from this one.
constexpr wsfHandlerId_t kAppHandler = 4;

class AppMainTest : public AppTest
{
  protected:
    void SetUp() override
    {
        // The base fixture's reset runs first, so AppHandlerInit then builds its start state over
        // a cleared framework.
        AppTest::SetUp();
        AppHandlerInit(kAppHandler);
    }
};

void open(dmConnId_t connId)
{
    // Opens the table entry as peripheral without any device-manager event.
    appConnOpen(connId, DM_ROLE_SLAVE);
}

// ---- Handler ----

std::vector<uint8_t> gSlaveEvents;
// Each callback appends the event or button it receives, so a test can read who was called and
// with what; the routing test clears them for each case.
std::vector<uint8_t> gMasterEvents;
std::vector<uint8_t> gButtons;

void slaveCback(wsfMsgHdr_t *pMsg)
{
    gSlaveEvents.push_back(pMsg->event);
}

void masterCback(wsfMsgHdr_t *pMsg)
{
    gMasterEvents.push_back(pMsg->event);
}

void buttonCback(uint8_t btn)
{
    gButtons.push_back(btn);
}

TEST_F(AppMainTest, HandlerRoutesMessagesByEvent)
{
    enum class To
    {
        Nobody,
        Slave,
        Master
    };
    struct Case
    {
        const char *what;
        bool withMsg;
        wsfEventMask_t eventBits;
        uint8_t msgEvent;
        bool slaveInstalled;
        bool masterInstalled;
        To expected;
    };
    // The cases mark the edges of the event ranges: 0x00 to 0x0F stay with the framework, 0x10 to
    // 0x1F go to the peripheral callback, and 0x20 to 0xFF go to the central one. A range whose
    // callback is not installed reaches nobody, and event bits without a message are not routed.
    const Case cases[] = {
        {"central message", true, 0, 0x20, true, true, To::Master},
        {"last central message", true, 0, 0xFF, true, true, To::Master},
        {"connection update time-out", true, 0, APP_CONN_UPDATE_TIMEOUT_IND, true, true, To::Slave},
        {"last peripheral message", true, 0, 0x1F, true, true, To::Slave},
        {"button poll", true, 0, APP_BTN_POLL_IND, true, true, To::Nobody},
        {"UI timer", true, 0, APP_UI_TIMER_IND, true, true, To::Nobody},
        {"last own message", true, 0, 0x0F, true, true, To::Nobody},
        {"peripheral message, no peripheral role", true, 0, 0x10, false, true, To::Nobody},
        {"central message, no central role", true, 0, 0x20, true, false, To::Nobody},
        {"button event bit", false, APP_BTN_DOWN_EVT, 0, true, true, To::Nobody},
        {"every event bit", false, 0xFF, 0, true, true, To::Nobody},
    };
    // The button callback is installed for every case, so a button delivered by any route would
    // show in gButtons.
    AppUiBtnRegister(buttonCback);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        gSlaveEvents.clear();
        gMasterEvents.clear();
        gButtons.clear();
        apptest::clearTrace();
        // appCb is global, so both callbacks are set again in each case.
        appCb.slaveCback = c.slaveInstalled ? slaveCback : nullptr;
        appCb.masterCback = c.masterInstalled ? masterCback : nullptr;

        wsfMsgHdr_t msg{};
        msg.event = c.msgEvent;
        msg.param = 1;
        // A null message with event bits tests the bit path alone.
        AppHandler(c.eventBits, c.withMsg ? &msg : nullptr);

        EXPECT_EQ(c.expected == To::Slave ? std::vector<uint8_t>{c.msgEvent}
                                          : std::vector<uint8_t>{},
                  gSlaveEvents);
        EXPECT_EQ(c.expected == To::Master ? std::vector<uint8_t>{c.msgEvent}
                                           : std::vector<uint8_t>{},
                  gMasterEvents);
        // A button going down is the examples' polling's to report.
        EXPECT_TRUE(gButtons.empty());
        // Nothing is traced on any route.
        EXPECT_TRUE(traceLines().empty());
    }
}

// ---- Connections ----

TEST_F(AppMainTest, FirstOpenConnectionInTableOrder)
{
    // AppConnIsOpen returns the first open entry in table order, not the first one opened: the
    // entry for id 2 comes before the one for id 5.
    EXPECT_EQ(DM_CONN_ID_NONE, AppConnIsOpen());
    open(5);
    open(2);
    EXPECT_EQ(2, AppConnIsOpen());
    appConnClose(appConnCbById(2));
    EXPECT_EQ(5, AppConnIsOpen());
}

TEST_F(AppMainTest, OpenListHoldsTheOpenIdsThenZeros)
{
    dmConnId_t list[APP_MAX_CONN];
    // Filling with 0xEE lets the check below prove that every slot is written, the unused ones
    // with zero.
    std::memset(list, 0xEE, sizeof(list));
    EXPECT_EQ(0, AppConnOpenList(list));
    EXPECT_EQ((std::vector<dmConnId_t>(APP_MAX_CONN, 0)),
              std::vector<dmConnId_t>(list, list + APP_MAX_CONN));

    open(8);
    open(3);
    open(5);
    std::memset(list, 0xEE, sizeof(list));
    EXPECT_EQ(3, AppConnOpenList(list));
    // The ids come out in table order, 3, 5, 8, whatever order they were opened in, and the count
    // is the number of open links.
    EXPECT_EQ((std::vector<dmConnId_t>{3, 5, 8, 0, 0, 0, 0, 0}),
              std::vector<dmConnId_t>(list, list + APP_MAX_CONN));
}

TEST_F(AppMainTest, LookupGivesNoEntryForAnIdNotInUse)
{
    // A link's entry from its open to its close only.
    EXPECT_EQ(nullptr, appConnCbById(1));
    // An id's entry is slot id minus one: id 1 takes the first slot and id APP_MAX_CONN the last,
    // and opening an id one past the table gives null.
    EXPECT_EQ(&appConnCb[0], appConnOpen(1, DM_ROLE_SLAVE));
    EXPECT_EQ(&appConnCb[0], appConnCbById(1));
    EXPECT_EQ(&appConnCb[APP_MAX_CONN - 1], appConnOpen(APP_MAX_CONN, DM_ROLE_MASTER));
    EXPECT_EQ(&appConnCb[APP_MAX_CONN - 1], appConnCbById(APP_MAX_CONN));
    EXPECT_EQ(DM_ROLE_MASTER, AppConnRole(APP_MAX_CONN));
    appConnClose(appConnCbById(1));
    EXPECT_EQ(nullptr, appConnCbById(1));
    EXPECT_EQ(nullptr, appConnOpen(APP_MAX_CONN + 1, DM_ROLE_SLAVE));

    // Every entry bonded and holding a record, so that a lookup that strays
    // to a neighbour shows.
    bdAddr_t peer = {1, 2, 3, 4, 5, 6};
    const appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_PUBLIC, peer);
    for (appConnCb_t &conn : appConnCb)
    {
        conn.bonded = TRUE;
        conn.bondByLtk = TRUE;
        conn.dbHdl = hdl;
    }
    // Closed, never opened, none and beyond the table.
    for (dmConnId_t id : {dmConnId_t(1), dmConnId_t(2), dmConnId_t(0), dmConnId_t(APP_MAX_CONN + 1),
                          dmConnId_t(0xFF)})
    {
        SCOPED_TRACE(int(id));
        EXPECT_EQ(nullptr, appConnCbById(id));
        EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetHdl(id));
        EXPECT_EQ(APP_CONN_ROLE_NONE, AppConnRole(id));
        EXPECT_FALSE(appCheckBonded(id));
        EXPECT_FALSE(appCheckBondByLtk(id));
    }
    // Only the last link is still open, so only its lookups see the record and the bond flags.
    for (dmConnId_t id : {dmConnId_t(APP_MAX_CONN)})
    {
        EXPECT_EQ(hdl, AppDbGetHdl(id));
        EXPECT_TRUE(appCheckBonded(id));
        EXPECT_TRUE(appCheckBondByLtk(id));
    }
}

TEST_F(AppMainTest, ConnectionsAreCountedByRole)
{
    open(1);
    open(4);
    open(7);
    stack().roles[1] = DM_ROLE_SLAVE;
    stack().roles[4] = DM_ROLE_MASTER;
    stack().roles[7] = DM_ROLE_SLAVE;
    stack().roles[2] = DM_ROLE_SLAVE; // not open: not counted
    EXPECT_EQ(2, appNumConns(DM_ROLE_SLAVE));
    EXPECT_EQ(1, appNumConns(DM_ROLE_MASTER));
}

TEST_F(AppMainTest, CloseIsTheApplicationsRemoteTermination)
{
    // The request goes out even though no link was opened here.
    AppConnClose(3);
    ASSERT_EQ(1u, stack().closes.size());
    EXPECT_EQ(DM_CLIENT_ID_APP, stack().closes[0].clientId);
    EXPECT_EQ(3, stack().closes[0].connId);
    EXPECT_EQ(HCI_ERR_REMOTE_TERMINATED, stack().closes[0].reason);
}

// ---- Pairing helpers ----

dmSecAuthReqIndEvt_t authReq(dmConnId_t connId, bool display)
{
    // Builds the device manager's passkey request for a link; display says whether this side shows
    // the key.
    dmSecAuthReqIndEvt_t evt{};
    evt.hdr.event = DM_SEC_AUTH_REQ_IND;
    evt.hdr.param = connId;
    evt.display = display ? TRUE : FALSE;
    return evt;
}

TEST_F(AppMainTest, ADisplayedPasskeyIsSixDigitsSentAsThreeBytes)
{
    struct Case
    {
        std::vector<uint8_t> rand; // SecRand's bytes, first drawn first
        uint32_t passkey;
        const char *line;
    };
    // SecRand's four bytes read little-endian form a 32-bit value, and the passkey is that value
    // modulo 1000000. For example, {0x78, 0x56, 0x34, 0x12} is 0x12345678 = 305419896, which
    // leaves 419896, and 0x000F4240 = 1000000 leaves 0.
    const Case cases[] = {
        {{0x3F, 0x42, 0x0F, 0x00}, 999999, ">>> Passkey: 999999 <<<"},
        {{0x40, 0x42, 0x0F, 0x00}, 0, ">>> Passkey: 0 <<<"},           // 1000000
        {{0xFF, 0xFF, 0xFF, 0xFF}, 967295, ">>> Passkey: 967295 <<<"}, // 4294967295
        {{0x78, 0x56, 0x34, 0x12}, 419896, ">>> Passkey: 419896 <<<"}, // 305419896
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.line);
        stack() = apptest::Stack{};
        stack().randBytes.assign(c.rand.begin(), c.rand.end());
        apptest::clearTrace();

        dmSecAuthReqIndEvt_t evt = authReq(2, true);
        AppHandlePasskey(&evt);

        ASSERT_EQ(1u, stack().authRsps.size());
        EXPECT_EQ(2, stack().authRsps[0].connId);
        // The passkey goes into the response as three bytes, lowest first: 999999 = 0x0F423F gives
        // 3F, 42, 0F.
        EXPECT_EQ((std::vector<uint8_t>{uint8_t(c.passkey), uint8_t(c.passkey >> 8),
                                        uint8_t(c.passkey >> 16)}),
                  stack().authRsps[0].data);
        EXPECT_EQ(std::vector<std::string>{c.line}, traceLines());
        EXPECT_TRUE(stack().randBytes.empty()); // four bytes drawn
    }
}

TEST_F(AppMainTest, WithoutADisplayTheUserIsPrompted)
{
    dmSecAuthReqIndEvt_t evt = authReq(1, false);
    AppHandlePasskey(&evt);
    EXPECT_TRUE(stack().authRsps.empty());
    EXPECT_EQ(std::vector<std::string>{">>> Prompt user to enter passkey <<<"}, traceLines());
}

TEST_F(AppMainTest, NoPasskeyWithoutRandomNumbers)
{
    // With no random bytes to draw, the pairing is cancelled with the passkey-entry error, and
    // nothing is shown or answered.
    stack().randAvailable = false;
    dmSecAuthReqIndEvt_t evt = authReq(3, true);
    AppHandlePasskey(&evt);
    EXPECT_TRUE(stack().authRsps.empty());
    ASSERT_EQ(1u, stack().cancels.size());
    EXPECT_EQ(3, stack().cancels[0].connId);
    EXPECT_EQ(SMP_ERR_PASSKEY_ENTRY, stack().cancels[0].reason);
    EXPECT_TRUE(traceLines().empty());
}

TEST_F(AppMainTest, NumericComparisonShowsTheValueAndDoesNotAnswer)
{
    dmSecCnfIndEvt_t evt{};
    evt.hdr.event = DM_SEC_COMPARE_IND;
    evt.hdr.param = 1;
    for (uint8_t i = 0; i < sizeof(evt.confirm); i++)
    {
        evt.confirm[i] = static_cast<uint8_t>(0xA0 + i);
    }
    stack().compareValue = 42317;

    AppHandleNumericComparison(&evt);

    ASSERT_EQ(1u, stack().compareConfirms.size());
    EXPECT_EQ(0, std::memcmp(evt.confirm, stack().compareConfirms[0].data(), 16));
    EXPECT_EQ(std::vector<std::string>{">>> Confirm Value: 42317 <<<"}, traceLines());
    // The user confirms or rejects; the framework answers nothing.
    EXPECT_EQ(0, stack().compareRsps);
    EXPECT_TRUE(stack().authRsps.empty());
    EXPECT_TRUE(stack().cancels.empty());
}

// ---- Start state ----

const appAdvCfg_t kAdvCfg = {{1, 2, 3}, {4, 5, 6}};
const appSlaveCfg_t kSlaveCfg = {1};
const appMasterCfg_t kMasterCfg = {96, 48, 4000, 2, 1};
const appSecCfg_t kSecCfg = {SMP_AUTH_BOND_FLAG, 0, SMP_KEY_DIST_ENC, FALSE, TRUE};
const appUpdateCfg_t kUpdateCfg = {3000, 48, 60, 4, 600, 3};
const appDiscCfg_t kDiscCfg = {TRUE};
const appCfg_t kCfg = {TRUE, TRUE};
const appReqActCfg_t kRejectCfg = {APP_ACT_REJECT};

TEST_F(AppMainTest, TheDefaultRequestActionAccepts)
{
    // Both roles start on the one shared default, which accepts a peer's parameter request.
    EXPECT_EQ(&appReqActCfg, pAppSlaveReqActCfg);
    EXPECT_EQ(&appReqActCfg, pAppMasterReqActCfg);
    EXPECT_EQ(APP_ACT_ACCEPT, pAppSlaveReqActCfg->remConnParamReqAct);
}

// A run that got far: a bond, open links with running update timers, both
// roles, a button callback, the application's records, changed sensors.
void runFar()
{
    bdAddr_t peer = {1, 2, 3, 4, 5, 6};
    const appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_PUBLIC, peer);
    AppDbValidateRecord(hdl, DM_KEY_IRK);
    // Ids 1 and 6 sit apart in the table, so a reset that cleared only the first entries would
    // show.
    for (dmConnId_t id : {dmConnId_t(1), dmConnId_t(6)})
    {
        appConnCb_t *pCb = appConnOpen(id, DM_ROLE_SLAVE);
        pCb->dbHdl = hdl;
        pCb->bonded = TRUE;
        pCb->updateState = APP_CONN_UPDATE_STATE_REQUESTING;
        pCb->attempts = 2;
        WsfTimerStartMs(&pCb->updateTimer, 5000);
    }
    appCb.slaveCback = slaveCback;
    appCb.masterCback = masterCback;
    AppUiBtnRegister(buttonCback);
    pAppAdvCfg = &kAdvCfg;
    pAppSlaveCfg = &kSlaveCfg;
    pAppMasterCfg = &kMasterCfg;
    pAppSecCfg = &kSecCfg;
    pAppUpdateCfg = &kUpdateCfg;
    pAppDiscCfg = &kDiscCfg;
    pAppCfg = &kCfg;
    pAppSlaveReqActCfg = &kRejectCfg;
    pAppMasterReqActCfg = &kRejectCfg;
    AppHwHrmTest(120);
    bool_t running = FALSE;
    // A running timer must be seen before the reset, or the later check that none runs would prove
    // nothing.
    WsfTimerNextExpiration(&running);
    ASSERT_TRUE(running);
}

// What a device holds after a reset: no bond, no connection, no callback,
// no application record, the default answers, the sensors' start values and
// no timer of the framework running.
void expectFrameworkAtStart()
{
    EXPECT_FALSE(AppDbCheckBonded());
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
    EXPECT_EQ(DM_CONN_ID_NONE, AppConnIsOpen());
    for (const appConnCb_t &conn : appConnCb)
    {
        EXPECT_EQ(DM_CONN_ID_NONE, conn.connId);
        EXPECT_EQ(APP_DB_HDL_NONE, conn.dbHdl);
        EXPECT_FALSE(conn.bonded);
        EXPECT_EQ(0, conn.attempts);
        EXPECT_EQ(APP_CONN_UPDATE_STATE_IDLE, conn.updateState);
        EXPECT_FALSE(conn.updateTimer.isStarted);
    }
    bool_t running = TRUE;
    WsfTimerNextExpiration(&running);
    EXPECT_FALSE(running); // no stale timer left in the scheduler's list
    EXPECT_EQ(nullptr, appCb.slaveCback);
    EXPECT_EQ(nullptr, appCb.masterCback);
    EXPECT_EQ(nullptr, pAppAdvCfg);
    EXPECT_EQ(nullptr, pAppSlaveCfg);
    EXPECT_EQ(nullptr, pAppMasterCfg);
    EXPECT_EQ(nullptr, pAppSecCfg);
    EXPECT_EQ(nullptr, pAppUpdateCfg);
    EXPECT_EQ(nullptr, pAppDiscCfg);
    EXPECT_EQ(nullptr, pAppCfg);
    EXPECT_EQ(&appReqActCfg, pAppSlaveReqActCfg);
    EXPECT_EQ(&appReqActCfg, pAppMasterReqActCfg);
    gButtons.clear();
    // A simulated button, with the callback cleared, must reach nobody.
    AppUiBtnTest(APP_UI_BTN_1_SHORT);
    EXPECT_TRUE(gButtons.empty());
    appHrm_t hrm{};
    AppHwHrmRead(&hrm);
    EXPECT_EQ(APP_HW_HEART_RATE_START, hrm.heartRate);
    uint8_t level = 0;
    AppHwBattRead(&level);
    EXPECT_EQ(APP_HW_BATT_LEVEL_START, level);
}

TEST_F(AppMainTest, ASecondInitAfterUseStartsAfresh)
{
    runFar();
    // Re-initialising over a used framework must clear what runFar left and bind the timers to the
    // new id.
    AppHandlerInit(7);

    EXPECT_EQ(7, appHandlerId);
    expectFrameworkAtStart();
    // Each entry's update timer is the framework's, for its connection id.
    for (uint8_t i = 0; i < APP_MAX_CONN; i++)
    {
        const wsfTimer_t &timer = appConnCb[i].updateTimer;
        EXPECT_EQ(7, timer.handlerId);
        EXPECT_EQ(APP_CONN_UPDATE_TIMEOUT_IND, timer.msg.event);
        // Slot i's timer message carries id i + 1, the id whose entry it is.
        EXPECT_EQ(i + 1, timer.msg.param);
    }
}

TEST_F(AppMainTest, TheFixtureReturnsEveryFrameworkModuleToPowerOn)
{
    for (const char *entry :
         {"AppResetState", "AppDbResetState", "AppUiResetState", "AppHwResetState"})
    {
        // Each module's reset entry must be in the binary, or the reset below could not reach that
        // module.
        EXPECT_TRUE(testsupport::firmwareModuleLinked(entry)) << entry;
    }
    runFar();
    // The fixture's reset returns the handler id to zero, whereas AppHandlerInit sets it.
    testsupport::resetFirmwareState();

    EXPECT_EQ(0, appHandlerId);
    expectFrameworkAtStart();
}

} // namespace

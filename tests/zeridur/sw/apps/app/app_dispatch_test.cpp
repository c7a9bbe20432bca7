// The application dispatch: which record each message carries, which
// framework module each kind reaches (and in which order), the routing of
// a dual-role application by the local role on each link, and the
// application's own ids. The modules are recording stand-ins installed
// where their init functions install theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app_api.h"
#include "app_dispatch.h"
#include "app_main.h"
#include "app_test_support.hpp"
#include "wsf_buf.h"
#include "wsf_msg.h"

namespace
{

using apptest::AppTest;
using apptest::traceLines;

std::vector<std::string> gCalls;

std::string callOf(const char *who, const wsfMsgHdr_t &hdr)
{
    return std::string(who) + " " + std::to_string(hdr.event) + "/" + std::to_string(hdr.param);
}

void masterDm(dmEvt_t *p)
{
    gCalls.push_back(callOf("master", p->hdr));
}
void slaveDm(dmEvt_t *p)
{
    gCalls.push_back(callOf("slave", p->hdr));
}
void discDm(dmEvt_t *p)
{
    gCalls.push_back(callOf("discDm", p->hdr));
}
void discAtt(attEvt_t *p)
{
    gCalls.push_back(callOf("discAtt", p->hdr));
}
// The application's processing, last, with what it finds of the link.
bool gAppLog;
void appProc(wsfMsgHdr_t *p)
{
    if (gAppLog)
    {
        const dmConnId_t connId = static_cast<dmConnId_t>(p->param);
        gCalls.push_back(callOf("app", *p) + " open " +
                         std::to_string(appConnCbById(connId) != nullptr) + " role " +
                         std::to_string(AppConnRole(connId)));
    }
}

class AppDispatchTest : public AppTest
{
  protected:
    void SetUp() override
    {
        AppTest::SetUp();
        gCalls.clear();
        gAppLog = false;
    }

    // The modules an application initialised.
    static void roles(bool master, bool slave, bool disc)
    {
        appCb.masterDmCback = master ? masterDm : nullptr;
        appCb.slaveDmCback = slave ? slaveDm : nullptr;
        appCb.discDmCback = disc ? discDm : nullptr;
        appCb.discAttCback = disc ? discAtt : nullptr;
    }

    static void send(uint8_t event, uint16_t param = 0)
    {
        dmEvt_t msg;
        std::memset(&msg, 0, sizeof(msg));
        msg.hdr.event = event;
        msg.hdr.param = param;
        AppFrameworkProcMsg(&msg.hdr, appProc);
    }

    static void open(dmConnId_t connId, uint8_t role)
    {
        dmEvt_t msg;
        std::memset(&msg, 0, sizeof(msg));
        msg.hdr.event = DM_CONN_OPEN_IND;
        msg.hdr.param = connId;
        msg.connOpen.role = role;
        AppFrameworkProcMsg(&msg.hdr, appProc);
    }
};

TEST_F(AppDispatchTest, EachEventRangeCarriesOneKindOfRecord)
{
    struct Case
    {
        uint8_t first;
        uint8_t last;
        uint8_t kind;
    };
    const Case cases[] = {
        {0, 0, APP_MSG_KIND_NONE},
        {ATTC_FIND_INFO_RSP - 1, ATTS_CCC_STATE_IND - 1, APP_MSG_KIND_ATT},
        {ATTS_CCC_STATE_IND, ATTS_CCC_STATE_IND, APP_MSG_KIND_CCC},
        {ATT_MTU_UPDATE_IND, ATT_MTU_UPDATE_IND, APP_MSG_KIND_ATT},
        {ATT_EVT_END + 1, DM_EVT_START - 1, APP_MSG_KIND_NONE},
        {DM_RESET_CMPL_IND, DM_HW_ERROR_IND, APP_MSG_KIND_DM},
        {DM_EVT_END + 1, APP_MSG_START - 1, APP_MSG_KIND_NONE},
        {APP_MSG_START, 0xFF, APP_MSG_KIND_OWN},
    };
    for (const Case &c : cases)
    {
        for (unsigned e = c.first; e <= c.last; e++)
        {
            SCOPED_TRACE(e);
            attEvt_t msg{};
            msg.hdr.event = static_cast<uint8_t>(e);
            wsfMsgHdr_t *p = &msg.hdr;
            EXPECT_EQ(c.kind, AppMsgKind(p));
            // The typed views agree with the kind: no record is read as
            // another.
            EXPECT_EQ(c.kind == APP_MSG_KIND_DM, AppMsgDm(p) != nullptr);
            EXPECT_EQ(c.kind == APP_MSG_KIND_ATT, AppMsgAtt(p) != nullptr);
            EXPECT_EQ(c.kind == APP_MSG_KIND_CCC, AppMsgCcc(p) != nullptr);
        }
    }
}

TEST_F(AppDispatchTest, EachKindReachesOnlyItsModulesCentralFirst)
{
    roles(true, true, true);
    send(DM_RESET_CMPL_IND);     // no link: both roles
    send(ATTC_READ_RSP, 1);      // ATT: discovery
    send(ATTS_CCC_STATE_IND, 1); // a CCC change is no ATT client event
    send(ATT_MTU_UPDATE_IND, 1); // ATT, the last of the range
    send(APP_MSG_START, 1);      // the application's own: nobody
    send(ATT_EVT_END + 1);       // no one's
    const std::vector<std::string> want = {
        "master 32/0", "slave 32/0", "discDm 32/0", "discAtt 5/1", "discAtt 17/1",
    };
    EXPECT_EQ(want, gCalls);
}

TEST_F(AppDispatchTest, OnlyTheModulesInitialisedAreReached)
{
    struct Case
    {
        bool master, slave, disc;
        std::vector<std::string> want;
    };
    const Case cases[] = {
        {false, true, false, {"slave 39/1"}},
        {false, true, true, {"slave 39/1", "discDm 39/1", "discAtt 5/1"}},
        {true, false, true, {"master 39/1", "discDm 39/1", "discAtt 5/1"}},
        {false, false, false, {}},
    };
    for (const Case &c : cases)
    {
        gCalls.clear();
        roles(c.master, c.slave, c.disc);
        // One role only: every link is that role's, whatever the event says.
        open(1, c.master ? DM_ROLE_SLAVE : DM_ROLE_MASTER);
        send(ATTC_READ_RSP, 1);
        EXPECT_EQ(c.want, gCalls);
    }
}

TEST_F(AppDispatchTest, BothRolesGetEachLinksEventsByTheLocalRoleOnIt)
{
    roles(true, true, false);
    open(1, DM_ROLE_SLAVE);
    open(2, DM_ROLE_MASTER);
    send(DM_CONN_UPDATE_IND, 1);
    send(DM_CONN_UPDATE_IND, 2);
    // The device manager forgets a link before its close gets here: the role
    // is the framework's, and still known while the close is handled.
    send(DM_CONN_CLOSE_IND, 1);
    send(DM_CONN_CLOSE_IND, 2);
    // No link: both. A resolved address's param is the resolver's value,
    // not link 2.
    send(DM_SCAN_REPORT_IND);
    send(DM_PRIV_RESOLVED_ADDR_IND, 2);
    const std::vector<std::string> want = {
        "slave 39/1",  "master 39/2", "slave 41/1", "master 41/2", "slave 40/1",
        "master 40/2", "master 38/0", "slave 38/0", "master 55/2", "slave 55/2",
    };
    EXPECT_EQ(want, gCalls);
}

TEST_F(AppDispatchTest, TheLinksRecordOpensBeforeEveryoneAndClosesAfterTheApplication)
{
    roles(true, true, false);
    gAppLog = true;
    // Before its open no link has a record, and a lookup finds none.
    EXPECT_EQ(nullptr, appConnCbById(1));
    open(1, DM_ROLE_SLAVE);
    send(DM_CONN_CLOSE_IND, 1);
    const std::vector<std::string> want = {"slave 39/1", "app 39/1 open 1 role 1", "slave 40/1",
                                           "app 40/1 open 1 role 1"};
    EXPECT_EQ(want, gCalls);
    EXPECT_EQ(nullptr, appConnCbById(1));
    EXPECT_EQ(APP_CONN_ROLE_NONE, AppConnRole(1));
    EXPECT_EQ(DM_CONN_ID_NONE, AppConnIsOpen());
}

TEST_F(AppDispatchTest, ALinkBeingMadeBelongsToItsRoleAlreadyAndOneWithoutRecordToBoth)
{
    roles(true, true, false);
    // What AppConnOpen does for the link it starts: a failed open ends in a
    // close of the central role alone.
    appConnOpen(1, DM_ROLE_MASTER);
    send(DM_CONN_CLOSE_IND, 1);
    // Directed advertising that expires has no link record: both roles hear
    // the close and find no link.
    send(DM_CONN_CLOSE_IND, 2);
    const std::vector<std::string> want = {"master 40/1", "master 40/2", "slave 40/2"};
    EXPECT_EQ(want, gCalls);
    EXPECT_EQ(APP_CONN_ROLE_NONE, AppConnRole(1));
    EXPECT_EQ(APP_CONN_ROLE_NONE, AppConnRole(DM_CONN_ID_NONE));
    EXPECT_EQ(APP_CONN_ROLE_NONE, AppConnRole(APP_MAX_CONN + 1));
}

// The application's own ids reach its handler as bare headers.
std::vector<wsfMsgHdr_t> gOwn;
void ownHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        gOwn.push_back(*pMsg);
    }
}

TEST_F(AppDispatchTest, AppMsgSendEvtSendsOnlyTheApplicationsOwnIds)
{
    alignas(8) static uint8_t mem[512];
    wsfBufPoolDesc_t pools[1] = {{16, 4}};
    WsfBufInit(sizeof(mem), mem, 1, pools);
    gOwn.clear();
    const wsfHandlerId_t id = WsfOsSetNextHandler(ownHandler);
    EXPECT_FALSE(AppMsgSendEvt(id, DM_CONN_OPEN_IND, 1));
    EXPECT_FALSE(AppMsgSendEvt(id, APP_MSG_START - 1, 1));
    EXPECT_TRUE(AppMsgSendEvt(id, APP_MSG_START + 3, 0x1234));
    wsfOsDispatcher();
    ASSERT_EQ(1u, gOwn.size());
    EXPECT_EQ(APP_MSG_START + 3, gOwn[0].event);
    EXPECT_EQ(0x1234, gOwn[0].param);
    EXPECT_EQ(0, gOwn[0].status);
    EXPECT_EQ(APP_MSG_KIND_OWN, AppMsgKind(&gOwn[0]));
}

// The framework's link state follows the device manager's open and close
// as the application's DM callback sees them, whether their copies reach
// the handler or are lost to an empty pool; the handler, which runs behind
// the stack, neither reopens a link closed meanwhile nor closes a newer one.
// Steps: 'o' the link's open and 'c' its close through AppMsgSendDm, 'h'
// every free buffer held (a busy stack), 'f' the buffers freed, 'r' the
// handler run, 't' the framework's timer of lost closes run ahead of the
// handler.
wsfHandlerId_t gFrameworkApp;
void frameworkHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        AppFrameworkProcMsg(pMsg, appProc);
    }
}

TEST_F(AppDispatchTest, TheLinkStateFollowsTheDeviceManagerWhenCopiesAreLostOrLate)
{
    struct Case
    {
        const char *steps;
        dmConnId_t openAfter; // AppConnIsOpen once every step is done
        uint32_t drops;
        std::vector<std::string> heard; // what the peripheral role heard
    };
    const Case cases[] = {
        // A lost close still reaches the role, from the framework's timer.
        {"orhcfr", DM_CONN_ID_NONE, 1, {"slave 39/1", "slave 40/1"}}, // close lost
        {"horfr", 1, 1, {}},                                          // open lost
        {"hofcr", DM_CONN_ID_NONE, 1, {"slave 40/1"}},              // open lost, then closed
        {"ohcfr", DM_CONN_ID_NONE, 1, {"slave 39/1", "slave 40/1"}}, // open late, close lost
        // The lost close reaches the role before the late open: the record
        // waits for the open's copy, then ends.
        {"ohcftr", DM_CONN_ID_NONE, 1, {"slave 40/1", "slave 39/1"}},
        {"ocr", DM_CONN_ID_NONE, 0, {"slave 39/1", "slave 40/1"}},  // both late
        {"ocor", 1, 0, {"slave 39/1", "slave 40/1", "slave 39/1"}}, // id reused meanwhile
        {"ocorcr", DM_CONN_ID_NONE, 0,
         {"slave 39/1", "slave 40/1", "slave 39/1", "slave 40/1"}},
        {"ocohcfr", DM_CONN_ID_NONE, 1,
         {"slave 39/1", "slave 40/1", "slave 39/1", "slave 40/1"}},
    };
    alignas(8) static uint8_t mem[2048];
    wsfBufPoolDesc_t pools[1] = {{static_cast<uint16_t>(sizeof(dmEvt_t) + 8), 8}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.steps);
        WsfOsResetState();
        AppHandlerInit(WsfOsSetNextHandler(AppHandler));
        gFrameworkApp = WsfOsSetNextHandler(frameworkHandler);
        WsfBufInit(sizeof(mem), mem, 1, pools);
        roles(false, true, false);
        gCalls.clear();
        apptest::clearTrace();
        const uint32_t dropsBefore = AppMsgDropCount();
        std::vector<void *> held;
        for (const char *p = c.steps; *p != '\0'; p++)
        {
            dmEvt_t e;
            std::memset(&e, 0, sizeof(e));
            e.hdr.param = 1;
            e.connOpen.role = DM_ROLE_SLAVE;
            switch (*p)
            {
            case 'o':
                e.hdr.event = DM_CONN_OPEN_IND;
                (void)AppMsgSendDm(gFrameworkApp, &e);
                // The link counts as open from its open on, handled or not.
                EXPECT_EQ(1, AppConnIsOpen());
                EXPECT_EQ(DM_ROLE_SLAVE, AppConnRole(1));
                break;
            case 'c':
                e.hdr.event = DM_CONN_CLOSE_IND;
                (void)AppMsgSendDm(gFrameworkApp, &e);
                EXPECT_EQ(DM_CONN_ID_NONE, AppConnIsOpen());
                break;
            case 'h':
                for (void *b = WsfMsgAlloc(1); b != nullptr; b = WsfMsgAlloc(1))
                {
                    held.push_back(b);
                }
                break;
            case 'f':
                for (void *b : held)
                {
                    WsfMsgFree(b);
                }
                held.clear();
                break;
            case 't':
                appLostCloseTimeout();
                // The link stays closed while its open's copy is on its way.
                EXPECT_EQ(DM_CONN_ID_NONE, AppConnIsOpen());
                break;
            default:
                wsfOsDispatcher();
                break;
            }
        }
        EXPECT_EQ(c.openAfter, AppConnIsOpen());
        EXPECT_EQ(c.openAfter != DM_CONN_ID_NONE, appConnCbById(1) != nullptr);
        EXPECT_EQ(c.heard, gCalls);
        EXPECT_EQ(c.drops, AppMsgDropCount() - dropsBefore);
        const std::vector<std::string> lines = traceLines();
        EXPECT_EQ(c.drops, static_cast<uint32_t>(std::count_if(
                               lines.begin(), lines.end(), [](const std::string &l) {
                                   return l.find("dropped: no buffer") != std::string::npos;
                               })));
    }
}

// Lost ATT and CCC copies are counted and traced too.
TEST_F(AppDispatchTest, LostAttAndCccCopiesAreCountedAndTraced)
{
    alignas(8) static uint8_t mem[256];
    wsfBufPoolDesc_t pools[1] = {{16, 2}};
    WsfBufInit(sizeof(mem), mem, 1, pools);
    std::vector<void *> held;
    for (void *b = WsfMsgAlloc(1); b != nullptr; b = WsfMsgAlloc(1))
    {
        held.push_back(b);
    }
    apptest::clearTrace();
    const uint32_t before = AppMsgDropCount();
    attEvt_t att{};
    att.hdr.event = ATTS_HANDLE_VALUE_CNF;
    attsCccEvt_t ccc{};
    ccc.hdr.event = ATTS_CCC_STATE_IND;
    EXPECT_FALSE(AppMsgSendAtt(1, &att));
    EXPECT_FALSE(AppMsgSendCcc(1, &ccc));
    EXPECT_EQ(2u, AppMsgDropCount() - before);
    const std::vector<std::string> want = {
        "App msg evt " + std::to_string(ATTS_HANDLE_VALUE_CNF) + " to handler 1 dropped: no buffer",
        "App msg evt " + std::to_string(ATTS_CCC_STATE_IND) + " to handler 1 dropped: no buffer"};
    EXPECT_EQ(want, traceLines());
    for (void *b : held)
    {
        WsfMsgFree(b);
    }
}

} // namespace

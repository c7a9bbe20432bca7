// Peripheral advertising and connections: the advertising states, data,
// modes and connection limit, directed advertising, type changes, the
// connection-parameter update and the central's parameter requests, and
// the radio reboot on a hardware error.
#include "app_slave_test_support.hpp"

namespace
{

using namespace slavetest;
using Calls = std::vector<std::string>;

const Addr kPhone = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};

// Three states with intervals 48, 800 and 1600 and durations 30000, 30000 and 0; the last duration
// of 0 advertises without a limit.
const appAdvCfg_t kAdvCfg = {{30000, 30000, 0}, {48, 800, 1600}};
const appSlaveCfg_t kOneLink = {1};
// Read by these tests as a 1000 ms idle period, an interval of 48 to 60, latency 0, timeout 600
// and at most 3 update requests.
const appUpdateCfg_t kUpdateCfg = {1000, 48, 60, 0, 600, 3};

// Filled with 0..39 in SetUp, so a truncated copy can be compared byte by byte.
uint8_t advData[40];
uint8_t scanData[] = {0x05, 0x09, 'Z', 'e', 'r', 'o'};

class AppSlaveTest : public SlaveTest
{
  protected:
    void SetUp() override
    {
        SlaveTest::SetUp();
        pAppAdvCfg = &kAdvCfg;
        pAppSlaveCfg = &kOneLink;
        // The array is refilled for every test because it is a global shared between them.
        for (size_t i = 0; i < sizeof(advData); i++)
        {
            advData[i] = static_cast<uint8_t>(i);
        }
    }
};

// Starting a state sends the interval with min equal to max, the type with a zero direct address,
// and then the start with the state's duration.
Calls startCalls(uint16_t interval, uint16_t duration, uint8_t type = DM_ADV_CONN_UNDIRECT)
{
    return {"DmAdvSetInterval(0," + std::to_string(interval) + "," + std::to_string(interval) + ")",
            "DmAdvConfig(0," + std::to_string(type) + ",0,000000000000)",
            "DmAdvStart(1,0," + std::to_string(duration) + ",0)"};
}

TEST_F(AppSlaveTest, StepsThroughTheThreeStatesTheLastWithoutLimit)
{
    AppAdvStart(APP_MODE_CONNECTABLE);
    EXPECT_EQ(startCalls(48, 30000), periph().calls);
    EXPECT_TRUE(AppSlaveIsAdvertising());

    clearCalls();
    // Each stop indication moves to the next state; the third has duration 0.
    deliver(event(DM_ADV_STOP_IND));
    EXPECT_EQ(startCalls(800, 30000), periph().calls);

    clearCalls();
    deliver(event(DM_ADV_STOP_IND));
    EXPECT_EQ(startCalls(1600, 0), periph().calls);
    EXPECT_EQ(APP_ADV_STATE3, appSlaveCb.advState[0]);
}

TEST_F(AppSlaveTest, AStateWithIntervalZeroDoesNotAdvertise)
{
    // With interval 0 in state 1, nothing is sent and advertising counts as stopped.
    static const appAdvCfg_t cfg = {{30000, 30000, 0}, {0, 800, 1600}};
    pAppAdvCfg = &cfg;
    AppAdvStart(APP_MODE_CONNECTABLE);
    EXPECT_TRUE(periph().calls.empty());
    EXPECT_FALSE(AppSlaveIsAdvertising());

    // A later state with interval 0 ends the sequence there.
    static const appAdvCfg_t cfg2 = {{30000, 30000, 0}, {48, 0, 1600}};
    pAppAdvCfg = &cfg2;
    AppAdvStart(APP_MODE_CONNECTABLE);
    clearCalls();
    deliver(event(DM_ADV_STOP_IND));
    EXPECT_TRUE(periph().calls.empty());
    EXPECT_FALSE(AppSlaveIsAdvertising());
}

TEST_F(AppSlaveTest, DataLongerThanLegacyAdvertisingGoesOutAs31Bytes)
{
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, 40, advData);
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(scanData), scanData);
    AppAdvStart(APP_MODE_CONNECTABLE);
    // The last argument is the length sent: the 40 bytes go out as the 31 of legacy advertising,
    // while the 6 bytes of scan data fit whole.
    EXPECT_EQ((Calls{"DmAdvSetData(0,3,0,31)", "DmAdvSetData(0,3,1,6)"}), callsOf("DmAdvSetData"));
    ASSERT_EQ(2u, periph().advData.size());
    EXPECT_EQ(std::vector<uint8_t>(advData, advData + 31), periph().advData[0]);

    // Synced: the next state does not send the data again.
    clearCalls();
    deliver(event(DM_ADV_STOP_IND));
    EXPECT_TRUE(callsOf("DmAdvSetData").empty());

    // New data of the advertising mode goes out at once.
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, 3, scanData);
    EXPECT_EQ((Calls{"DmAdvSetData(0,3,1,3)"}), callsOf("DmAdvSetData"));
    // Data of the other mode waits for its mode.
    clearCalls();
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, 3, scanData);
    EXPECT_TRUE(callsOf("DmAdvSetData").empty());
}

TEST_F(AppSlaveTest, ALocationOutsideTheTableIsIgnored)
{
    // APP_NUM_DATA_LOCATIONS is one past the last location, so both calls are refused, and nothing
    // is sent at the start.
    AppAdvSetData(APP_NUM_DATA_LOCATIONS, 3, scanData);
    EXPECT_FALSE(AppAdvSetAdValue(APP_NUM_DATA_LOCATIONS, 0xFF, 1, scanData));
    AppAdvStart(APP_MODE_CONNECTABLE);
    EXPECT_TRUE(callsOf("DmAdvSetData").empty());
}

TEST_F(AppSlaveTest, AutomaticModeFollowsTheBondRecords)
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, 3, scanData);
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, 5, scanData);
    // With no bond records, auto mode picks the discoverable mode and its 3-byte data.
    AppAdvStart(APP_MODE_AUTO_INIT);
    EXPECT_EQ(APP_MODE_DISCOVERABLE, appSlaveCb.discMode);
    EXPECT_TRUE(appSlaveCb.bondable);
    EXPECT_EQ((Calls{"DmAdvSetData(0,3,0,3)"}), callsOf("DmAdvSetData"));

    Addr a = kPhone;
    // An unvalidated new record is enough for auto mode to choose the connectable mode and its
    // 5-byte data.
    AppDbNewRecord(DM_ADDR_PUBLIC, a.data());
    clearCalls();
    AppAdvStart(APP_MODE_AUTO_INIT);
    EXPECT_EQ(APP_MODE_CONNECTABLE, appSlaveCb.discMode);
    EXPECT_FALSE(appSlaveCb.bondable);
    EXPECT_EQ((Calls{"DmAdvSetData(0,3,0,5)"}), callsOf("DmAdvSetData"));
}

TEST_F(AppSlaveTest, TheConnectionLimitHoldsAdvertisingUntilTheClose)
{
    AppAdvStart(APP_MODE_CONNECTABLE);
    deliver(event(DM_ADV_STOP_IND)); // now in state 2
    clearCalls();
    // One link is the limit, so the open leaves advertising stopped.
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone));
    EXPECT_TRUE(callsOf("DmAdv").empty());
    EXPECT_FALSE(AppSlaveIsAdvertising());

    deliver(connClose(1));
    // The close restarts from state 1, interval 48, not from state 2, where it was.
    EXPECT_EQ(startCalls(48, 30000), callsOf("DmAdv"));
}

TEST_F(AppSlaveTest, BelowTheLimitAConnectionRestartsAdvertisingAtStateOne)
{
    static const appSlaveCfg_t twoLinks = {2};
    pAppSlaveCfg = &twoLinks;
    AppAdvStart(APP_MODE_CONNECTABLE);
    deliver(event(DM_ADV_STOP_IND));
    clearCalls();
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone));
    // Below the limit of two links, advertising restarts at state 1 at once.
    EXPECT_EQ(startCalls(48, 30000), callsOf("DmAdv"));
    // Advertising again: the close has nothing to restart.
    clearCalls();
    deliver(connClose(1));
    EXPECT_TRUE(callsOf("DmAdv").empty());
}

TEST_F(AppSlaveTest, AfterAnApplicationStopACloseDoesNotRestart)
{
    AppAdvStart(APP_MODE_CONNECTABLE);
    clearCalls();
    AppAdvStop();
    EXPECT_EQ((Calls{"DmAdvStop(1,0)"}), periph().calls);
    deliver(event(DM_ADV_STOP_IND));
    // The stop is marked as the application's, so the later close restarts nothing.
    EXPECT_EQ(APP_ADV_STOPPED_BY_APP, appSlaveCb.advState[0]);
    clearCalls();
    deliver(connClose(1));
    EXPECT_TRUE(periph().calls.empty());
}

TEST_F(AppSlaveTest, DirectedAdvertising)
{
    Addr a = kPhone;
    const struct
    {
        const char *name;
        appAdvCfg_t cfg;
        uint8_t type;
        Calls calls;
    } cases[] = {
        {"high duty, duration 0",
         {{0, 0, 0}, {0, 0, 0}},
         DM_ADV_CONN_DIRECT,
         {"DmConnAccept(3,0,1,1280,0,0,112233445566)"}},
        {"high duty, duration 5000",
         {{5000, 0, 0}, {48, 0, 0}},
         DM_ADV_CONN_DIRECT,
         {"DmConnAccept(3,0,1,1280,0,0,112233445566)"}},
        {"high duty, duration 1000",
         {{1000, 0, 0}, {48, 0, 0}},
         DM_ADV_CONN_DIRECT,
         {"DmConnAccept(3,0,1,1000,0,0,112233445566)"}},
        {"low duty",
         {{5000, 0, 0}, {48, 0, 0}},
         DM_ADV_CONN_DIRECT_LO_DUTY,
         {"DmAdvSetInterval(0,48,48)", "DmConnAccept(3,0,4,5000,0,0,112233445566)"}},
        {"low duty, interval 0", {{5000, 0, 0}, {0, 0, 0}}, DM_ADV_CONN_DIRECT_LO_DUTY, {}},
        {"undirected type", {{5000, 0, 0}, {48, 0, 0}}, DM_ADV_CONN_UNDIRECT, {}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        // The state is reset each time so the previous case's start does not block this one.
        appSlaveCb.advState[0] = APP_ADV_STOPPED;
        clearCalls();
        pAppAdvCfg = &c.cfg;
        AppConnAccept(c.type, DM_ADDR_PUBLIC, a.data());
        EXPECT_EQ(c.calls, periph().calls);
    }

    // Not while advertising.
    AppConnAccept(DM_ADV_CONN_DIRECT, DM_ADDR_PUBLIC, a.data());
    clearCalls();
    AppConnAccept(DM_ADV_CONN_DIRECT, DM_ADDR_PUBLIC, a.data());
    EXPECT_TRUE(periph().calls.empty());

    // With link-layer privacy on, only a bonded peer that resolves
    // addresses.
    appSlaveCb.advState[0] = APP_ADV_STOPPED;
    periph().llPrivEnabled = true;
    clearCalls();
    // With privacy on, a peer without a record, or with a record lacking address resolution, gets
    // nothing.
    AppConnAccept(DM_ADV_CONN_DIRECT, DM_ADDR_PUBLIC, a.data());
    appDbHdl_t hdl = AppDbNewRecord(DM_ADDR_PUBLIC, a.data());
    AppConnAccept(DM_ADV_CONN_DIRECT, DM_ADDR_PUBLIC, a.data());
    EXPECT_TRUE(periph().calls.empty());
    AppDbSetPeerAddrRes(hdl, TRUE);
    AppConnAccept(DM_ADV_CONN_DIRECT, DM_ADDR_PUBLIC, a.data());
    EXPECT_EQ(1u, callsOf("DmConnAccept").size());

    // Its end without a connection leaves the set stopped, nothing else.
    clearCalls();
    // Directed advertising ending with the advertising timeout only marks the set stopped.
    deliver(connClose(1, HCI_ERR_ADV_TIMEOUT));
    EXPECT_EQ(APP_ADV_STOPPED, appSlaveCb.advState[0]);
    EXPECT_TRUE(periph().calls.empty());
}

TEST_F(AppSlaveTest, ChangingTheTypeRestartsAtStateOne)
{
    AppAdvStart(APP_MODE_DISCOVERABLE);
    deliver(event(DM_ADV_STOP_IND));
    clearCalls();
    AppSetAdvType(DM_ADV_CONN_DIRECT);   // directed types are refused
    AppSetAdvType(DM_ADV_CONN_UNDIRECT); // the same type
    EXPECT_TRUE(periph().calls.empty());

    // A new type while advertising first stops the set; the stop indication then restarts at state
    // 1 with the new type.
    AppSetAdvType(DM_ADV_SCAN_UNDIRECT);
    EXPECT_EQ((Calls{"DmAdvStop(1,0)"}), periph().calls);
    clearCalls();
    deliver(event(DM_ADV_STOP_IND));
    EXPECT_EQ(startCalls(48, 30000, DM_ADV_SCAN_UNDIRECT), periph().calls);

    // Stopped: the new type starts at once.
    AppAdvStop();
    deliver(event(DM_ADV_STOP_IND));
    clearCalls();
    appSlaveCb.discMode = APP_MODE_DISCOVERABLE;
    AppSetAdvType(DM_ADV_NONCONN_UNDIRECT);
    EXPECT_EQ(startCalls(48, 30000, DM_ADV_NONCONN_UNDIRECT), periph().calls);
}

TEST_F(AppSlaveTest, SettingAnAdValueNeedsABufferAndSendsTheNewData)
{
    uint8_t value[] = {0x01, 0x02};
    // No buffer has been registered for the location, so the value cannot be added.
    EXPECT_FALSE(AppAdvSetAdValue(APP_ADV_DATA_CONNECTABLE, 0xFF, 2, value));

    // The URL beacon's buffers are larger and start empty.
    static uint8_t buf[32];
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, 0, buf);
    AppAdvStart(APP_MODE_CONNECTABLE);
    clearCalls();
    // Each AD element takes a two-byte header: the 2-byte value makes 4 bytes and the 2-byte name
    // 8 more bytes, and the buffer is offered as 31 bytes, the legacy maximum, though it holds 32.
    EXPECT_TRUE(AppAdvSetAdValue(APP_ADV_DATA_CONNECTABLE, 0xFF, 2, value));
    EXPECT_EQ((Calls{"DmAdvSetAdValue(255,2,buf 31)", "DmAdvSetData(0,3,0,4)"}), periph().calls);
    uint8_t name[] = {'A', 'B'};
    clearCalls();
    EXPECT_TRUE(AppAdvSetAdValue(APP_ADV_DATA_CONNECTABLE, DM_ADV_TYPE_LOCAL_NAME, 2, name));
    EXPECT_EQ((Calls{"DmAdvSetName(2,buf 31)", "DmAdvSetData(0,3,0,8)"}), periph().calls);
    // What does not fit is refused and changes nothing.
    uint8_t big[30] = {};
    clearCalls();
    // 8 bytes plus 30 and a 2-byte header is 40, more than 31, so the call fails after the one
    // attempt and the length stays 8.
    EXPECT_FALSE(AppAdvSetAdValue(APP_ADV_DATA_CONNECTABLE, 0xFF, 30, big));
    EXPECT_EQ(1u, periph().calls.size());
    EXPECT_EQ(8, appSlaveCb.advDataLen[0][APP_ADV_DATA_CONNECTABLE]);
}

TEST_F(AppSlaveTest, AnotherAdvertisingModeIsRefused)
{
    // Non-null extended callbacks mark another advertising mode as set up, so the legacy start is
    // refused with a trace line.
    appSlaveCb.advStopCback = [](dmEvt_t *) {};
    appSlaveCb.advRestartCback = [](dmEvt_t *) {};
    AppAdvStart(APP_MODE_CONNECTABLE);
    EXPECT_TRUE(periph().calls.empty());
    EXPECT_EQ(
        (std::vector<std::string>{"Invalid DM advertising mode; mode configured as extended"}),
        apptest::traceLines());
}

TEST_F(AppSlaveTest, AResetForgetsTheModeAndTheControllerData)
{
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, 5, advData);
    AppAdvStart(APP_MODE_CONNECTABLE);
    deliver(event(DM_RESET_CMPL_IND));
    EXPECT_EQ(nullptr, appSlaveCb.advStopCback);
    EXPECT_FALSE(AppSlaveIsAdvertising());
    clearCalls();
    AppAdvStart(APP_MODE_CONNECTABLE);
    // The reset makes the data unsynced, so the next start sends it again though it is unchanged.
    EXPECT_EQ((Calls{"DmAdvSetData(0,3,0,5)"}), callsOf("DmAdvSetData"));
}

TEST_F(AppSlaveTest, AHardwareErrorRebootsTheRadioOnceWithoutRestartingInBetween)
{
    AppAdvStart(APP_MODE_CONNECTABLE);
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone));
    clearCalls();
    deliver(event(DM_HW_ERROR_IND));
    EXPECT_EQ((Calls{"HciRadioReboot()"}), periph().calls);
    // The reset reports the link closed: the controller is resetting, so
    // nothing is restarted until the application starts again.
    deliver(connClose(1, 0, 0x16));
    deliver(event(DM_RESET_CMPL_IND));
    EXPECT_EQ((Calls{"HciRadioReboot()"}), periph().calls);
    AppAdvStart(APP_MODE_CONNECTABLE);
    // Only the application's start brings advertising back, from state 1.
    EXPECT_EQ(startCalls(48, 30000), callsOf("DmAdv"));
}

// ---- Connection parameters ----

class AppSlaveUpdateTest : public AppSlaveTest
{
  protected:
    void SetUp() override
    {
        AppSlaveTest::SetUp();
        pAppUpdateCfg = &kUpdateCfg;
    }
};

TEST_F(AppSlaveUpdateTest, AsksAfterTwoIdlePeriodsAndStopsOnAnAcceptedInterval)
{
    // Interval 24 lies outside 48 to 60, so an update is wanted; the first idle period ends at
    // 1000 ms with a remote feature read.
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone, 24, 0, 600));
    clearCalls();
    advanceMs(990);
    EXPECT_TRUE(periph().calls.empty());
    advanceMs(10);
    EXPECT_EQ((Calls{"DmReadRemoteFeatures(1)"}), periph().calls);
    deliver(event(DM_REMOTE_FEATURES_IND, 1));
    EXPECT_EQ(1u, periph().calls.size()); // idle once: wait another period
    advanceMs(1000);
    // A second idle period sends the request with the configured parameters.
    EXPECT_EQ((Calls{"DmReadRemoteFeatures(1)", "DmConnUpdate(1,48,60,0,600,0,65535)"}),
              periph().calls);

    dmEvt_t upd = event(DM_CONN_UPDATE_IND, 1);
    // 54 lies inside 48 to 60, so the procedure ends and no more requests follow.
    upd.connUpdate.connInterval = 54;
    deliver(upd);
    clearCalls();
    advanceMs(5000);
    EXPECT_TRUE(periph().calls.empty());
}

TEST_F(AppSlaveUpdateTest, ABusyLinkWaitsAndFailuresRetryUpToTheLimit)
{
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone, 24, 0, 600));
    // While the link is busy with pairing, the idle periods do not count toward a request.
    periph().connIdle = DM_IDLE_SMP_PAIR;
    advanceMs(1000);
    deliver(event(DM_REMOTE_FEATURES_IND, 1));
    advanceMs(1000);
    advanceMs(1000);
    EXPECT_TRUE(callsOf("DmConnUpdate").empty());
    periph().connIdle = 0;
    advanceMs(1000);
    advanceMs(1000);
    ASSERT_EQ(1u, callsOf("DmConnUpdate").size());

    // Refused twice more, then the limit of three requests.
    for (int i = 2; i <= 3; i++)
    {
        // Status 0x3B is treated as a refusal to retry after another period; the third request is
        // the limit, so a fourth refusal sends nothing.
        dmEvt_t upd = event(DM_CONN_UPDATE_IND, 1, 0x3B);
        upd.connUpdate.status = 0x3B;
        deliver(upd);
        advanceMs(1000);
        EXPECT_EQ(static_cast<size_t>(i), callsOf("DmConnUpdate").size());
    }
    dmEvt_t upd = event(DM_CONN_UPDATE_IND, 1, 0x3B);
    upd.connUpdate.status = 0x3B;
    deliver(upd);
    advanceMs(5000);
    EXPECT_EQ(3u, callsOf("DmConnUpdate").size());
}

TEST_F(AppSlaveUpdateTest, CommandDisallowedEndsTheProcedure)
{
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone, 24, 0, 600));
    advanceMs(1000);
    deliver(event(DM_REMOTE_FEATURES_IND, 1));
    advanceMs(1000);
    ASSERT_EQ(1u, callsOf("DmConnUpdate").size());
    dmEvt_t upd = event(DM_CONN_UPDATE_IND, 1);
    // HCI_ERR_CMD_DISALLOWED ends the procedure with no retry.
    upd.connUpdate.status = HCI_ERR_CMD_DISALLOWED;
    deliver(upd);
    clearCalls();
    advanceMs(5000);
    EXPECT_TRUE(periph().calls.empty());
}

TEST_F(AppSlaveUpdateTest, ALinkOpenedWithTheConfiguredParametersIsLeftAlone)
{
    // Interval 50 is already within 48 to 60, so no feature read or update is started.
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone, 50, 0, 600));
    clearCalls();
    advanceMs(5000);
    EXPECT_TRUE(periph().calls.empty());
}

TEST_F(AppSlaveUpdateTest, TheCloseStopsTheTimer)
{
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone, 24, 0, 600));
    deliver(connClose(1));
    clearCalls();
    advanceMs(5000);
    // Once the close stops the timer, no feature read follows later.
    EXPECT_TRUE(callsOf("DmRead").empty());
}

TEST_F(AppSlaveTest, TheCentralsParameterRequestIsAnsweredAsConfigured)
{
    deliver(connOpen(1, DM_ADDR_PUBLIC, kPhone));
    dmEvt_t req = event(DM_REM_CONN_PARAM_REQ_IND, 1);
    req.remConnParamReq.intervalMin = 6;
    req.remConnParamReq.intervalMax = 12;
    req.remConnParamReq.latency = 1;
    req.remConnParamReq.timeout = 300;
    const appReqActCfg_t reject = {APP_ACT_REJECT};
    const appReqActCfg_t none = {APP_ACT_NONE};

    clearCalls();
    deliver(req); // the default accepts
    pAppSlaveReqActCfg = &reject;
    deliver(req);
    pAppSlaveReqActCfg = &none;
    deliver(req);
    // The accept reply echoes the request's values; reject gives the negative reply, and
    // APP_ACT_NONE sends nothing.
    EXPECT_EQ((Calls{"DmRemoteConnParamReqReply(1,6,12,1,300,0,0)",
                     "DmRemoteConnParamReqNegReply(1,0x11)"}),
              periph().calls);
}

} // namespace

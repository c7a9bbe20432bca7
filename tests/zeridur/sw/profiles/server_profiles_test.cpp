// The server profiles over the service tables and stand-ins for the stack:
// who gets a notification and when, the measurement formats, the routing of
// HID writes, and the URI configuration's lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "app_hw.h"
#include "bas_api.h"
#include "firmware_state.hpp"
#include "hid_api.h"
#include "hrps_api.h"
#include "rscps_api.h"
#include "server_profiles_stubs.hpp"
#include "svc_batt.h"
#include "svc_hid.h"
#include "svc_hrs.h"
#include "svc_px.h"
#include "svc_rscs.h"
#include "test_bytes.hpp"
#include "uricfg_api.h"

namespace
{

using namespace profstub;

// The event every profile's measurement timer is started with in these tests; each fixture's tick
// feeds that timer's message back in as if it had expired.
constexpr uint8_t kTimerEvt = 0xA1;
// The CCC index each profile is started with; setCcc at this same index is what turns
// notifications on for a link.
constexpr uint8_t kCccIdx = 2;
// Used only as a status other than ATT_SUCCESS, so that a confirmation counts as failed.
constexpr uint8_t kNoBuffer = 0x70;

class ServerProfiles : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        testsupport::resetFirmwareState();
        profstub::reset();
    }
    void TearDown() override
    {
        testsupport::resetFirmwareState();
        profstub::reset();
    }

    // The device manager's open indication. The connection id travels in param, which is where the
    // profiles set up their per-link state from.
    static wsfMsgHdr_t connOpen(dmConnId_t connId)
    {
        wsfMsgHdr_t m{};
        m.param = connId;
        m.event = DM_CONN_OPEN_IND;
        return m;
    }

    // A handle-value confirmation for one link and handle. Any status other than ATT_SUCCESS
    // stands for a failed delivery.
    static attEvt_t confirmation(dmConnId_t connId, uint16_t handle, uint8_t status)
    {
        attEvt_t e{};
        e.hdr.param = connId;
        e.hdr.event = ATTS_HANDLE_VALUE_CNF;
        e.hdr.status = status;
        e.handle = handle;
        return e;
    }

    // Returns the link of each logged notification from index from onward, in send order. This
    // lets a test compare who was served with one vector.
    std::vector<dmConnId_t> sentTo(size_t from = 0)
    {
        std::vector<dmConnId_t> out;
        for (size_t i = from; i < notifications.size(); i++)
        {
            out.push_back(notifications[i].connId);
        }
        return out;
    }
};

// ---- Battery ----

class Battery : public ServerProfiles
{
  protected:
    // Adds the battery group first, so that BasInit and later sends find the level attribute. Only
    // link 1 is opened here; the tests start measuring on the other ids directly.
    void SetUp() override
    {
        ServerProfiles::SetUp();
        SvcBattAddGroup();
        basCfg_t cfg = {30, 1, 100};
        BasInit(1, &cfg);
        wsfMsgHdr_t open = connOpen(1);
        BasProcMsg(&open);
    }

    // Fails the test if no timer has been started. Otherwise it delivers that timer's message to
    // the profile as the timer's expiry.
    void tick()
    {
        ASSERT_NE(nullptr, lastTimer);
        BasProcMsg(&lastTimer->msg);
    }

    // Confirms at the level handle the service reports now, so the confirmation still matches
    // after the group has been moved.
    void confirm(dmConnId_t connId, uint8_t status)
    {
        attEvt_t e = confirmation(connId, SvcBattLevelHdl(), status);
        BasProcMsg(&e.hdr);
    }
};

// A confirmation with a failure ends the notification in flight: the next
// connection is served at once, and the failed one gets the level again at
// the next measurement although it did not change.
TEST_F(Battery, AFailedConfirmationServesTheNextLinkAndResendsLater)
{
    // Both links measure with notifications on, but one tick serves only link 1. Trace: tick gives
    // [1]; a failed confirm of 1 sends to 2 at once, giving [1,2]; the next tick gives 1 again
    // although the level is still 100; once 1 is confirmed, a further tick adds nothing, so the
    // log stays at 3.
    for (dmConnId_t c : {1, 2})
    {
        BasMeasBattStart(c, kTimerEvt, kCccIdx);
        setCcc(c, kCccIdx, ATT_CLIENT_CFG_NOTIFY);
    }
    tick();
    ASSERT_EQ(std::vector<dmConnId_t>{1}, sentTo());
    EXPECT_EQ(BATT_LVL_HDL, notifications[0].handle);
    EXPECT_EQ(Bytes{100}, notifications[0].value);

    confirm(1, kNoBuffer);
    ASSERT_EQ((std::vector<dmConnId_t>{1, 2}), sentTo());
    confirm(2, ATT_SUCCESS);

    tick();
    EXPECT_EQ((std::vector<dmConnId_t>{1, 2, 1}), sentTo());
    confirm(1, ATT_SUCCESS);
    tick();
    EXPECT_EQ(3u, notifications.size());
}

// Only the level handle as placed is the profile's: a confirmation of the
// default handle does nothing once the group sits elsewhere.
TEST_F(Battery, TheLevelIsNotifiedAndConfirmedAtItsPlacedHandle)
{
    // An installed group stays where it is.
    SvcBattSetStartHdl(0x74);
    // The start handle set while the group is installed leaves the level at its default handle.
    // Only a remove, set and re-add moves it.
    EXPECT_EQ(BATT_LVL_HDL, SvcBattLevelHdl());
    SvcBattRemoveGroup();
    SvcBattSetStartHdl(0x74);
    SvcBattAddGroup();
    BasMeasBattStart(1, kTimerEvt, kCccIdx);
    setCcc(1, kCccIdx, ATT_CLIENT_CFG_NOTIFY);
    AppHwBattTest(90);
    tick();
    ASSERT_EQ(1u, notifications.size());
    // With the group starting at 0x74, the characteristic declaration is at 0x75 and the level
    // value at 0x76.
    EXPECT_EQ(0x76, notifications[0].handle);
    EXPECT_EQ(Bytes{90}, notifications[0].value);
    // The declaration names the placed level.
    const Bytes decl = value(0x75);
    // A characteristic declaration value is properties (1 byte), value handle (2 bytes,
    // little-endian) and 16-bit UUID (2 bytes). So offset 1 must hold 0x76.
    ASSERT_EQ(5u, decl.size());
    EXPECT_EQ(0x76, testsupport::get16(decl, 1));

    // While the notification is in flight the next level waits; the
    // default handle's confirmation is not the profile's, the placed one's
    // sends it.
    AppHwBattTest(80);
    // The notification of 90 is still unconfirmed, so this tick holds back 80 instead of sending
    // it.
    tick();
    // A confirmation at the default BATT_LVL_HDL no longer belongs to the profile. The log stays
    // at one entry until the confirmation at 0x76 arrives, which releases the held 80.
    attEvt_t other = confirmation(1, BATT_LVL_HDL, ATT_SUCCESS);
    BasProcMsg(&other.hdr);
    EXPECT_EQ(1u, notifications.size());
    confirm(1, ATT_SUCCESS);
    ASSERT_EQ(2u, notifications.size());
    EXPECT_EQ(0x76, notifications[1].handle);
    EXPECT_EQ(Bytes{80}, notifications[1].value);
}

// Ids without an entry (0, and above the eight entries) are ignored.
TEST_F(Battery, ConnectionIdsOutsideOneToEightAreIgnored)
{
    // Starting, stopping and confirming on 0, 9 and 0xFF must leave no timer started at all.
    for (dmConnId_t c : {0, 9, 0xFF})
    {
        BasMeasBattStart(c, kTimerEvt, kCccIdx);
        BasMeasBattStop(c);
        confirm(c, kNoBuffer);
    }
    EXPECT_EQ(nullptr, lastTimer);
    // 8 is the highest id with an entry, so it is served like any other link.
    BasMeasBattStart(8, kTimerEvt, kCccIdx);
    setCcc(8, kCccIdx, ATT_CLIENT_CFG_NOTIFY);
    tick();
    EXPECT_EQ(std::vector<dmConnId_t>{8}, sentTo());
}

// ---- Heart rate ----

class HeartRate : public ServerProfiles
{
  protected:
    void SetUp() override
    {
        ServerProfiles::SetUp();
        hrpsCfg_t cfg = {1000};
        HrpsInit(1, &cfg);
        wsfMsgHdr_t open = connOpen(1);
        HrpsProcMsg(&open);
    }
    // Unlike the battery fixture, this tick does not check that a timer exists first.
    void tick() { HrpsProcMsg(&lastTimer->msg); }
};

// Each row pairs a flags byte with the whole expected notification. Row 0x19 combines 0x01, 0x08
// and 0x10, and its bytes are the extras of those three rows in that order.
TEST_F(HeartRate, TheMeasurementHasTheFieldsItsFlagsName)
{
    struct Case
    {
        uint8_t flags;
        Bytes value; // with energy expended 0
    } cases[] = {
        {0x00, {0x00, 0x4E}},
        {0x01, {0x01, 0x4E, 0x00}},
        {0x08, {0x08, 0x4E, 0x00, 0x00}},
        {0x10, {0x10, 0x4E, 0x13, 0x03, 0x13, 0x03}},
        {0x19, {0x19, 0x4E, 0x00, 0x00, 0x00, 0x13, 0x03, 0x13, 0x03}},
    };
    // One link is measured for all rows. Each row's flags take effect at the next tick.
    HrpsMeasStart(1, kTimerEvt, kCccIdx);
    setCcc(1, kCccIdx, ATT_CLIENT_CFG_NOTIFY);
    for (const Case &c : cases)
    {
        HrpsSetFlags(c.flags);
        // The reset written to the control point before each tick keeps the energy field at 0, as
        // the table expects.
        uint8_t reset = CH_HRCP_RESET_ENERGY_EXP;
        ASSERT_EQ(ATT_SUCCESS,
                  HrpsWriteCback(1, HRS_CP_HDL, ATT_PDU_WRITE_REQ, 0, 1, &reset, nullptr));
        const size_t n = notifications.size();
        tick();
        ASSERT_EQ(n + 1, notifications.size());
        EXPECT_EQ(HRS_HRM_HDL, notifications.back().handle);
        EXPECT_EQ(c.value, notifications.back().value) << "flags " << int(c.flags);
        // Confirming here lets the next row's tick send. Without it, the next tick would find a
        // notification still in flight.
        attEvt_t cnf = confirmation(1, HRS_HRM_HDL, ATT_SUCCESS);
        HrpsProcMsg(&cnf.hdr);
    }
    // Any control point value other than the energy reset is refused with HRPS_ERR_CP_NOT_SUP; 2
    // is one such value.
    uint8_t other = 2;
    EXPECT_EQ(HRPS_ERR_CP_NOT_SUP,
              HrpsWriteCback(1, HRS_CP_HDL, ATT_PDU_WRITE_REQ, 0, 1, &other, nullptr));
}

// The same order as the battery profile. A failed confirmation of link 1 serves link 2 at once,
// and link 1 is sent again at the next tick.
TEST_F(HeartRate, AFailedConfirmationServesTheNextMarkedLink)
{
    for (dmConnId_t c : {1, 2})
    {
        HrpsMeasStart(c, kTimerEvt, kCccIdx);
        setCcc(c, kCccIdx, ATT_CLIENT_CFG_NOTIFY);
    }
    tick();
    ASSERT_EQ(std::vector<dmConnId_t>{1}, sentTo());
    attEvt_t failed = confirmation(1, HRS_HRM_HDL, kNoBuffer);
    HrpsProcMsg(&failed.hdr);
    ASSERT_EQ((std::vector<dmConnId_t>{1, 2}), sentTo());
    attEvt_t ok = confirmation(2, HRS_HRM_HDL, ATT_SUCCESS);
    HrpsProcMsg(&ok.hdr);
    tick();
    EXPECT_EQ((std::vector<dmConnId_t>{1, 2, 1}), sentTo());
}

// No timer may be started for ids without an entry, whether starting or stopping.
TEST_F(HeartRate, ConnectionIdsOutsideOneToEightAreIgnored)
{
    for (dmConnId_t c : {0, 9, 0xFF})
    {
        HrpsMeasStart(c, kTimerEvt, kCccIdx);
        HrpsMeasStop(c);
    }
    EXPECT_EQ(nullptr, lastTimer);
}

// ---- Running speed ----

TEST_F(ServerProfiles, RunningSpeedFieldsFollowTheirFlagsAndClearAfterASend)
{
    // The feature value is stored as two bytes, little-endian: 0x0007 reads back as {0x07, 0x00}.
    SvcRscsAddGroup();
    RscpsSetFeatures(0x0007);
    EXPECT_EQ((Bytes{0x07, 0x00}), value(RSCS_RSF_HDL));

    // The status is set to 1 and then back to 0 before the send, so only its final value reaches
    // the notification.
    RscpsSetParameter(RSCPS_SM_PARAM_SPEED, 0x0102);
    RscpsSetParameter(RSCPS_SM_PARAM_CADENCE, 3);
    RscpsSetParameter(RSCPS_SM_PARAM_TOTAL_DISTANCE, 0x04050607);
    RscpsSetParameter(RSCPS_SM_PARAM_STATUS, 1);
    RscpsSetParameter(RSCPS_SM_PARAM_STATUS, 0);
    // The first send carries flags 0x02, then speed 0x0102 and distance 0x04050607 little-endian,
    // with cadence 3 between them. The second send, after the fields were cleared, carries zero
    // flags, speed and cadence only.
    RscpsSendSpeedMeasurement(1);
    RscpsSendSpeedMeasurement(1);
    ASSERT_EQ(2u, notifications.size());
    EXPECT_EQ(RSCS_RSM_HDL, notifications[0].handle);
    EXPECT_EQ((Bytes{0x02, 0x02, 0x01, 0x03, 0x07, 0x06, 0x05, 0x04}), notifications[0].value);
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x00}), notifications[1].value);
}

// ---- HID ----

struct HidCalls
{
    // Each HID callback call as one string, in call order. Hid::SetUp clears it before each test.
    std::vector<std::string> calls;
} hidCalls;

// Records the report id and length handed to the output callback.
void hidOutput(dmConnId_t, uint8_t id, uint16_t len, uint8_t *)
{
    hidCalls.calls.push_back("output " + std::to_string(id) + " " + std::to_string(len));
}
// Records the report id and length handed to the feature callback.
void hidFeature(dmConnId_t, uint8_t id, uint16_t len, uint8_t *)
{
    hidCalls.calls.push_back("feature " + std::to_string(id) + " " + std::to_string(len));
}
// Records the type and value of each control point or protocol mode write.
void hidInfo(dmConnId_t, uint8_t type, uint8_t value)
{
    hidCalls.calls.push_back("info " + std::to_string(type) + " " + std::to_string(value));
}

class Hid : public ServerProfiles
{
  protected:
    // The group is added before HidInit, so the handles named in the map exist when the profile
    // starts.
    void SetUp() override
    {
        ServerProfiles::SetUp();
        hidCalls.calls.clear();
        SvcHidAddGroup();
        HidInit(&config);
    }

    // A Write Request on link 1 passed straight to HidAttsWriteCback, without going through the
    // attribute server.
    uint8_t hostWrites(uint16_t handle, Bytes v, uint16_t offset = 0)
    {
        return HidAttsWriteCback(1, handle, ATT_PDU_WRITE_REQ, offset,
                                 static_cast<uint16_t>(v.size()), v.data(), nullptr);
    }

    // The first entry of a type and id wins; the output report is missing.
    const hidReportIdMap_t map[4] = {
        {HID_REPORT_TYPE_INPUT, 2, HID_INPUT_REPORT_2_HDL},
        {HID_REPORT_TYPE_INPUT, 2, HID_INPUT_REPORT_3_HDL},
        {HID_REPORT_TYPE_FEATURE, 7, HID_FEATURE_REPORT_HDL},
        {HID_REPORT_TYPE_OUTPUT, 0xFF, HID_KEYBOARD_BOOT_OUT_HDL},
    };
    // Four map entries followed by the output, feature and info callbacks.
    const hidConfig_t config = {map, 4, hidOutput, hidFeature, hidInfo};
};

// Trace: 2 bytes to the feature handle reach feature id 7; 1 byte to the keyboard boot output
// reaches output id 0xFF (255). The output report handle has no map entry, so nothing is called
// and its value stays empty. Control point {1} gives "info 0 1" and protocol mode {0} gives "info
// 1 0". The write at offset 2 calls nothing and leaves {1, 2} in place. Every write still returns
// ATT_SUCCESS.
TEST_F(Hid, WritesReachTheCallbacksByTheMapAndOthersAreIgnored)
{
    EXPECT_EQ(ATT_SUCCESS, hostWrites(HID_FEATURE_REPORT_HDL, {1, 2}));
    EXPECT_EQ(ATT_SUCCESS, hostWrites(HID_KEYBOARD_BOOT_OUT_HDL, {3}));
    EXPECT_EQ(ATT_SUCCESS, hostWrites(HID_OUTPUT_REPORT_HDL, {4}));
    EXPECT_EQ(ATT_SUCCESS, hostWrites(HID_CONTROL_POINT_HDL, {1}));
    EXPECT_EQ(ATT_SUCCESS, hostWrites(HID_PROTOCOL_MODE_HDL, {0}));
    EXPECT_EQ(ATT_SUCCESS, hostWrites(HID_FEATURE_REPORT_HDL, {9}, 2));
    EXPECT_EQ((std::vector<std::string>{"feature 7 2", "output 255 1", "info 0 1", "info 1 0"}),
              hidCalls.calls);
    EXPECT_EQ((Bytes{1, 2}), value(HID_FEATURE_REPORT_HDL));
    EXPECT_EQ(Bytes{3}, value(HID_KEYBOARD_BOOT_OUT_HDL));
    EXPECT_TRUE(value(HID_OUTPUT_REPORT_HDL).empty());
    EXPECT_EQ(HID_PROTOCOL_MODE_BOOT, HidGetProtocolMode());
}

// The proximity group starts where HID does: taking it away leaves HID.
TEST_F(Hid, RemovingAnotherServiceAtTheSameStartLeavesTheGroup)
{
    // The value left at HID's start handle is the HID primary service's UUID, 0x1812,
    // little-endian. Only removing HID itself clears it.
    SvcPxRemoveGroup();
    EXPECT_EQ((Bytes{0x12, 0x18}), value(HID_START_HDL));
    SvcHidRemoveGroup();
    EXPECT_TRUE(value(HID_START_HDL).empty());
}

// Report id 2 has two input entries; the first one, HID_INPUT_REPORT_2_HDL, is used. A report one
// byte over HID_REPORT_MAX_LEN and the unmapped id 5 both send nothing, so exactly one
// notification results, and its value is also stored in the attribute.
TEST_F(Hid, AnInputReportGoesOutOnTheFirstMappedHandle)
{
    EXPECT_EQ(HID_PROTOCOL_MODE_REPORT, HidGetProtocolMode());
    Bytes report = {0, 0, 0x52, 0, 0, 0, 0, 0};
    HidSendInputReport(1, 2, static_cast<uint16_t>(report.size()), report.data());
    Bytes tooLong(HID_REPORT_MAX_LEN + 1, 1);
    HidSendInputReport(1, 2, static_cast<uint16_t>(tooLong.size()), tooLong.data());
    HidSendInputReport(1, 5, static_cast<uint16_t>(report.size()), report.data());
    ASSERT_EQ(1u, notifications.size());
    EXPECT_EQ(HID_INPUT_REPORT_2_HDL, notifications[0].handle);
    EXPECT_EQ(report, notifications[0].value);
    EXPECT_EQ(report, value(HID_INPUT_REPORT_2_HDL));
}

// ---- URI configuration ----

std::vector<std::string> uriCalls;

// Each setting reported, with the value the service now holds for it.
void uriWrite(const uriCfgSetting_t *pSetting)
{
    uint16_t len = 0;
    uint8_t *pValue = nullptr;
    ASSERT_EQ(ATT_SUCCESS, AttsGetAttr(pSetting->handle, &len, &pValue));
    uriCalls.push_back("write " + std::to_string(pSetting->handle) + " " + std::to_string(len) +
                       " " + std::to_string(pValue[0]));
}

// A copy of each typed setting the service reports, in report order. It is cleared by the tests
// that register uriSetting.
std::vector<uriCfgSetting_t> uriSettings;
void uriSetting(const uriCfgSetting_t *pSetting)
{
    uriSettings.push_back(*pSetting);
}

// Records each lock state handed to the application.
void uriLock(uint8_t state, uint8_t *)
{
    uriCalls.push_back("lock " + std::to_string(state));
}

class UriCfg : public ServerProfiles
{
  protected:
    // Starts the service with a three-byte URI, four power levels, low power mode and a period of
    // 1000. It registers uriWrite by default; some tests swap in uriSetting.
    void SetUp() override
    {
        ServerProfiles::SetUp();
        uriCalls.clear();
        uint8_t uri[] = {0x00, 'a', 0x07};
        int8_t levels[4] = {-80, -60, -40, -20};
        UriCfgStart(uri, sizeof(uri), 0x10, levels, URICFG_ATT_TXPWRMODE_LOW, 1000);
        UriCfgAttWriteCbackRegister(uriWrite);
    }

    uint8_t peerWrites(uint16_t handle, Bytes v, uint16_t offset = 0)
    {
        attsGroup_t *g = groupOf(handle);
        EXPECT_NE(nullptr, g);
        return g->writeCback(1, handle, ATT_PDU_WRITE_REQ, offset, static_cast<uint16_t>(v.size()),
                             v.data(), nullptr);
    }
};

// Without UriCfgMakeLockable, lock and unlock change nothing.
TEST_F(UriCfg, LockAndUnlockOfAServiceNotLockableAreAcceptedWithoutEffect)
{
    // The 16-byte lock and unlock writes both succeed, yet the lock state stays 0. Neither write
    // is reported or traced: only the flags write appears, as "write 142 1 32", where 32 is the
    // 0x20 written.
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_LOCK_HDL, Bytes(16, 0x11)));
    EXPECT_EQ(Bytes{0}, value(URICFG_LOCK_STATE_HDL));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_UNLOCK_HDL, Bytes(16, 0x22)));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_URI_FLAGS_HDL, {0x20}));
    EXPECT_EQ((std::vector<std::string>{"write 142 1 32"}), uriCalls);
    EXPECT_TRUE(traces.empty());
}

// A reset installs the service's reset lock value: 16 zero bytes unless
// set; the code set before is gone.
TEST_F(UriCfg, AResetReplacesTheCodeWithTheResetLockValue)
{
    // With no reset lock value set, a reset byte of 1 installs 16 zero bytes in place of the 0x33
    // code.
    uint8_t code[16];
    std::fill(code, code + 16, 0x33);
    UriCfgMakeLockable(URICFG_UNLOCKED, code, uriLock);
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_RESET_HDL, {1}));
    EXPECT_EQ(Bytes(16, 0), value(URICFG_LOCK_HDL));

    uint8_t resetCode[16];
    std::fill(resetCode, resetCode + 16, 0x44);
    // After the reset value is set to 0x44, a reset byte of 0 leaves the lock value at zeros,
    // while 2 installs the 0x44 bytes.
    UriCfgSetResetLockValue(resetCode);
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_RESET_HDL, {0}));
    EXPECT_EQ(Bytes(16, 0), value(URICFG_LOCK_HDL));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_RESET_HDL, {2}));
    EXPECT_EQ(Bytes(16, 0x44), value(URICFG_LOCK_HDL));

    // Locked with the old code: refused; with the reset code: open.
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_LOCK_HDL, Bytes(16, 0x55)));
    // The lock write set the code to 0x55. Unlocking with 0x33 is refused with ATT_ERR_AUTHOR and
    // traced as a mismatch; 0x55 opens it.
    EXPECT_EQ(ATT_ERR_AUTHOR, peerWrites(URICFG_UNLOCK_HDL, Bytes(16, 0x33)));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_UNLOCK_HDL, Bytes(16, 0x55)));
    EXPECT_EQ((std::vector<std::string>{"URI profile locking", "URI profile lock mismatch",
                                        "URI profile unlocking"}),
              traces);
}

// What the callback reads is checked again: lengths, offsets, handles.
TEST_F(UriCfg, WritesTheServiceCannotTakeAreRefused)
{
    // A lock value needs exactly 16 bytes; URI data takes no offset 2 and no 19 bytes. Power mode
    // 4 is refused, and the lock state takes no writes. A period of 19 is raised to 20; 1 also
    // leaves 20; 0x15 (21) is kept. Only the three period writes succeed, so three reports are
    // logged.
    uint8_t code[16] = {};
    UriCfgMakeLockable(URICFG_UNLOCKED, code, uriLock);
    EXPECT_EQ(ATT_ERR_LENGTH, peerWrites(URICFG_LOCK_HDL, Bytes(15, 0)));
    EXPECT_EQ(ATT_ERR_OFFSET, peerWrites(URICFG_URI_DATA_HDL, {1}, 2));
    EXPECT_EQ(ATT_ERR_LENGTH, peerWrites(URICFG_URI_DATA_HDL, Bytes(19, 1)));
    EXPECT_EQ(ATT_ERR_WRITE, peerWrites(URICFG_TX_PWR_MODE_HDL, {4}));
    EXPECT_EQ(ATT_ERR_NOT_SUP, peerWrites(URICFG_LOCK_STATE_HDL, {1}));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_BEACON_PERIOD_HDL, {19, 0}));
    EXPECT_EQ((Bytes{20, 0}), value(URICFG_BEACON_PERIOD_HDL));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_BEACON_PERIOD_HDL, {1, 0}));
    EXPECT_EQ((Bytes{20, 0}), value(URICFG_BEACON_PERIOD_HDL));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_BEACON_PERIOD_HDL, {0x15, 0}));
    EXPECT_EQ((Bytes{0x15, 0}), value(URICFG_BEACON_PERIOD_HDL));
    EXPECT_TRUE(uriCalls.size() == 3);
}

// The application hears each setting typed and checked: the URI with its
// length, the levels as signed values, the period as stored with its
// advertising interval; a value of the wrong length reaches it not at all.
TEST_F(UriCfg, EachSettingReachesTheApplicationTypedAndChecked)
{
    // The URI's length counts the bytes before the first 0xFF (2 here), and the data is padded
    // with 0xFF to URICFG_URI_DATA_MAX_LEN. Levels are read as signed: 0xEC is -20 and 0xF6 is
    // -10. The two wrong-length writes report nothing, so flags stay 0x21.
    uriSettings.clear();
    UriCfgAttWriteCbackRegister(uriSetting);
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_URI_DATA_HDL, {0x02, 'x', 0xFF, 'y'}));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_URI_FLAGS_HDL, {0x21}));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_TX_PWR_LEVELS_HDL, {0xEC, 0xF6, 0x00, 0x04}));
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_TX_PWR_MODE_HDL, {URICFG_ATT_TXPWRMODE_HIGH}));
    EXPECT_EQ(ATT_ERR_LENGTH, peerWrites(URICFG_URI_FLAGS_HDL, {}));
    EXPECT_EQ(ATT_ERR_LENGTH, peerWrites(URICFG_TX_PWR_LEVELS_HDL, {1, 2, 3}));
    EXPECT_EQ((Bytes{0x21}), value(URICFG_URI_FLAGS_HDL));
    const struct
    {
        Bytes written;
        uint16_t ms;
        uint16_t advInterval; // 0.625 ms units
    } periods[] = {
        {{5, 0}, 20, 32},             // raised to the least
        {{0xE8, 0x03}, 1000, 1600},   //
        {{0x20, 0x4E}, 20000, 16384}, // kept, advertised at the most
        {{0, 0}, 0, 0},               // stops the beacon
    };
    // Interval = ms / 0.625: 20 ms gives 32 and 1000 ms gives 1600. For 20000 ms the interval
    // stops at 16384 rather than 32000. A period of 0 gives 0 for both.
    for (const auto &p : periods)
    {
        EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_BEACON_PERIOD_HDL, p.written));
    }

    // Four settings (URI, flags, levels, mode) and then the four periods, one per write.
    ASSERT_EQ(4u + 4u, uriSettings.size());
    const uriCfgSetting_t &uri = uriSettings[0];
    EXPECT_EQ(URICFG_URI_DATA_HDL, uri.handle);
    EXPECT_EQ(2, uri.value.uri.len); // the bytes before the first 0xFF
    const Bytes uriData(uri.value.uri.data, uri.value.uri.data + URICFG_URI_DATA_MAX_LEN);
    Bytes expected = {0x02, 'x', 0xFF, 'y'};
    expected.resize(URICFG_URI_DATA_MAX_LEN, 0xFF);
    EXPECT_EQ(expected, uriData);
    EXPECT_EQ(URICFG_URI_FLAGS_HDL, uriSettings[1].handle);
    EXPECT_EQ(0x21, uriSettings[1].value.uriFlags);
    EXPECT_EQ(URICFG_TX_PWR_LEVELS_HDL, uriSettings[2].handle);
    EXPECT_EQ(-20, uriSettings[2].value.txPwrLevels[0]);
    EXPECT_EQ(-10, uriSettings[2].value.txPwrLevels[1]);
    EXPECT_EQ(4, uriSettings[2].value.txPwrLevels[3]);
    EXPECT_EQ(URICFG_TX_PWR_MODE_HDL, uriSettings[3].handle);
    EXPECT_EQ(URICFG_ATT_TXPWRMODE_HIGH, uriSettings[3].value.txPwrMode);
    for (size_t i = 0; i < 4; i++)
    {
        SCOPED_TRACE(periods[i].ms);
        const uriCfgSetting_t &s = uriSettings[4 + i];
        EXPECT_EQ(URICFG_BEACON_PERIOD_HDL, s.handle);
        EXPECT_EQ(periods[i].ms, s.value.beaconPeriod.ms);
        EXPECT_EQ(periods[i].advInterval, s.value.beaconPeriod.advInterval);
    }
}

// A reset reports every setting it restores, typed, the lock code too.
TEST_F(UriCfg, AResetReportsEachRestoredSettingTyped)
{
    uint8_t code[16] = {};
    UriCfgMakeLockable(URICFG_UNLOCKED, code, uriLock);
    uint8_t resetCode[16];
    std::fill(resetCode, resetCode + 16, 0x44);
    UriCfgSetResetLockValue(resetCode);
    uint8_t resetUri[URICFG_URI_DATA_MAX_LEN];
    std::fill(resetUri, resetUri + sizeof(resetUri), 0xFF);
    resetUri[0] = 0x03;
    resetUri[1] = 'z';
    UriCfgSetUriDataResetValue(resetUri);
    uriSettings.clear();
    UriCfgAttWriteCbackRegister(uriSetting);
    EXPECT_EQ(ATT_SUCCESS, peerWrites(URICFG_RESET_HDL, {1}));

    // A reset reports five settings: URI data, flags, power mode, period and lock code, in that
    // order. No power-level report is among them.
    ASSERT_EQ(5u, uriSettings.size());
    EXPECT_EQ(URICFG_URI_DATA_HDL, uriSettings[0].handle);
    // The reset URI has 0x03, 'z', then 0xFF, so its length is 2.
    EXPECT_EQ(2, uriSettings[0].value.uri.len);
    EXPECT_EQ(0, std::memcmp(resetUri, uriSettings[0].value.uri.data, sizeof(resetUri)));
    EXPECT_EQ(URICFG_URI_FLAGS_HDL, uriSettings[1].handle);
    EXPECT_EQ(URICFG_RESET_URI_FLAGS, uriSettings[1].value.uriFlags);
    EXPECT_EQ(URICFG_TX_PWR_MODE_HDL, uriSettings[2].handle);
    EXPECT_EQ(URICFG_RESET_TX_PWR_MODE, uriSettings[2].value.txPwrMode);
    EXPECT_EQ(URICFG_BEACON_PERIOD_HDL, uriSettings[3].handle);
    EXPECT_EQ(URICFG_RESET_BEACON_PERIOD, uriSettings[3].value.beaconPeriod.ms);
    EXPECT_EQ(1600, uriSettings[3].value.beaconPeriod.advInterval);
    EXPECT_EQ(URICFG_LOCK_HDL, uriSettings[4].handle);
    EXPECT_EQ(0, std::memcmp(resetCode, uriSettings[4].value.lock, sizeof(resetCode)));
}

} // namespace

// The standard GATT services and the server profiles against the phone
// peer: the peripheral test image serves database A (GAP/GATT, Device
// Information, Heart Rate, RSC, Battery, the proximity services, URI
// configuration, proprietary data) or B (GAP/GATT, Device Information, HID,
// Battery after HID) and drives the profiles as an application does.
//
// The phone discovers each database and the tests compare what it found
// with the tables of gatt_server_tables.cpp, read the values, and watch the
// notifications on the air. The image's lines (UI texts, the profiles' and
// the databases' traces) are read from its console.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_peripheral_fixture.hpp"
#include "app_peripheral_server.h"
#include "gatt_server_tables.hpp"
#include "scheduler_time.hpp"
#include "test_bytes.hpp"

namespace
{

using namespace app_peripheral_test;

// ATT errors the tests expect.
constexpr uint8_t kErrReadNotPermitted = 0x02;
constexpr uint8_t kErrWriteNotPermitted = 0x03;
constexpr uint8_t kErrAuthorization = 0x08;
constexpr uint8_t kErrLength = 0x0D;
constexpr uint8_t kErrEncryption = 0x0F;
constexpr uint8_t kErrHrCpNotSupported = 0x80;
// A confirmation status the stack gives when it could not send.
constexpr uint8_t kStatusNoBuffer = 0x70;

// Handles of database A.
constexpr uint16_t kScHdl = 0x0012;
constexpr uint16_t kHrmHdl = 0x0022;
constexpr uint16_t kBodySensorHdl = 0x0025;
constexpr uint16_t kHrCpHdl = 0x0027;
constexpr uint16_t kLlsAlertHdl = 0x0052;
constexpr uint16_t kIasAlertHdl = 0x0055;
constexpr uint16_t kTxPowerHdl = 0x0058;
constexpr uint16_t kBattLevelHdlA = 0x0062;
constexpr uint16_t kLockStateHdl = 0x0082;
constexpr uint16_t kLockHdl = 0x0085;
constexpr uint16_t kUnlockHdl = 0x0088;
constexpr uint16_t kUriDataHdl = 0x008B;
constexpr uint16_t kUriFlagsHdl = 0x008E;
constexpr uint16_t kTxLevelsHdl = 0x0091;
constexpr uint16_t kTxModeHdl = 0x0094;
constexpr uint16_t kPeriodHdl = 0x0097;
constexpr uint16_t kResetHdl = 0x009A;
constexpr uint16_t kWpDataHdl = 0x0202;
constexpr uint16_t kRscFeatureHdl = 0x04A2;
constexpr uint16_t kRscMeasHdl = 0x04A4;
constexpr uint16_t kRscLocationHdl = 0x04A7;

// Handles of database B.
constexpr uint16_t kHidInfoHdl = 0x0052;
constexpr uint16_t kReportMapHdl = 0x0054;
constexpr uint16_t kExtRefHdl = 0x0055;
constexpr uint16_t kHidCpHdl = 0x0057;
constexpr uint16_t kBootKbInHdl = 0x0059;
constexpr uint16_t kBootKbOutHdl = 0x005C;
constexpr uint16_t kRemoteHdl = 0x0061;
constexpr uint16_t kKeyboardHdl = 0x0065;
constexpr uint16_t kOutputHdl = 0x006D;
constexpr uint16_t kFeatureHdl = 0x0070;
constexpr uint16_t kProtocolModeHdl = 0x0073;
constexpr uint16_t kBattLevelHdlB = 0x0076;

// The URI the image starts with: "http://www.zeridur.com".
const Bytes kUri = {0x00, 'z', 'e', 'r', 'i', 'd', 'u', 'r', 0x07};

Bytes text(const std::string &s)
{
    return Bytes(s.begin(), s.end());
}

// The peripheral image's fixture, started with a database and the phone
// connected and done with discovery.
class GattServer : public AppPeripheral
{
  protected:
    void start(uint8_t db)
    {
        app_peripheral_config_t c = defaults();
        c.serverDb = db;
        AppPeripheral::start(c);
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        connect(phone);
        const RequestPtr d = phone->discoverAll();
        ASSERT_TRUE(phone->wait(d));
        ASSERT_TRUE(d->ok);
    }

    void pair()
    {
        ASSERT_TRUE(phone->wait(phone->pair(), 40 * kSec));
        ASSERT_TRUE(phone->pairing().has_value());
        ASSERT_TRUE(phone->pairing()->ok());
    }

    // A read's value; empty (and a failure) when refused.
    Bytes read(uint16_t handle)
    {
        const RequestPtr r = phone->read(handle);
        EXPECT_TRUE(phone->wait(r));
        EXPECT_TRUE(r->ok) << "read of 0x" << std::hex << handle << " refused with 0x"
                           << int(r->attError);
        return r->value;
    }

    // The ATT error a request ended with (0: it succeeded).
    uint8_t result(const RequestPtr &r)
    {
        EXPECT_TRUE(phone->wait(r));
        return r->ok ? 0 : r->attError;
    }
    uint8_t readError(uint16_t handle) { return result(phone->read(handle)); }
    uint8_t write(uint16_t handle, const Bytes &value)
    {
        return result(phone->write(handle, value));
    }
    uint8_t subscribe(uint16_t valueHandle, bool notify = true)
    {
        return result(phone->subscribe(valueHandle, notify));
    }

    // Values notified on a handle.
    std::vector<Bytes> values(uint16_t handle)
    {
        std::vector<Bytes> out;
        for (const ReceivedValue &v : phone->receivedOn(handle))
        {
            out.push_back(v.value);
        }
        return out;
    }

    bool notified(uint16_t handle, size_t n, sim::Time timeout)
    {
        return phone->runUntil([&] { return phone->receivedOn(handle).size() >= n; }, timeout,
                               "notifications on handle " + std::to_string(handle));
    }

    void expectDatabase(const std::vector<gattserver::Service> &expected)
    {
        const auto &found = phone->services();
        ASSERT_EQ(expected.size(), found.size());
        for (size_t s = 0; s < expected.size(); s++)
        {
            const auto &e = expected[s];
            const auto &f = found[s];
            SCOPED_TRACE("service " + e.uuid.toString());
            EXPECT_EQ(e.start, f.startHandle);
            EXPECT_EQ(e.end, f.endHandle);
            EXPECT_TRUE(f.primary);
            EXPECT_EQ(e.uuid, f.uuid) << f.uuid.toString();
            ASSERT_EQ(e.characteristics.size(), f.characteristics.size());
            for (size_t c = 0; c < e.characteristics.size(); c++)
            {
                const auto &ec = e.characteristics[c];
                const auto &fc = f.characteristics[c];
                SCOPED_TRACE("characteristic at " + std::to_string(ec.declaration));
                EXPECT_EQ(ec.declaration, fc.declarationHandle);
                EXPECT_EQ(ec.declaration + 1, fc.valueHandle);
                EXPECT_EQ(ec.properties, fc.properties);
                EXPECT_EQ(ec.uuid, fc.uuid) << fc.uuid.toString();
                ASSERT_EQ(ec.descriptors.size(), fc.descriptors.size());
                for (size_t d = 0; d < ec.descriptors.size(); d++)
                {
                    EXPECT_EQ(ec.descriptors[d].handle, fc.descriptors[d].handle);
                    EXPECT_EQ(ec.descriptors[d].uuid, fc.descriptors[d].uuid);
                }
            }
        }
    }
};

// ---- Database A: discovery and values ----

TEST_F(GattServer, DatabaseAIsDiscoveredAsItsTablesSay)
{
    start(APP_PERIPHERAL_DB_A);
    expectDatabase(gattserver::databaseA());

    // Device Information.
    EXPECT_EQ(text("RIR Ode."), read(0x0032));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x5F, 0x00, 0x00}), read(0x0034));
    EXPECT_EQ(text("Dozara model num"), read(0x0036));
    EXPECT_EQ(text("Dozara serial num"), read(0x0038));
    EXPECT_EQ(text("Dozara fw rev"), read(0x003A));
    EXPECT_EQ(text("Dozara hw rev"), read(0x003C));
    EXPECT_EQ(text("Dozara sw rev"), read(0x003E));
    EXPECT_EQ(Bytes(6, 0), read(0x0040));

    EXPECT_EQ(Bytes{2}, read(kBodySensorHdl));
    EXPECT_EQ(Bytes{0}, read(kTxPowerHdl));
    EXPECT_EQ(Bytes{100}, read(kBattLevelHdlA));
    EXPECT_EQ(Bytes{0}, read(kLlsAlertHdl));

    // Service Changed is not readable; its CCC takes indications.
    EXPECT_EQ(kErrReadNotPermitted, readError(kScHdl));
    EXPECT_EQ(0, result(phone->subscribe(kScHdl, false, true)));

    // The URI configuration's values and descriptions.
    EXPECT_EQ(Bytes{0}, read(kLockStateHdl));
    EXPECT_EQ(kUri, read(kUriDataHdl));
    EXPECT_EQ(Bytes{0x10}, read(kUriFlagsHdl));
    EXPECT_EQ((Bytes{0xB0, 0xC4, 0xD8, 0xEC}), read(kTxLevelsHdl));
    EXPECT_EQ(Bytes{1}, read(kTxModeHdl));
    EXPECT_EQ((Bytes{0xE8, 0x03}), read(kPeriodHdl));
    const char *descriptions[] = {"Lock State",    "Lock",          "Unlock",
                                  "URI Data",      "URI Flags",     "Advertised Tx Power Levels",
                                  "Tx Power Mode", "Beacon Period", "Reset"};
    for (uint16_t i = 0; i < 9; i++)
    {
        const RequestPtr r = phone->readLong(static_cast<uint16_t>(0x0083 + 3 * i));
        ASSERT_TRUE(phone->wait(r));
        EXPECT_EQ(text(descriptions[i]), r->value);
    }
    EXPECT_EQ(kErrReadNotPermitted, readError(kLockHdl));

    // RSC feature and sensor location need an encrypted link.
    EXPECT_EQ(kErrEncryption, readError(kRscFeatureHdl));
    EXPECT_EQ(kErrEncryption, readError(kRscLocationHdl));
    pair();
    EXPECT_EQ((Bytes{0x07, 0x00}), read(kRscFeatureHdl));
    EXPECT_EQ(Bytes{0}, read(kRscLocationHdl));
}

TEST_F(GattServer, TheProximityAndProprietaryDataServicesTakeWrites)
{
    start(APP_PERIPHERAL_DB_A);
    EXPECT_EQ(0, write(kLlsAlertHdl, {1}));
    EXPECT_EQ(Bytes{1}, read(kLlsAlertHdl));
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kIasAlertHdl, {2})));
    EXPECT_TRUE(imageSays("IAS alert 2"));
    EXPECT_EQ(kErrWriteNotPermitted, write(kTxPowerHdl, {1}));

    // The data comes back as a notification, only once enabled.
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kWpDataHdl, text("quiet"))));
    ASSERT_TRUE(imageSays("WP write len 5"));
    phone->runFor(500 * kMs);
    EXPECT_TRUE(values(kWpDataHdl).empty());
    ASSERT_EQ(0, subscribe(kWpDataHdl));
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kWpDataHdl, text("hello"))));
    ASSERT_TRUE(notified(kWpDataHdl, 1, 2 * kSec));
    EXPECT_EQ(std::vector<Bytes>{text("hello")}, values(kWpDataHdl));
}

// ---- Heart rate ----

TEST_F(GattServer, HeartRateIsNotifiedOnlyWhileEnabledWithTheFlagsFields)
{
    start(APP_PERIPHERAL_DB_A);
    phone->runFor(3 * kSec);
    EXPECT_TRUE(values(kHrmHdl).empty());

    // Flags 0x10: the rate (78) and two RR intervals of 61440 / 78 = 787.
    ASSERT_EQ(0, subscribe(kHrmHdl));
    ASSERT_TRUE(notified(kHrmHdl, 2, 5 * kSec));
    for (const Bytes &v : values(kHrmHdl))
    {
        EXPECT_EQ((Bytes{0x10, 0x4E, 0x13, 0x03, 0x13, 0x03}), v);
    }

    // Flags 0x19: a 2-byte rate, the energy expended (one more each
    // second), the RR intervals.
    press(kButton1Pad);
    ASSERT_TRUE(imageSays("HRS flags 0x19"));
    const size_t before = values(kHrmHdl).size();
    ASSERT_TRUE(notified(kHrmHdl, before + 3, 5 * kSec));
    const std::vector<Bytes> all = values(kHrmHdl);
    const std::vector<Bytes> full(all.begin() + before + 1, all.end());
    for (size_t i = 0; i < full.size(); i++)
    {
        ASSERT_EQ(9u, full[i].size());
        EXPECT_EQ((Bytes{0x19, 0x4E, 0x00}), Bytes(full[i].begin(), full[i].begin() + 3));
        EXPECT_EQ((Bytes{0x13, 0x03, 0x13, 0x03}), Bytes(full[i].begin() + 5, full[i].end()));
        if (i > 0)
        {
            EXPECT_EQ(testsupport::get16(full[i - 1], 3) + 1, testsupport::get16(full[i], 3));
        }
    }
    EXPECT_GT(testsupport::get16(full[0], 3), 0);

    // Control point: 1 resets the energy expended, anything else is refused.
    EXPECT_EQ(0, write(kHrCpHdl, {0x01}));
    const size_t atReset = values(kHrmHdl).size();
    ASSERT_TRUE(notified(kHrmHdl, atReset + 2, 5 * kSec));
    const std::vector<Bytes> after = values(kHrmHdl);
    EXPECT_EQ((Bytes{0x00, 0x00}), Bytes(after[atReset].begin() + 3, after[atReset].begin() + 5));
    EXPECT_EQ((Bytes{0x01, 0x00}),
              Bytes(after[atReset + 1].begin() + 3, after[atReset + 1].begin() + 5));
    EXPECT_EQ(kErrHrCpNotSupported, write(kHrCpHdl, {0x02}));

    // Disabled again: nothing more.
    ASSERT_EQ(0, subscribe(kHrmHdl, false));
    phone->runFor(1500 * kMs);
    const size_t stopped = values(kHrmHdl).size();
    phone->runFor(3 * kSec);
    EXPECT_EQ(stopped, values(kHrmHdl).size());
}

// A confirmation that reports a failure still ends the notification in
// flight: the next period is notified as before.
TEST_F(GattServer, AFailedHeartRateConfirmationDoesNotStopTheMeasurements)
{
    start(APP_PERIPHERAL_DB_A);
    ASSERT_EQ(0, subscribe(kHrmHdl));
    ASSERT_TRUE(notified(kHrmHdl, 1, 3 * kSec));
    app_peripheral_server_fail_next_cnf(kHrmHdl, kStatusNoBuffer);
    const size_t before = values(kHrmHdl).size();
    phone->runFor(4500 * kMs);
    EXPECT_GE(values(kHrmHdl).size(), before + 4);
}

// ---- Running speed and cadence ----

TEST_F(GattServer, RunningSpeedNeedsEncryptionAndStartsFromZeroAfterEachSend)
{
    start(APP_PERIPHERAL_DB_A);
    EXPECT_EQ(kErrEncryption, subscribe(kRscMeasHdl));
    pair();
    ASSERT_EQ(0, subscribe(kRscMeasHdl));
    // At once a measurement with every field (running, stride length 3,
    // total distance 4), a second later one with nothing set: zeros.
    ASSERT_TRUE(notified(kRscMeasHdl, 3, 3 * kSec));
    const std::vector<Bytes> v = values(kRscMeasHdl);
    const Bytes full = {0x07, 0x01, 0x00, 0x02, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00};
    EXPECT_EQ(full, v[0]);
    EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x00}), v[1]);
    EXPECT_EQ(full, v[2]);
    const auto &times = phone->receivedOn(kRscMeasHdl);
    EXPECT_NEAR(double(times[1].time - times[0].time), double(kSec), double(50 * kMs));
}

// ---- Battery ----

// Count 3, period 30 s: the level is measured every 90 s and sent only
// when it differs from the last one sent.
TEST_F(GattServer, BatteryLevelAtMostEveryNinetySecondsAndOnlyWhenChanged)
{
    start(APP_PERIPHERAL_DB_A);
    const RequestPtr s = phone->subscribe(kBattLevelHdlA, true);
    ASSERT_TRUE(phone->wait(s));
    ASSERT_TRUE(s->ok);
    const sim::Time t0 = s->doneAt;
    phone->runFor(85 * kSec);
    EXPECT_TRUE(values(kBattLevelHdlA).empty());
    ASSERT_TRUE(notified(kBattLevelHdlA, 1, 10 * kSec));
    EXPECT_EQ(Bytes{100}, values(kBattLevelHdlA)[0]);
    EXPECT_NEAR(double(phone->receivedOn(kBattLevelHdlA)[0].time - t0),
                double(testsupport::schedulerTime(90 * kSec)), double(kSec));

    // Unchanged at the next measurement: nothing.
    phone->runFor(95 * kSec);
    EXPECT_EQ(1u, values(kBattLevelHdlA).size());

    // Button 2 lowers it: the measurement after that sends it.
    press(kButton2Pad);
    ASSERT_TRUE(notified(kBattLevelHdlA, 2, 95 * kSec));
    EXPECT_EQ(Bytes{99}, values(kBattLevelHdlA)[1]);
    EXPECT_NEAR(double(phone->receivedOn(kBattLevelHdlA)[1].time - t0),
                double(testsupport::schedulerTime(270 * kSec)), double(kSec));
}

// ---- URI configuration ----

TEST_F(GattServer, UriConfigurationLocksWithAnEncryptedCodeAndResets)
{
    start(APP_PERIPHERAL_DB_A);
    const Bytes code(16, 0xA5);
    // The code never goes over an unencrypted link.
    EXPECT_EQ(kErrEncryption, write(kLockHdl, code));
    EXPECT_EQ(kErrEncryption, write(kUnlockHdl, code));
    pair();
    // Fixed lengths are the server's to check, before the profile sees them.
    EXPECT_EQ(kErrLength, write(kLockHdl, Bytes(17, 0xA5)));
    EXPECT_EQ(kErrLength, write(kLockHdl, Bytes(15, 0xA5)));
    EXPECT_EQ(kErrLength, write(kTxModeHdl, {1, 1}));

    EXPECT_EQ(0x03, write(kTxModeHdl, {4}));
    EXPECT_EQ(0, write(kTxModeHdl, {2}));
    EXPECT_EQ(Bytes{2}, read(kTxModeHdl));
    EXPECT_TRUE(imageSays("URI write 0x0094 len 1 value 02"));
    EXPECT_EQ(0, write(kPeriodHdl, {5, 0}));
    EXPECT_EQ((Bytes{20, 0}), read(kPeriodHdl));
    EXPECT_TRUE(imageSays("URI write 0x0097 len 2 value 1400"));
    EXPECT_EQ(0, write(kPeriodHdl, {0, 0}));
    EXPECT_EQ((Bytes{0, 0}), read(kPeriodHdl));

    // Locked: no setting changes, a second lock is refused.
    EXPECT_EQ(0, write(kLockHdl, code));
    EXPECT_TRUE(imageSays("URI profile locking"));
    EXPECT_TRUE(imageSays("URI lock state 1"));
    EXPECT_EQ(Bytes{1}, read(kLockStateHdl));
    EXPECT_EQ(kErrAuthorization, write(kLockHdl, code));
    EXPECT_TRUE(imageSays("URI profile already locked"));
    const size_t writesBefore = count("URI write");
    EXPECT_EQ(kErrAuthorization, write(kUriDataHdl, {0x01, 'a', 'b'}));
    EXPECT_EQ(kErrAuthorization, write(kUriFlagsHdl, {0x20}));
    EXPECT_EQ(kErrAuthorization, write(kTxLevelsHdl, {1, 2, 3, 4}));
    EXPECT_EQ(kErrAuthorization, write(kTxModeHdl, {0}));
    EXPECT_EQ(kErrAuthorization, write(kPeriodHdl, {0x10, 0x27}));
    EXPECT_EQ(kErrAuthorization, write(kResetHdl, {1}));
    EXPECT_EQ(kUri, read(kUriDataHdl));
    EXPECT_EQ(Bytes{0x10}, read(kUriFlagsHdl));
    EXPECT_EQ(Bytes{2}, read(kTxModeHdl));
    EXPECT_EQ(writesBefore, count("URI write"));

    // A wrong code keeps the lock; the right one opens it.
    EXPECT_EQ(kErrAuthorization, write(kUnlockHdl, Bytes(16, 0x5A)));
    EXPECT_TRUE(imageSays("URI profile lock mismatch"));
    EXPECT_EQ(Bytes{1}, read(kLockStateHdl));
    EXPECT_EQ(0, write(kUnlockHdl, code));
    EXPECT_TRUE(imageSays("URI profile unlocking"));
    EXPECT_TRUE(imageSays("URI lock state 0"));
    EXPECT_EQ(Bytes{0}, read(kLockStateHdl));
    EXPECT_EQ(0, write(kUnlockHdl, code));
    EXPECT_TRUE(imageSays("URI profile already unlocked"));

    EXPECT_EQ(0, write(kUriDataHdl, {0x02, 'x', 'y', 'z'}));
    EXPECT_EQ((Bytes{0x02, 'x', 'y', 'z'}), read(kUriDataHdl));
    EXPECT_EQ(0, write(kUriFlagsHdl, {0x20}));

    // Reset: every setting and the code back to the service's values, each
    // reported to the application.
    EXPECT_EQ(0, write(kResetHdl, {1}));
    Bytes resetUri = kUri;
    resetUri.resize(18, 0xFF);
    EXPECT_EQ(resetUri, read(kUriDataHdl));
    EXPECT_EQ(Bytes{0x10}, read(kUriFlagsHdl));
    EXPECT_EQ(Bytes{1}, read(kTxModeHdl));
    EXPECT_EQ((Bytes{0xE8, 0x03}), read(kPeriodHdl));
    EXPECT_EQ(Bytes{0}, read(kLockStateHdl));
    EXPECT_TRUE(imageSays("URI write 0x008b len 18 value 007a65726964757207ffffffffffffffffff"));
    EXPECT_TRUE(imageSays("URI write 0x008e len 1 value 10"));
    EXPECT_TRUE(imageSays("URI write 0x0094 len 1 value 01"));
    EXPECT_TRUE(imageSays("URI write 0x0097 len 2 value e803"));
    // The code (16 zero bytes, checked by the profile's own tests) is
    // reported but not shown.
    EXPECT_TRUE(imageSays("URI write 0x0085 len 16\n"));
}

// ---- Database B ----

TEST_F(GattServer, DatabaseBServesHidAndTheBatteryAfterIt)
{
    start(APP_PERIPHERAL_DB_B);
    expectDatabase(gattserver::databaseB());

    // The battery, placed after HID, reads without encryption.
    EXPECT_EQ(Bytes{100}, read(kBattLevelHdlB));
    // HID values need an encrypted link.
    EXPECT_EQ(kErrEncryption, readError(kHidInfoHdl));
    EXPECT_EQ(kErrEncryption, readError(kKeyboardHdl));
    EXPECT_EQ(kErrEncryption, readError(0x0063));
    pair();
    EXPECT_EQ((Bytes{0x11, 0x01, 0x00, 0x00}), read(kHidInfoHdl));
    const RequestPtr map = phone->readLong(kReportMapHdl);
    ASSERT_TRUE(phone->wait(map));
    EXPECT_EQ(
        Bytes(app_peripheral_report_map, app_peripheral_report_map + app_peripheral_report_map_len),
        map->value);
    EXPECT_EQ((Bytes{0x19, 0x2A}), read(kExtRefHdl));
    EXPECT_EQ((Bytes{1, 1}), read(0x0063));
    EXPECT_EQ((Bytes{2, 1}), read(0x0067));
    EXPECT_EQ((Bytes{3, 1}), read(0x006B));
    // Output and feature are the keyboard's, report 2.
    EXPECT_EQ((Bytes{2, 2}), read(0x006E));
    EXPECT_EQ((Bytes{2, 3}), read(0x0071));
    EXPECT_EQ(Bytes{1}, read(kProtocolModeHdl));
    EXPECT_EQ(Bytes(8, 0), read(kKeyboardHdl));
    EXPECT_EQ(Bytes{0}, read(kRemoteHdl));
}

TEST_F(GattServer, HidReportsAndTheHostsWritesGoThroughTheMap)
{
    start(APP_PERIPHERAL_DB_B);
    pair();
    const Bytes keyUp = {0x00, 0x00, 0x52, 0x00, 0x00, 0x00, 0x00, 0x00};

    // The remote's report is dropped while its CCC is off.
    press(kButton2Pad);
    phone->runFor(500 * kMs);
    EXPECT_TRUE(values(kRemoteHdl).empty());
    ASSERT_EQ(0, subscribe(kRemoteHdl));
    press(kButton2Pad);
    ASSERT_TRUE(notified(kRemoteHdl, 1, 2 * kSec));
    EXPECT_EQ(Bytes{0x01}, values(kRemoteHdl)[0]);

    // Report protocol: the keyboard's input report.
    ASSERT_EQ(0, subscribe(kKeyboardHdl));
    press(kButton1Pad);
    ASSERT_TRUE(notified(kKeyboardHdl, 1, 2 * kSec));
    EXPECT_EQ(keyUp, values(kKeyboardHdl)[0]);
    EXPECT_EQ(keyUp, read(kKeyboardHdl));

    // Boot protocol: the boot keyboard report.
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kProtocolModeHdl, {0})));
    ASSERT_TRUE(imageSays("HID info type 1 value 0"));
    EXPECT_EQ(Bytes{0}, read(kProtocolModeHdl));
    ASSERT_EQ(0, subscribe(kBootKbInHdl));
    press(kButton1Pad);
    ASSERT_TRUE(notified(kBootKbInHdl, 1, 2 * kSec));
    EXPECT_EQ(keyUp, values(kBootKbInHdl)[0]);
    EXPECT_EQ(1u, values(kKeyboardHdl).size());

    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kHidCpHdl, {0})));
    EXPECT_TRUE(imageSays("HID info type 0 value 0"));

    // Output and feature writes reach their callbacks with the map's id.
    EXPECT_EQ(0, write(kBootKbOutHdl, {0x02}));
    EXPECT_TRUE(imageSays("HID output id 255 len 1"));
    EXPECT_EQ(Bytes{0x02}, read(kBootKbOutHdl));
    EXPECT_EQ(0, write(kFeatureHdl, {0x07, 0x08}));
    EXPECT_TRUE(imageSays("HID feature id 2 len 2"));
    EXPECT_EQ((Bytes{0x07, 0x08}), read(kFeatureHdl));

    // The output report is not in the map: accepted and ignored.
    EXPECT_EQ(0, write(kOutputHdl, {0x05}));
    phone->runFor(500 * kMs);
    EXPECT_EQ(1u, count("HID output"));
    EXPECT_EQ(Bytes{0x00}, read(kOutputHdl));
}

// The battery level is notified at its placed handle; a confirmation that
// reports a failure makes the next measurement send the level again.
TEST_F(GattServer, BatteryNotifiesAtItsPlacedHandleAndResendsAfterAFailedConfirmation)
{
    start(APP_PERIPHERAL_DB_B);
    app_peripheral_server_fail_next_cnf(kBattLevelHdlB, kStatusNoBuffer);
    const RequestPtr s = phone->subscribe(kBattLevelHdlB, true);
    ASSERT_TRUE(phone->wait(s));
    ASSERT_TRUE(s->ok);
    const sim::Time t0 = s->doneAt;
    // Count 1, period 30 s: the level at 30 s (its confirmation fails), again
    // at 60 s, not at 90 s.
    phone->runFor(95 * kSec);
    const auto &got = phone->receivedOn(kBattLevelHdlB);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(Bytes{100}, got[0].value);
    EXPECT_EQ(Bytes{100}, got[1].value);
    EXPECT_NEAR(double(got[0].time - t0), double(testsupport::schedulerTime(30 * kSec)),
                double(kSec));
    EXPECT_NEAR(double(got[1].time - t0), double(testsupport::schedulerTime(60 * kSec)),
                double(kSec));
    EXPECT_TRUE(values(0x0062).empty());
}

} // namespace

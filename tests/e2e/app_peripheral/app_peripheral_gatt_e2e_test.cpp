// The peripheral test image as a GATT client of the phone and its server
// glue: discovery and configuration of the phone's services (new and
// bonded phones, a configuration write refused until the link is secure, a
// service without a characteristic it needs, service changes), client
// profiles on the values found, and the CCC values of the image's own
// server across bonding and reconnections, and the phone's signing key
// from its bonding on.
//
// The image traces each discovery callback as "AppDiscCback connId:%d
// status:%d"; with a link open, button 2 indicates Service Changed when
// the link's CCC asks for it.
#include "app_peripheral_fixture.hpp"
#include "app_disc.h"
#include "app_peripheral_gatt.h"
#include "app_peripheral_server.h"
#include "gatt_api.h"
#include "phone_signed_write.hpp"
#include "svc_wp.h"

namespace
{

using namespace app_peripheral_test;

// The image's Service Changed characteristic and its CCC.
constexpr uint16_t kImageScHandle = 0x0012;
constexpr uint16_t kImageScCcc = 0x0013;

const Bytes kIndicate = {0x02, 0x00};

std::string discCback(int status)
{
    return "AppDiscCback connId:1 status:" + std::to_string(status);
}

class AppPeripheralGatt : public AppPeripheral
{
  protected:
    // Each text appears in the image's trace after the one before it.
    ::testing::AssertionResult tracedInOrder(const std::vector<std::string> &texts)
    {
        return testsupport::tracedInOrder(trace(), texts);
    }

    // The phone's own Service Changed characteristic, which the image
    // discovers and configures.
    const gatt::ServedCharacteristic &phoneSc()
    {
        const gatt::ServedCharacteristic *sc =
            phone->servedCharacteristic(Uuid::of16(gatt::kServiceChanged));
        EXPECT_NE(nullptr, sc);
        return *sc;
    }

    size_t writesOf(uint16_t handle)
    {
        size_t n = 0;
        for (const ReceivedWrite &w : phone->writesReceived())
        {
            n += w.handle == handle ? 1 : 0;
        }
        return n;
    }

    // Service Changed indications of the image the phone received.
    size_t imageIndications() { return phone->receivedOn(kImageScHandle).size(); }

    // Button 2 asks the image to indicate Service Changed on the link.
    bool indicationArrives()
    {
        const size_t before = imageIndications();
        press(kButton2Pad);
        return phone->runUntil([&] { return imageIndications() > before; }, 2 * kSec,
                               "a Service Changed indication");
    }

    void enableImageScIndications()
    {
        auto w = phone->write(kImageScCcc, kIndicate);
        ASSERT_TRUE(phone->wait(w));
        ASSERT_TRUE(w->ok);
    }

    void reconnectEncrypted()
    {
        connect(phone);
        ASSERT_TRUE(phone->wait(phone->encrypt()));
        ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", ++encryptions));
    }

    size_t encryptions = 0;
};

// ---- Discovery and configuration ----

TEST_F(AppPeripheralGatt, ANewPhoneIsDiscoveredThenConfigured)
{
    start(defaults());
    phone->serve({});
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07"));
    EXPECT_TRUE(tracedInOrder(
        {discCback(APP_DISC_INIT), discCback(APP_DISC_START), "AttcDiscServiceCmpl status 0x00",
         "AttcDiscCharCmpl status 0x00", "AppDiscComplete connId:1 status:0x03",
         "AttcDiscConfigCmpl status 0x00", "AppDiscComplete connId:1 status:0x07"}));
    // The configuration list asked the phone for Service Changed
    // indications, on the CCC discovery found.
    EXPECT_EQ(ATT_CLIENT_CFG_INDICATE, phone->cccValue(phoneSc().valueHandle));
    EXPECT_EQ(1u, writesOf(phoneSc().cccHandle));
}

TEST_F(AppPeripheralGatt, AWriteRefusedForSecurityWaitsForThePairingThenResumes)
{
    start(defaults());
    phone->serve({});
    const uint16_t ccc = phoneSc().cccHandle;
    // The phone wants an authenticated link before it takes the write.
    phone->refuseWrites(ccc, ATT_ERR_AUTH);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(imageSays(discCback(APP_DISC_SEC_REQUIRED)));
    EXPECT_EQ(0u, count("AttcDiscConfigCmpl"));
    // The image asks for security, and the phone pairs; from then on it
    // takes the write.
    phone->refuseWrites(ccc, 0);
    ASSERT_TRUE(phone->runUntil([&] { return phone->securityRequests() > 0; }, 2 * kSec,
                                "the image's Security Request"));
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<", 1, 40 * kSec));
    ASSERT_TRUE(phone->runUntil([&] { return phone->pairing().has_value(); }, 5 * kSec,
                                "the phone's pairing"));
    EXPECT_TRUE(phone->pairing()->ok()) << toString(*phone->pairing());
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07"));
    EXPECT_TRUE(
        tracedInOrder({discCback(APP_DISC_SEC_REQUIRED), ">>> Pairing completed successfully <<<",
                       "AttcDiscConfigCmpl status 0x00", "AppDiscComplete connId:1 status:0x07"}));
    // The refused write went out again, and this time it was taken.
    EXPECT_EQ(2u, writesOf(ccc));
    EXPECT_EQ(ATT_CLIENT_CFG_INDICATE, phone->cccValue(phoneSc().valueHandle));
}

TEST_F(AppPeripheralGatt, ABondedPhoneIsDiscoveredAgainWhenItReconnects)
{
    start(defaults());
    phone->serve({});
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07"));
    ASSERT_TRUE(pair(phone).ok());
    disconnect(phone);

    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    reconnectEncrypted();
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07", 2));
    EXPECT_EQ(2u, count(discCback(APP_DISC_START)));
    EXPECT_EQ(2u, count("AppDiscComplete connId:1 status:0x03"));
    EXPECT_EQ(2u, writesOf(phoneSc().cccHandle));
}

// The handles discovery found belong to the link: once it closes the
// client has none for its id, until the next link's discovery finds them.
TEST_F(AppPeripheralGatt, AClosedLinkKeepsNoHandles)
{
    start(defaults());
    phone->serve({});
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07"));
    const uint16_t sc = phoneSc().valueHandle;
    ASSERT_NE(0, sc);
    EXPECT_EQ(sc, image_gatt_client_handle(1, IMAGE_GATT_PROFILE, GATT_SC_HDL_IDX));

    disconnect(phone);
    EXPECT_EQ(0, image_gatt_client_handle(1, IMAGE_GATT_PROFILE, GATT_SC_HDL_IDX));

    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    connect(phone);
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07", 2));
    EXPECT_EQ(sc, image_gatt_client_handle(1, IMAGE_GATT_PROFILE, GATT_SC_HDL_IDX));
}

// Services the phone serves, characteristic by characteristic.
gatt::CharacteristicDef chr(uint16_t uuid, uint8_t properties, Bytes value = {})
{
    gatt::CharacteristicDef c;
    c.uuid = Uuid::of16(uuid);
    c.properties = properties;
    c.permissions = gatt::perm::kRead | gatt::perm::kWrite;
    c.value = std::move(value);
    return c;
}

gatt::ServiceDef service(uint16_t uuid, std::vector<gatt::CharacteristicDef> chars)
{
    gatt::ServiceDef s;
    s.uuid = Uuid::of16(uuid);
    s.characteristics = std::move(chars);
    return s;
}

constexpr uint8_t kReadNotify = gatt::prop::kRead | gatt::prop::kNotify;

// Current Time: 0x000A..0x0011 after the phone's GAP and GATT services.
gatt::ServiceDef currentTime()
{
    return service(0x1805, {chr(0x2A2B, kReadNotify,
                                {0xE2, 0x07, 0x0C, 0x0F, 0x09, 0x1E, 0x2D, 0x02, 0x80, 0x01}),
                            chr(0x2A0F, gatt::prop::kRead, {0x04, 0x00}),
                            chr(0x2A14, gatt::prop::kRead, {0x01, 0x02, 0x03, 0x04})});
}

// Phone Alert Status, after the Current Time service: its alert status CCC
// is handle 0x0015.
gatt::ServiceDef phoneAlertStatus(bool withControlPoint = true)
{
    gatt::ServiceDef s =
        service(0x180E, {chr(0x2A3F, kReadNotify, {0x01}), chr(0x2A41, kReadNotify, {0x00})});
    if (withControlPoint)
    {
        s.characteristics.push_back(chr(0x2A40, gatt::prop::kWriteWithoutResponse));
    }
    return s;
}

TEST_F(AppPeripheralGatt, AMissingRequiredCharacteristicFailsThatServiceOnly)
{
    app_peripheral_config_t c = defaults();
    c.clientProfiles = APP_PERIPHERAL_GATT_PROFILE | APP_PERIPHERAL_HRS_PROFILE;
    start(c);
    // The measurement cannot notify: it has no CCC, which the profile needs.
    phone->serve(
        {service(0x180D, {chr(0x2A37, gatt::prop::kRead), chr(0x2A38, gatt::prop::kRead)})});
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07"));
    EXPECT_TRUE(tracedInOrder({discCback(APP_DISC_START), discCback(APP_DISC_CMPL),
                               "AttcDiscCharCmpl status 0x76", discCback(APP_DISC_FAILED),
                               "AppDiscComplete connId:1 status:0x03"}));
    EXPECT_EQ(1u, count(discCback(APP_DISC_FAILED)));
    // The GATT service found before it is configured all the same.
    EXPECT_EQ(ATT_CLIENT_CFG_INDICATE, phone->cccValue(phoneSc().valueHandle));
}

class AppPeripheralServiceChange : public AppPeripheralGatt
{
  protected:
    void SetUp() override
    {
        app_peripheral_config_t c = defaults();
        c.clientProfiles =
            APP_PERIPHERAL_GATT_PROFILE | APP_PERIPHERAL_CTS_PROFILE | APP_PERIPHERAL_PASS_PROFILE;
        start(c);
        phone->serve({currentTime(), phoneAlertStatus()});
        const gatt::ServedCharacteristic *alert = phone->servedCharacteristic(Uuid::of16(0x2A3F));
        ASSERT_NE(nullptr, alert);
        ASSERT_EQ(0x0015, alert->cccHandle);
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        connect(phone);
        ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07"));
    }

    bool indicated(uint16_t start, uint16_t end)
    {
        auto r = phone->indicateServiceChanged(start, end);
        return phone->wait(r) && r->ok;
    }
};

TEST_F(AppPeripheralServiceChange, OverADiscoveredHandleTheImageDiscoversAgain)
{
    const size_t cccWrites = writesOf(0x0015);
    ASSERT_TRUE(indicated(0x0010, 0x0020));
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07", 2));
    EXPECT_EQ(2u, count(discCback(APP_DISC_START)));
    EXPECT_EQ(2u, count("AppDiscComplete connId:1 status:0x03"));
    // The list was found and configured anew.
    EXPECT_EQ(cccWrites + 1, writesOf(0x0015));
}

TEST_F(AppPeripheralServiceChange, AnEmptyRangeIsIgnored)
{
    ASSERT_TRUE(indicated(0x0030, 0x0020));
    phone->runFor(2 * kSec);
    EXPECT_EQ(1u, count(discCback(APP_DISC_START)));
    EXPECT_EQ(1u, count("AppDiscComplete connId:1 status:0x07"));
}

// ---- Client profiles ----

TEST_F(AppPeripheralGatt, ThePhonesCurrentTimeIsReadThenNotified)
{
    app_peripheral_config_t c = defaults();
    c.clientProfiles = APP_PERIPHERAL_GATT_PROFILE | APP_PERIPHERAL_CTS_PROFILE;
    start(c);
    phone->serve({currentTime()});
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07"));
    // Read by the configuration list: 15 December 2018, 09:30:45.
    EXPECT_TRUE(tracedInOrder({"Date: 12/15/2018", "Time: 09:30:45", "timeZone:4 dstOffset:0",
                               "AppDiscComplete connId:1 status:0x07"}));
    // The list enabled its notifications.
    const gatt::ServedCharacteristic *ct = phone->servedCharacteristic(Uuid::of16(0x2A2B));
    ASSERT_NE(nullptr, ct);
    EXPECT_EQ(ATT_CLIENT_CFG_NOTIFY, phone->cccValue(ct->valueHandle));
    ASSERT_TRUE(phone->wait(phone->notify(
        ct->valueHandle, {0xE3, 0x07, 0x01, 0x02, 0x00, 0x05, 0x09, 0x03, 0x00, 0x00})));
    EXPECT_TRUE(imageSays("Date: 1/2/2019"));
    EXPECT_TRUE(imageSays("Time: 00:05:09"));
}

// The image as flashed against a phone serving every service the profiles
// know: the seven it discovers fill its 20 handles, each is found and
// configured, and their values are decoded.
TEST_F(AppPeripheralGatt, TheDefaultImageFindsAndConfiguresItsSevenServices)
{
    start(defaults());
    gatt::ServiceDef data;
    data.uuid = Uuid::parse("e0262760-08c2-11e1-9073-0e8ac72e1001");
    data.characteristics.push_back(chr(0, kReadNotify));
    data.characteristics.back().uuid = Uuid::parse("e0262760-08c2-11e1-9073-0e8ac72e0001");
    phone->serve(
        {currentTime(),
         service(0x1811, {chr(0x2A47, gatt::prop::kRead, {0x02, 0x01}), chr(0x2A46, kReadNotify),
                          chr(0x2A48, gatt::prop::kRead, {0x01}), chr(0x2A45, kReadNotify),
                          chr(0x2A44, gatt::prop::kWrite)}),
         phoneAlertStatus(),
         service(0x180D, {chr(0x2A37, gatt::prop::kNotify), chr(0x2A38, gatt::prop::kRead, {0x01}),
                          chr(0x2A39, gatt::prop::kWrite)}),
         service(0x180A, {chr(0x2A29, gatt::prop::kRead, {'Z', 'e', 'r'})}),
         service(0x1802, {chr(0x2A06, gatt::prop::kWriteWithoutResponse)}), data});
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07", 1, 10 * kSec));
    EXPECT_EQ(7u, count(discCback(APP_DISC_CMPL)));
    EXPECT_EQ(0u, count(discCback(APP_DISC_FAILED)));
    EXPECT_TRUE(tracedInOrder({"Date: 12/15/2018", "Phone alert status: 0x01",
                               "Ringer setting: 0x00", "Body sensor location:1"}));
    // Alert Notification and Device Information do not fit: never read.
    EXPECT_EQ(0u, count("Supported new alert category"));
    EXPECT_EQ(0u, count("Mfgr:"));
    for (const char *uuid : {"2a2b", "2a3f", "2a41", "2a37"})
    {
        const auto *ch = phone->servedCharacteristic(Uuid::parse(uuid));
        ASSERT_NE(nullptr, ch) << uuid;
        EXPECT_EQ(ATT_CLIENT_CFG_NOTIFY, phone->cccValue(ch->valueHandle)) << uuid;
    }
    const auto *dataChar =
        phone->servedCharacteristic(Uuid::parse("e0262760-08c2-11e1-9073-0e8ac72e0001"));
    ASSERT_NE(nullptr, dataChar);
    EXPECT_EQ(ATT_CLIENT_CFG_NOTIFY, phone->cccValue(dataChar->valueHandle));

    const auto *hrm = phone->servedCharacteristic(Uuid::of16(0x2A37));
    ASSERT_TRUE(phone->wait(phone->notify(hrm->valueHandle, {0x10, 0x4E, 0x13, 0x03, 0x13, 0x03})));
    EXPECT_TRUE(imageSays("  Heart rate:   78"));
    EXPECT_TRUE(imageSays("  r-r Interval: 787", 2));

    // Button 1 held: a high alert to the phone's alert level.
    const auto *alert = phone->servedCharacteristic(Uuid::of16(0x2A06));
    ASSERT_NE(nullptr, alert);
    hold(kButton1Pad, 1500 * kMs);
    ASSERT_TRUE(imageSays("Alert level handle:"));
    ASSERT_TRUE(phone->runUntil([&] { return writesOf(alert->valueHandle) > 0; }, 2 * kSec,
                                "the alert level write"));
    EXPECT_EQ((Bytes{0x02}), phone->value(alert->valueHandle));
}

// With a link open, button 1 asks to silence the phone's ringer through
// the control point discovery found: a phone without one hears nothing.
class AppPeripheralRinger : public AppPeripheralGatt, public ::testing::WithParamInterface<bool>
{
};

TEST_P(AppPeripheralRinger, TheImageWritesOnlyToAControlPointItFound)
{
    const bool withControlPoint = GetParam();
    app_peripheral_config_t c = defaults();
    c.clientProfiles = APP_PERIPHERAL_PASS_PROFILE;
    start(c);
    phone->serve({phoneAlertStatus(withControlPoint)});
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x07"));
    const gatt::ServedCharacteristic *rcp = phone->servedCharacteristic(Uuid::of16(0x2A40));
    const uint16_t expected = rcp != nullptr ? rcp->valueHandle : 0;
    EXPECT_EQ(withControlPoint, expected != 0);

    press(kButton1Pad);
    char line[40];
    std::snprintf(line, sizeof(line), "Ringer control handle:0x%04x", expected);
    ASSERT_TRUE(imageSays(line));
    phone->runFor(kSec);
    // Write Commands on the ATT channel, as the phone received them.
    std::vector<Bytes> commands;
    for (const FixedChannelPdu &f : phone->fixedChannelLog())
    {
        if (f.cid == 4 && !f.pdu.empty() && f.pdu[0] == 0x52)
        {
            commands.push_back(f.pdu);
        }
    }
    if (withControlPoint)
    {
        // Silent mode (1) to the control point.
        EXPECT_EQ((std::vector<Bytes>{{0x52, static_cast<uint8_t>(expected),
                                       static_cast<uint8_t>(expected >> 8), 0x01}}),
                  commands);
    }
    else
    {
        EXPECT_TRUE(commands.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(ControlPoint, AppPeripheralRinger, ::testing::Bool());

// ---- Server glue ----

// Fails when the bond's completion loads the new record's empty CCC table
// over what the phone wrote before it bonded.
TEST_F(AppPeripheralGatt, ACccEnabledBeforeBondingStaysOnAfterTheBondAndAReconnection)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_NO_FATAL_FAILURE(enableImageScIndications());
    EXPECT_TRUE(indicationArrives());

    ASSERT_TRUE(pair(phone).ok());
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    EXPECT_TRUE(indicationArrives());
    disconnect(phone);

    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    reconnectEncrypted();
    EXPECT_TRUE(indicationArrives());
}

TEST_F(AppPeripheralGatt, ACccWrittenAfterBondingIsRestoredAtTheEncryptedReconnection)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(pair(phone).ok());
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    ASSERT_NO_FATAL_FAILURE(enableImageScIndications());
    disconnect(phone);

    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    reconnectEncrypted();
    // No CCC write on this link: the bond's value is in place.
    EXPECT_TRUE(indicationArrives());
    EXPECT_EQ(0u, count("Service changed: CCC off"));
}

TEST_F(AppPeripheralGatt, AnUnbondedReconnectionStartsFromTheDefaults)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_NO_FATAL_FAILURE(enableImageScIndications());
    EXPECT_TRUE(indicationArrives());
    disconnect(phone);

    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    connect(phone);
    const size_t before = imageIndications();
    press(kButton2Pad);
    ASSERT_TRUE(imageSays("Service changed: CCC off"));
    phone->runFor(kSec);
    EXPECT_EQ(before, imageIndications());
}

// The phone's signing key, asked for when bonding, signs its writes to the
// proprietary data (database A), which the image traces as "WP write len %u".
class AppPeripheralSignedWrites : public AppPeripheralGatt
{
  protected:
    void SetUp() override
    {
        app_peripheral_config_t c = defaults();
        c.serverDb = APP_PERIPHERAL_DB_A;
        c.sec.iKeyDist |= SMP_KEY_DIST_SIGN;
        start(c);
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    }

    // A signed write of len bytes with this counter; the length tells the
    // writes apart in the trace.
    void sendSigned(uint8_t len, uint32_t counter)
    {
        phone->sendFixed(0x0004, testsupport::phoneSignedWrite(csrk.data(), WP_DAT_HDL,
                                                               Bytes(len, 0x5A), counter));
    }

    bool taken(uint8_t len) { return imageSays("WP write len " + std::to_string(len), 1, kSec); }

    // Dropped writes leave no trace: the image gets time to take them.
    size_t tracedAfterASecond(uint8_t len)
    {
        phone->runFor(kSec);
        return count("WP write len " + std::to_string(len));
    }

    Key128 csrk{};
};

// Fails when the key distributed while bonding only holds from the next
// connection on (the bonding link's signed writes dropped), or when its
// counter is not kept across the reconnection.
TEST_F(AppPeripheralSignedWrites, TheKeyHoldsFromTheBondingOnAndItsCounterAcrossTheReconnection)
{
    connect(phone);
    ASSERT_TRUE(pair(phone).ok());
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    const Bond *bond = phone->bondFor(kImage);
    ASSERT_NE(nullptr, bond);
    ASSERT_TRUE(bond->ownCsrk.has_value()) << "the image asked for the phone's signing key";
    csrk = *bond->ownCsrk;

    // The same link: the first write counts from 0; its replay is dropped.
    sendSigned(1, 0);
    EXPECT_TRUE(taken(1)) << "the signed write on the bonding link";
    sendSigned(1, 0);
    EXPECT_EQ(1u, tracedAfterASecond(1)) << "the replay";
    disconnect(phone);

    // The encrypted reconnection: the record's key with the counter the
    // link ended on, so the first link's counter is old and the next taken.
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    reconnectEncrypted();
    sendSigned(3, 0);
    EXPECT_EQ(0u, tracedAfterASecond(3)) << "the first link's counter again";
    sendSigned(2, 1);
    EXPECT_TRUE(taken(2)) << "the next counter after the reconnection";
}

} // namespace

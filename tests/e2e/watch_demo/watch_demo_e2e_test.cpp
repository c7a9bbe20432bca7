// watch_demo as flashed, in this process, on its virtual board, with
// phone peers (BlueZ's host) around it: advertisers for the choice of a
// sensor (their RSSI set by their transmit power, 1 m away), a phone that
// serves Current Time, Alert Notification and Phone Alert Status, and a
// sensor with Heart Rate and Device Information, the two links held at
// once. The image's HCI log shows whom it connects to.
#include "image_fixture.hpp"

#include <cstdio>

#include "app_ui.h"
#include "bring_up_rows.hpp"
#include "btsnoop_log.hpp"
#include "mv_shell_orvane2.h"
#include "watch_api.h"
#include "watch_peers.hpp"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using namespace watche2e;

constexpr uint16_t kLeCreateConnection = 0x200D;

// The address of advertiser n, as the watch's trace prints it.
std::string foundAddress(uint8_t n)
{
    char s[32];
    std::snprintf(s, sizeof(s), "0x00:00:00:00:00:%02x", n);
    return s;
}

class WatchDemo : public testsupport::Orvane2Image
{
  protected:
    void SetUp() override
    {
        ImageFixture::SetUp();
        logHci("watch_demo");
    }

    // A peer 1 m from the board, with address 00:00:00:00:00:<n>, sending
    // at txPowerDbm.
    Phone &peer(uint8_t n, int8_t txPowerDbm = 0)
    {
        PhoneConfig pc;
        pc.controller.txPowerDbm = txPowerDbm;
        return addPeer(n, pc);
    }
    void advertise(Phone &p, const Bytes &data)
    {
        AdvertisingParameters ap;
        ap.data = data;
        ASSERT_TRUE(p.wait(p.startAdvertising(ap)));
    }
    // Button 1 short: a 4 s scan, then the choice.
    void scan()
    {
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        const size_t stops = count(">>> Scanning stopped <<<");
        buttonCode(APP_UI_BTN_1_SHORT);
        ASSERT_TRUE(imageSays(">>> Scanning started <<<"));
        ASSERT_TRUE(imageSays(">>> Scanning stopped <<<", stops + 1, 6 * kSec));
        runFor(100 * kMs);
    }
    // The peer addresses of the image's LE Create Connection commands.
    std::vector<std::array<uint8_t, 6>> createConnections()
    {
        const std::vector<testsupport::SnoopRecord> recs = hciLog();
        std::vector<std::array<uint8_t, 6>> out;
        for (const auto &r : recs)
        {
            if (testsupport::isCommand(r, kLeCreateConnection) && r.bytes.size() >= 15)
            {
                std::array<uint8_t, 6> a;
                std::copy(r.bytes.begin() + 9, r.bytes.begin() + 15, a.begin());
                out.push_back(a);
            }
        }
        return out;
    }
    static std::array<uint8_t, 6> addressOf(uint8_t n) { return {n, 0, 0, 0, 0, 0}; }
};

TEST_F(WatchDemo, TheBringUpMatchesTheImagesRow)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(),
        {"Orvane2 Dozara Watch Example\n", "HciDrvRadioBoot complete\n", "WatchHandlerInit\n",
         ">>> Reset complete <<<\n", ">>> Advertising started <<<\n"}));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("watch_demo",
                                 {{"WatchHandler", WatchHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler},
                                  {"button_handler", button_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"button_handler", &ButtonHandlerId}}));
}

// The advertising data and scan response, every 30 ms.
TEST_F(WatchDemo, AdvertisesWhatItLooksFor)
{
    Phone &scanner = peer(0x20);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const testsupport::HeardAdvertising heard =
        advertisingIn(scanReports(scanner, 1 * kSec, true, 0x60, 0x60));
    EXPECT_EQ((Bytes{0x02, 0x01, 0x05, 0x02, 0x0A, 0x00, 0x03, 0xFF, 0x5F, 0x00, 0x07, 0x14, 0x05,
                     0x18, 0x11, 0x18, 0x0E, 0x18}),
              heard.adv);
    EXPECT_EQ((Bytes{0x06, 0x09, 'W', 'a', 't', 'c', 'h'}), heard.scanRsp);
}

// The choice of a sensor at the end of a scan, advertiser by advertiser
// (its data and transmit power): the strongest heart-rate sensor, the
// first reported among equals; a UUID list is read only inside its
// element; without a candidate advertising resumes.
struct Advertiser
{
    Bytes data;
    int8_t txPowerDbm;
};
struct SelectionCase
{
    const char *id;
    std::vector<Advertiser> advertisers; // addresses 0x11, 0x12, ...
    int chosen;                          // index; -1 none; -2 the first reported
};

void PrintTo(const SelectionCase &c, std::ostream *os)
{
    *os << c.id;
}

const Bytes kHr = heartRateAdvertising("Fit");
// 02 03 0D: a list of one byte; the next element's length byte is 0x18.
const Bytes kShortList = {0x02, 0x03, 0x0D, 0x18, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0};
// 04 03 0A 18 0D: Device Information, then one odd byte before 0x18.
const Bytes kOddList = {0x04, 0x03, 0x0A, 0x18, 0x0D, 0x18, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0,
                        0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0};
// The incomplete list names Heart Rate second.
const Bytes kIncomplete = {0x02, 0x01, 0x06, 0x05, 0x02, 0x0F, 0x18, 0x0D, 0x18};
const Bytes kNoHeartRate = {0x02, 0x01, 0x06, 0x03, 0x03, 0x0F, 0x18, 0x04, 0x09, 'B', 'a', 't'};

const SelectionCase kSelectionCases[] = {
    {"StrongestOfMinus70AndMinus50", {{kHr, -30}, {kHr, -10}}, 1},
    {"FirstReportedOfTwoEqual", {{kHr, -10}, {kHr, -10}}, -2},
    {"ListElementOfOneByte", {{kShortList, -10}}, -1},
    {"ListElementOfOddLength", {{kOddList, -10}}, -1},
    {"HeartRateInTheIncompleteList", {{kIncomplete, -10}}, 0},
    {"NoHeartRateSensor", {{kNoHeartRate, -10}}, -1},
};

class WatchSelection : public WatchDemo, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(WatchSelection, ConnectsToTheSensorItChose)
{
    const SelectionCase &c = GetParam();
    std::vector<uint8_t> ids;
    for (size_t i = 0; i < c.advertisers.size(); i++)
    {
        const uint8_t id = uint8_t(0x11 + i);
        ids.push_back(id);
        advertise(peer(id, c.advertisers[i].txPowerDbm), c.advertisers[i].data);
    }
    const size_t advStarts = count(">>> Advertising started <<<");
    scan();
    for (size_t i = 0; i < ids.size(); i++)
    {
        const std::string found = "Found: " + foundAddress(ids[i]) +
                                  " rssi: " + std::to_string(c.advertisers[i].txPowerDbm - 40);
        EXPECT_GE(count(found), 1u) << found;
    }
    const auto conns = createConnections();
    if (c.chosen == -1)
    {
        EXPECT_TRUE(conns.empty());
        EXPECT_TRUE(imageSays(">>> Advertising started <<<", advStarts + 1, kSec))
            << "advertising resumes";
        return;
    }
    int chosen = c.chosen;
    if (chosen == -2)
    {
        // The first of them in the trace.
        const std::string t = trace();
        const size_t a = t.find("Found: " + foundAddress(ids[0]));
        const size_t b = t.find("Found: " + foundAddress(ids[1]));
        chosen = a < b ? 0 : 1;
    }
    ASSERT_EQ(1u, conns.size());
    EXPECT_EQ(addressOf(ids[chosen]), conns[0]);
}

INSTANTIATE_TEST_SUITE_P(Cases, WatchSelection, ::testing::ValuesIn(kSelectionCases),
                         [](const ::testing::TestParamInfo<SelectionCase> &info)
                         { return std::string(info.param.id); });

// Names in the trace: the complete name, else the shortened one; a name
// element running past the report's end gives what the report holds; a
// length byte of 1 an empty name.
TEST_F(WatchDemo, TracesTheNameTheReportHolds)
{
    const struct
    {
        Bytes data;
        const char *line;
    } cases[] = {
        {{0x02, 0x01, 0x06, 0x04, 0x08, 'S', 'h', 'o'}, "rssi: -40 Sho\n"},
        {{0x02, 0x01, 0x06, 0x10, 0x09, 'L', 'o', 'n', 'g'}, "rssi: -40 Long\n"},
        {{0x02, 0x01, 0x06, 0x01, 0x09}, "rssi: -40 \n"},
    };
    uint8_t id = 0x11;
    for (const auto &c : cases)
    {
        advertise(peer(id), c.data);
        id++;
    }
    scan();
    id = 0x11;
    for (const auto &c : cases)
    {
        const std::string line = "Found: " + foundAddress(id) + " " + c.line;
        EXPECT_GE(count(line), 1u) << line << trace();
        id++;
    }
}

class WatchWithPhone : public WatchDemo
{
  protected:
    // The phone serves its three services and connects; the watch asks it
    // to pair (no bond yet), and discovers and configures it.
    Phone &connectPhone()
    {
        Phone &p = peer(0x0A);
        p.serve(phoneServices());
        phone_ = &p;
        EXPECT_TRUE(imageSays(">>> Advertising started <<<"));
        EXPECT_TRUE(p.wait(p.connect(image())));
        return p;
    }
    uint16_t valueHandle(uint16_t uuid) const { return watche2e::valueHandle(*phone_, uuid); }
    bool configured(Phone &p, size_t n = 4)
    {
        return p.runUntil([&] { return writesTo(p, valueHandle(0x2A44)).size() >= n; }, 10 * kSec,
                          "the watch's configuration");
    }
    Phone *phone_ = nullptr;
};

// The phone pairs on the watch's request and gets the configuration: its
// reads traced, notifications on, the alert control point's four commands
// in order; the ringer buttons write its ringer control point.
TEST_F(WatchWithPhone, ConfiguresThePhoneAndControlsItsRinger)
{
    Phone &p = connectPhone();
    ASSERT_TRUE(p.runUntil([&] { return p.pairing().has_value(); }, 5 * kSec, "pairing"));
    EXPECT_TRUE(p.pairing()->ok());
    EXPECT_EQ(1u, p.securityRequests());
    ASSERT_TRUE(configured(p));
    EXPECT_EQ((std::vector<Bytes>{{0x00, 0xFF}, {0x04, 0xFF}, {0x01, 0xFF}, {0x05, 0xFF}}),
              writesTo(p, valueHandle(0x2A44)));
    for (uint16_t uuid : {0x2A2B, 0x2A46, 0x2A45, 0x2A3F, 0x2A41})
    {
        EXPECT_EQ(0x0001, p.cccValue(valueHandle(uuid))) << uuid;
    }
    EXPECT_EQ(0x0002, p.cccValue(p.servedCharacteristic(Uuid::of16(0x2A05))->valueHandle));
    ASSERT_TRUE(imageSays("Phone alert status: 0x01\n"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"Date: 12/15/2026\n", "Time: 10:20:30\n", "timeZone:4 dstOffset:0\n",
                  "Ref. time source:1 accuracy:0\n", "Supported new alert category: 0x000a\n",
                  "Supported unread alert category: 0x0002\n", "Phone alert status: 0x01\n",
                  "Ringer setting: 0x01\n"}))
        << trace();

    // A new alert, notified.
    ASSERT_TRUE(p.wait(p.notify(valueHandle(0x2A46), {0x01, 0x02, 'H', 'i'})));
    EXPECT_TRUE(imageSays("New alert cat:1 num:2\n"));
    EXPECT_TRUE(imageSays("Msg:Hi\n"));

    // Button 2: short mutes once; medium three times: silent, cancel, silent.
    const uint16_t rcp = valueHandle(0x2A40);
    buttonCode(APP_UI_BTN_2_SHORT);
    for (int i = 0; i < 3; i++)
    {
        buttonCode(APP_UI_BTN_2_MED);
    }
    runFor(500 * kMs);
    EXPECT_EQ((std::vector<Bytes>{{0x02}, {0x01}, {0x03}, {0x01}}), writesTo(p, rcp));
    EXPECT_TRUE(imageSays("btn: 7 - master conn id: 0 - slave conn id: 1\n"));
}

// A bonded phone reconnecting encrypts with its key and is discovered and
// configured again; after its close the watch advertises again.
TEST_F(WatchWithPhone, ABondedPhoneIsConfiguredAgainOnItsNextLink)
{
    Phone &p = connectPhone();
    ASSERT_TRUE(configured(p));
    ASSERT_TRUE(p.wait(p.disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    const size_t advStarts = count(">>> Advertising started <<<");
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", advStarts + 1, 2 * kSec))
        << "advertising resumes after the phone's close";

    ASSERT_TRUE(p.wait(p.connect(image())));
    ASSERT_TRUE(p.wait(p.encrypt()));
    EXPECT_EQ(1u, p.securityRequests()) << "no pairing asked of a bonded phone";
    ASSERT_TRUE(configured(p, 8));
    EXPECT_EQ((std::vector<Bytes>{{0x00, 0xFF}, {0x04, 0xFF}, {0x01, 0xFF}, {0x05, 0xFF},
                                  {0x00, 0xFF}, {0x04, 0xFF}, {0x01, 0xFF}, {0x05, 0xFF}}),
              writesTo(p, valueHandle(0x2A44)));
    EXPECT_EQ(2u, count("Phone alert status: 0x01\n"));
}

// Both links at once: the watch scans (board button 0), connects to the
// sensor and, while it is still discovering the sensor, the phone
// connects; each link is discovered and configured by its own steps.
TEST_F(WatchWithPhone, DiscoversTheSensorAndThePhoneSideBySide)
{
    Phone &sensor = peer(0x11, -10);
    sensor.serve(sensorServices());
    AdvertisingParameters ap;
    ap.data = heartRateAdvertising("Fit");
    ASSERT_TRUE(sensor.wait(sensor.startAdvertising(ap)));
    Phone &p = peer(0x0A);
    p.serve(phoneServices());
    phone_ = &p;
    runUntil([&] { return board.clock().now() >= 2500 * kMs; }, 3 * kSec);
    evb->setButton(0, true);
    runFor(200 * kMs);
    evb->setButton(0, false);
    ASSERT_TRUE(imageSays("Got Button 0 Press\n"));
    ASSERT_TRUE(imageSays(">>> Scanning stopped <<<", 1, 6 * kSec));
    ASSERT_TRUE(sensor.runUntil([&] { return sensor.connected(); }, 2 * kSec, "the sensor link"));
    // The phone connects as soon as the watch advertises again.
    ASSERT_TRUE(p.wait(p.connect(image())));
    EXPECT_EQ(0u, count("Body sensor location:2\n")) << "the sensor is still being discovered";
    ASSERT_TRUE(configured(p));
    ASSERT_TRUE(imageSays("Body sensor location:2\n"));
    EXPECT_TRUE(imageSays("Mfgr: Acme\n"));
    EXPECT_TRUE(imageSays("Software rev: 2.0\n"));
    const uint16_t hrm = watche2e::valueHandle(sensor, 0x2A37);
    const uint16_t hrcp = watche2e::valueHandle(sensor, 0x2A39);
    ASSERT_TRUE(sensor.runUntil([&] { return sensor.cccValue(hrm) == 0x0001; }, 5 * kSec,
                                "the measurement's CCC"));
    EXPECT_EQ(std::vector<Bytes>{{0x01}}, writesTo(sensor, hrcp)) << "energy expended reset";
    ASSERT_TRUE(sensor.wait(sensor.notify(hrm, {0x00, 0x4E})));
    EXPECT_TRUE(imageSays("  Heart rate:   78\n"));
    // The buttons see both links.
    buttonCode(APP_UI_BTN_2_SHORT);
    EXPECT_TRUE(imageSays("btn: 7 - master conn id: 1 - slave conn id: 2\n"));
}

} // namespace

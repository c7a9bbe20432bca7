// scanner_demo as flashed, in this process, on its virtual board, with
// phone peers (BlueZ's host) around it: advertisers that send the frames a
// test gives (iBeacons and frames that only look like one), and a phone that
// connects, serves Immediate Alert and pairs. The image's HCI log shows when
// it advertises and scans.
#include "image_fixture.hpp"

#include <algorithm>
#include <cstdio>

#include "app_db.h"
#include "app_ui.h"
#include "beacon_scanner_api.h"
#include "bring_up_rows.hpp"
#include "btsnoop_log.hpp"
#include "mv_shell_orvane2.h"
#include "test_bytes.hpp"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

// Scheduler time runs in ticks of 5/512 s: a nominal second is 100 ticks.
constexpr double kTickMs = 1000.0 * 5 / 512;

constexpr uint16_t kSetAdvParams = 0x2006;
constexpr uint16_t kSetAdvEnable = 0x200A;
constexpr uint16_t kSetScanParams = 0x200B;
constexpr uint16_t kSetScanEnable = 0x200C;
constexpr uint16_t kReadRssi = 0x1405;
constexpr uint16_t kClearResolvingList = 0x2029;
constexpr uint8_t kDisconnectionComplete = 0x05;
// LE Meta subevents.
constexpr uint8_t kLeConnectionComplete = 0x01;
constexpr uint8_t kLeEnhancedConnectionComplete = 0x0A;

constexpr uint16_t kImmediateAlertLevel = 0x0055; // the image's own

// The UUID the image looks for (the build's default, the iBeacon image's).
const Bytes kUuid = {0xE2, 0xC5, 0x6D, 0xB5, 0xDF, 0xFB, 0x48, 0xD2,
                     0xB0, 0x60, 0xD0, 0xF5, 0xA7, 0x10, 0x96, 0xE0};

// Flags, then a manufacturer element of `company` with iBeacon type 2 and
// 21 bytes: the UUID, major and minor (most significant byte first) and
// -59 dBm.
Bytes iBeacon(uint16_t company, uint16_t major, uint16_t minor, const Bytes &uuid = kUuid)
{
    Bytes f = {0x02, 0x01, 0x06, 0x1A, 0xFF, uint8_t(company), uint8_t(company >> 8), 0x02, 0x15};
    f.insert(f.end(), uuid.begin(), uuid.end());
    f.insert(f.end(),
             {uint8_t(major >> 8), uint8_t(major), uint8_t(minor >> 8), uint8_t(minor), 0xC5});
    return f;
}

// The first address line the image traces for a beacon at
// 00:00:00:00:00:<n>.
std::string addrLine(uint8_t n)
{
    char s[64];
    std::snprintf(s, sizeof(s), "addr[0-2] 0x%02x 00 00\n", n);
    return s;
}

class ScannerDemo : public testsupport::Orvane2Image
{
  protected:
    void SetUp() override
    {
        ImageFixture::SetUp();
        logHci("scanner_demo");
    }

    // Non-connectable advertising of `data` every 20 ms.
    void advertise(Phone &p, const Bytes &data)
    {
        AdvertisingParameters ap;
        ap.data = data;
        ap.connectable = false;
        ap.intervalMin = ap.intervalMax = 32;
        ASSERT_TRUE(p.wait(p.startAdvertising(ap)));
    }

    // The phone that connects: it serves Immediate Alert.
    Phone &connectingPhone(PhoneConfig pc = {})
    {
        Phone &p = addPeer(0x0A, pc);
        phoneAlertLevel = serveImmediateAlert(p);
        return p;
    }

    // The image's commands with `opcode` (and, when given, first parameter
    // byte), with their log times in microseconds.
    struct Cmd
    {
        uint64_t us;
        Bytes params;
    };
    std::vector<Cmd> commands(uint16_t opcode, int firstParam = -1)
    {
        const std::vector<testsupport::SnoopRecord> recs = hciLog();
        std::vector<Cmd> out;
        for (const auto &r : recs)
        {
            if (testsupport::isCommand(r, opcode) &&
                (firstParam < 0 || (r.bytes.size() > 3 && r.bytes[3] == firstParam)))
            {
                out.push_back({r.timeUs, Bytes(r.bytes.begin() + 3, r.bytes.end())});
            }
        }
        return out;
    }
    // The advertising reports the controller gave the image.
    std::vector<testsupport::SnoopAdvReport> advertisingReports()
    {
        const std::vector<testsupport::SnoopRecord> recs = hciLog();
        return testsupport::advertisingReports(recs);
    }
    // The log times of the controller's LE Meta events of `subevent` (or of
    // `orSubevent`).
    std::vector<uint64_t> leEvents(uint8_t subevent, uint8_t orSubevent)
    {
        const std::vector<testsupport::SnoopRecord> recs = hciLog();
        std::vector<uint64_t> out;
        for (const auto &r : recs)
        {
            if (r.type == 0x04 && r.bytes.size() > 2 && r.bytes[0] == 0x3E &&
                (r.bytes[2] == subevent || r.bytes[2] == orSubevent))
            {
                out.push_back(r.timeUs);
            }
        }
        return out;
    }
    // The log times of the controller's events with `code`.
    std::vector<uint64_t> events(uint8_t code)
    {
        const std::vector<testsupport::SnoopRecord> recs = hciLog();
        std::vector<uint64_t> out;
        for (const auto &r : recs)
        {
            if (r.type == 0x04 && !r.bytes.empty() && r.bytes[0] == code)
            {
                out.push_back(r.timeUs);
            }
        }
        return out;
    }
    std::vector<uint64_t> times(uint16_t opcode, int firstParam = -1)
    {
        std::vector<uint64_t> t;
        for (const Cmd &c : commands(opcode, firstParam))
        {
            t.push_back(c.us);
        }
        return t;
    }

    // Whether the image's database holds a bond.
    bool bondedInImage()
    {
        bool bonded = false;
        evb->callInImage([&bonded] { bonded = AppDbCheckBonded() != FALSE; }, "bond check");
        runFor(50 * kMs);
        return bonded;
    }

    // The scan stops the image has traced so far (the central role's line).
    size_t scanStops() { return count("Scan results: "); }
    bool scanCycles(size_t n, sim::Time timeout = 20 * kSec)
    {
        const size_t now = scanStops();
        return imageSays("Scan results: ", now + n, timeout);
    }

    uint16_t phoneAlertLevel = 0;
};

TEST_F(ScannerDemo, TheBringUpMatchesTheImagesRow)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(),
        {"Orvane2 Dozara BeaconScanner Example\n", "HciDrvRadioBoot complete\n",
         "BeaconScannerHandlerInit\n", "BeaconScanner got evt 32\n", ">>> Reset complete <<<\n",
         "BeaconScanner got evt 33\n", ">>> Advertising started <<<\n"}))
        << trace();
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("scanner_demo",
                                 {{"BeaconScannerHandler", BeaconScannerHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler},
                                  {"button_handler", button_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"button_handler", &ButtonHandlerId}}));
    EXPECT_EQ(0u, count("Memory pool is too small"));
}

// What a phone hears: the 21-byte advertising data with the name and the
// 8-byte scan response with the three services, connectable, at 35 ms.
TEST_F(ScannerDemo, AdvertisesItsNameAndTheTagsServices)
{
    Phone &p = addPeer(0x0A);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const Bytes adv = {0x02, 0x01, 0x05, 0x02, 0x0A, 0x00, 0x0E, 0x09, 'B', 'e', 'a',
                       'c',  'o',  'n',  'S',  'c',  'a',  'n',  'n',  'e', 'r'};
    const Bytes scanRsp = {0x07, 0x03, 0x03, 0x18, 0x02, 0x18, 0x04, 0x18};
    size_t advs = 0, rsps = 0;
    for (const AdvReport &r : imageReports(scanReports(p, 2 * kSec, true, 0x60, 0x60)))
    {
        if (r.eventType == 0)
        {
            advs++;
            EXPECT_EQ(adv, r.data);
        }
        else if (r.eventType == 4)
        {
            rsps++;
            EXPECT_EQ(scanRsp, r.data);
        }
    }
    EXPECT_GT(advs, 0u);
    EXPECT_GT(rsps, 0u);
    const auto params = commands(kSetAdvParams);
    ASSERT_FALSE(params.empty());
    EXPECT_EQ((Bytes{56, 0, 56, 0, 0x00}),
              Bytes(params[0].params.begin(), params[0].params.begin() + 5));
}

// Without a link: 5 s of advertising, a 200 ms passive scan 10 ms after the
// stop (60 ms interval, 30 ms window), advertising again at the scan's stop
// (times nominal: scheduler ticks are 5/512 s).
TEST_F(ScannerDemo, AdvertisesFiveSecondsThenScansTwoHundredMilliseconds)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ASSERT_TRUE(scanCycles(3));
    runFor(100 * kMs);
    const auto advOn = times(kSetAdvEnable, 1);
    const auto advOff = times(kSetAdvEnable, 0);
    const auto scanOn = times(kSetScanEnable, 1);
    const auto scanOff = times(kSetScanEnable, 0);
    ASSERT_GE(advOn.size(), 4u);
    ASSERT_GE(advOff.size(), 3u);
    ASSERT_GE(scanOn.size(), 3u);
    ASSERT_GE(scanOff.size(), 3u);
    for (size_t i = 0; i < 3; i++)
    {
        const double advertised = double(advOff[i] - advOn[i]) / 1000;
        const double gap = double(scanOn[i] - advOff[i]) / 1000;
        const double scanned = double(scanOff[i] - scanOn[i]) / 1000;
        const double again = double(advOn[i + 1] - scanOff[i]) / 1000;
        EXPECT_NEAR(500 * kTickMs, advertised, 30) << "cycle " << i;
        EXPECT_GE(gap, 9.0) << "cycle " << i;
        EXPECT_LE(gap, 25.0) << "cycle " << i;
        EXPECT_NEAR(200, scanned, 15) << "cycle " << i;
        EXPECT_LE(again, 10.0) << "cycle " << i;
    }
    for (const Cmd &c : commands(kSetScanParams))
    {
        // Passive, interval 96, window 48.
        EXPECT_EQ((Bytes{0x00, 96, 0, 48, 0}), Bytes(c.params.begin(), c.params.begin() + 5));
    }
}

// Frames from advertisers 1 m away, one case each: an iBeacon with our UUID
// is traced whatever its company identifier, with its major and minor;
// frames that only look like one are not: the UUID a byte further on, the
// manufacturer element too short for the frame (its length byte 24 or 0)
// or running past the report's end, and a frame whose first manufacturer
// element is not the iBeacon's. The report's data is read where the image
// copied it, in a buffer that ends with the report (an over-read is an
// AddressSanitizer report).
TEST_F(ScannerDemo, TracesTheIBeaconsWithItsUuidAndIgnoresLookAlikes)
{
    Bytes shifted = iBeacon(0x004C, 1, 1);
    shifted.insert(shifted.begin() + 9, 0x00); // the UUID one byte on
    shifted.pop_back();
    Bytes len24 = iBeacon(0x004C, 1, 1);
    len24[3] = 24;
    len24.resize(3 + 25);
    Bytes len0 = iBeacon(0x004C, 1, 1);
    len0[3] = 0;
    Bytes pastEnd = iBeacon(0x004C, 1, 1);
    pastEnd.resize(pastEnd.size() - 2); // claims 26 bytes, 24 follow
    // A one-byte manufacturer element, then the whole iBeacon element
    // (without the flags, to fit in 31 bytes).
    Bytes secondElement = {0x02, 0xFF, 0x00};
    const Bytes frame = iBeacon(0x004C, 1, 1);
    secondElement.insert(secondElement.end(), frame.begin() + 3, frame.end());

    struct Case
    {
        uint8_t n; // the advertiser's address 00:00:00:00:00:<n>
        Bytes data;
        bool traced;
        const char *major, *minor;
    };
    const std::vector<Case> cases = {
        {0x21, iBeacon(0x004C, 0x1234, 0x0042), true, "Major 4660\n", "Minor 66\n"},
        {0x22, iBeacon(0x0059, 7, 0xFFFF), true, "Major 7\n", "Minor 65535\n"},
        {0x23, shifted, false, nullptr, nullptr},
        {0x24, len24, false, nullptr, nullptr},
        {0x25, len0, false, nullptr, nullptr},
        {0x26, pastEnd, false, nullptr, nullptr},
        {0x27, secondElement, false, nullptr, nullptr},
    };
    for (const Case &c : cases)
    {
        ASSERT_LE(c.data.size(), 31u) << int(c.n);
        advertise(addPeer(c.n), c.data);
    }
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ASSERT_TRUE(scanCycles(3));
    const std::string t = trace();
    // Every advertiser's frame reached the host as a report.
    const auto reports = advertisingReports();
    for (const Case &c : cases)
    {
        const Bytes address = {c.n, 0, 0, 0, 0, 0};
        EXPECT_TRUE(std::any_of(reports.begin(), reports.end(),
                                [&](const testsupport::SnoopAdvReport &r)
                                { return r.address == address && r.data == c.data; }))
            << "no report from advertiser " << int(c.n);
    }
    for (const Case &c : cases)
    {
        const size_t at = t.find(addrLine(c.n));
        if (!c.traced)
        {
            EXPECT_EQ(std::string::npos, at) << "advertiser " << int(c.n) << "\n" << t;
            continue;
        }
        ASSERT_NE(std::string::npos, at) << "advertiser " << int(c.n) << "\n" << t;
        // The seven lines, in order, around the address.
        const size_t start = t.rfind("eventType 0x3\n", at);
        ASSERT_NE(std::string::npos, start);
        EXPECT_TRUE(testsupport::tracedInOrder(
            t.substr(start), {"eventType 0x3\n", "addrType 0x0\n", addrLine(c.n),
                              "addr[3-5] 0x00 00 00\n", "rssi ", c.major, c.minor}))
            << t.substr(start, 200);
    }
}

// With a phone connected the first scan starts 3 s after the open and each
// stop schedules the next 1 s later. Button code 7 (2 short) with the link
// open reads no RSSI; code 2 (1 short) makes the phone ring as the tag's
// does; the phone's alert write raises the alert with the scanner's trace.
// An iBeacon is found while connected.
TEST_F(ScannerDemo, ScansThreeSecondsAfterTheOpenThenEverySecond)
{
    advertise(addPeer(0x31), iBeacon(0x004C, 3, 4));
    Phone &p = connectingPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ASSERT_TRUE(p.wait(p.connect(image())));
    ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    const size_t scansBefore = times(kSetScanEnable, 1).size();
    ASSERT_TRUE(scanCycles(3, 10 * kSec));

    const auto opens = leEvents(kLeConnectionComplete, kLeEnhancedConnectionComplete);
    ASSERT_EQ(1u, opens.size());
    const auto scanOn = times(kSetScanEnable, 1);
    const auto scanOff = times(kSetScanEnable, 0);
    ASSERT_GE(scanOn.size(), scansBefore + 3);
    EXPECT_NEAR(300 * kTickMs, double(scanOn[scansBefore] - opens[0]) / 1000, 15)
        << "the first scan";
    // The gaps between a stop and the next start: 1 s.
    for (size_t i = scansBefore + 1; i < scanOn.size(); i++)
    {
        ASSERT_LT(i - 1, scanOff.size());
        EXPECT_NEAR(100 * kTickMs, double(scanOn[i] - scanOff[i - 1]) / 1000, 15) << "scan " << i;
    }
    EXPECT_TRUE(imageSays("Major 3\n"));

    buttonCode(APP_UI_BTN_2_SHORT);
    runFor(4 * kSec);
    EXPECT_TRUE(commands(kReadRssi).empty());
    EXPECT_EQ(0u, count(">>> RSSI:"));

    buttonCode(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(p.runUntil(
        [&]
        {
            for (const ReceivedWrite &w : p.writesReceived())
            {
                if (w.handle == phoneAlertLevel && w.value == Bytes{0x02})
                {
                    return true;
                }
            }
            return false;
        },
        5 * kSec, "the high alert at the phone"));

    // The phone writes our alert level: the scanner's own trace.
    ASSERT_TRUE(p.wait(p.writeWithoutResponse(kImmediateAlertLevel, {0x01})));
    ASSERT_TRUE(imageSays(">>> Low alert <<<"));
    EXPECT_EQ(1u, count("beaconScannerIasWriteCback connId:1 handle:0x0055 op:0x52\n"));
    EXPECT_EQ(1u, count("                 offset:0x0000 len:0x0001\n"));
}

// A close stops a running scan at once, and one waiting for its turn never
// starts: the next scan comes only after the 5 s of advertising the close
// restarted.
TEST_F(ScannerDemo, TheCloseEndsTheLinksScanning)
{
    Phone &p = connectingPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    size_t opens = 0;
    for (const bool midScan : {true, false})
    {
        SCOPED_TRACE(midScan ? "closed during a scan" : "closed between two scans");
        ASSERT_TRUE(p.wait(p.connect(image())));
        ASSERT_TRUE(imageSays(">>> Connection opened <<<", ++opens));
        ASSERT_TRUE(scanCycles(1, 5 * kSec)); // into the 1 s rhythm
        const size_t on = times(kSetScanEnable, 1).size();
        if (midScan)
        {
            ASSERT_TRUE(runUntil([&] { return times(kSetScanEnable, 1).size() > on; }, 2 * kSec));
            runFor(50 * kMs);
        }
        else
        {
            runFor(500 * kMs);
        }
        ASSERT_TRUE(p.wait(p.disconnect()));
        ASSERT_TRUE(imageSays(">>> Connection closed <<<", opens));
        const auto closes = events(kDisconnectionComplete);
        ASSERT_EQ(opens, closes.size());
        const uint64_t closedUs = closes.back();
        runFor(4 * kSec);
        const auto offs = times(kSetScanEnable, 0);
        ASSERT_FALSE(offs.empty());
        if (midScan)
        {
            EXPECT_GE(offs.back(), closedUs);
            EXPECT_LE(offs.back(), closedUs + 20000) << "the scan stops at the close";
        }
        for (uint64_t t : times(kSetScanEnable, 1))
        {
            EXPECT_LT(t, closedUs) << "a scan started after the close";
        }
        // The scan after the restarted advertising's 5 s.
        ASSERT_TRUE(scanCycles(1, 3 * kSec));
        EXPECT_GT(times(kSetScanEnable, 1).back(), closedUs + 4800000);
    }
}

// A close during a scan: the framework starts advertising again at the
// close, before the scan's stop comes, and the stop finds it advertising
// already. The scanner leaves it be: one set of parameters after the close,
// and the controller refuses nothing (parameters sent while it advertises
// would be refused with Command Disallowed).
TEST_F(ScannerDemo, AScanStoppedByACloseLeavesTheRestartedAdvertisingBe)
{
    Phone &p = connectingPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ASSERT_TRUE(p.wait(p.connect(image())));
    ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    ASSERT_TRUE(scanCycles(1, 5 * kSec));
    const size_t on = times(kSetScanEnable, 1).size();
    ASSERT_TRUE(runUntil([&] { return times(kSetScanEnable, 1).size() > on; }, 2 * kSec));
    runFor(50 * kMs);
    ASSERT_TRUE(p.wait(p.disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    const uint64_t closedUs = events(kDisconnectionComplete).back();
    runFor(2 * kSec);
    ASSERT_GE(times(kSetScanEnable, 0).back(), closedUs) << "no scan ran at the close";
    size_t params = 0;
    for (uint64_t t : times(kSetAdvParams))
    {
        params += t > closedUs ? 1 : 0;
    }
    EXPECT_EQ(1u, params);
    for (const auto &r : hciLog())
    {
        // Command Complete: code, length, packets, opcode, status.
        if (r.timeUs > closedUs && r.type == 0x04 && r.bytes.size() > 5 && r.bytes[0] == 0x0E)
        {
            EXPECT_NE(0x0C, r.bytes[5])
                << "opcode 0x" << std::hex << testsupport::get16(r.bytes, 3) << " refused";
        }
    }
    EXPECT_EQ(2u, count(">>> Advertising started <<<"));
}

// The tag's long press without a link deletes the bonds and the
// controller's resolving list, which the controller does not change while
// it scans: pressed during a scan, the device manager pauses the scan
// around the change (off before it, on again after it), the scan ends at
// its time, advertising starts again, once, and the rhythm goes on.
TEST_F(ScannerDemo, TheBondsGoAfterTheScanThatWasRunning)
{
    PhoneConfig pc;
    pc.privateAddress = true;
    Phone &p = connectingPhone(pc);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ASSERT_TRUE(p.wait(p.connect(image())));
    ASSERT_TRUE(p.wait(p.pair(), 40 * kSec));
    ASSERT_TRUE(p.pairing().has_value() && p.pairing()->ok() && p.pairing()->bonded);
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    runFor(5 * kSec); // the tag's discovery of the phone done
    ASSERT_TRUE(p.wait(p.disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    ASSERT_TRUE(bondedInImage());
    ASSERT_LE(1u, em->controller().resolvingListSize());
    ASSERT_TRUE(em->controller().addressResolutionEnabled());

    const size_t on = times(kSetScanEnable, 1).size();
    ASSERT_TRUE(runUntil([&] { return times(kSetScanEnable, 1).size() > on; }, 7 * kSec));
    const size_t starts = count(">>> Advertising started <<<");
    const uint64_t scanStart = times(kSetScanEnable, 1).back();
    buttonCode(APP_UI_BTN_1_LONG); // 50 ms into the scan
    ASSERT_TRUE(scanCycles(1, kSec));
    runFor(200 * kMs);
    EXPECT_FALSE(bondedInImage());
    EXPECT_EQ(0u, em->controller().resolvingListSize());
    EXPECT_FALSE(em->controller().addressResolutionEnabled());
    const auto clears = times(kClearResolvingList);
    const auto scanOff = times(kSetScanEnable, 0);
    const auto scanOn = times(kSetScanEnable, 1);
    ASSERT_EQ(1u, clears.size());
    // Never changed while scanning: the scan was off at the change.
    EXPECT_TRUE(std::any_of(scanOff.begin(), scanOff.end(), [&](uint64_t t)
                            { return t > scanStart && t < clears[0]; }))
        << "changed while scanning";
    EXPECT_TRUE(std::any_of(scanOn.begin(), scanOn.end(), [&](uint64_t t)
                            { return t > clears[0]; }))
        << "the scan did not go on after the change";
    EXPECT_EQ(starts + 1, count(">>> Advertising started <<<"));
    // The next scan after the 5 s of advertising.
    ASSERT_TRUE(scanCycles(1, 6 * kSec));
}

} // namespace

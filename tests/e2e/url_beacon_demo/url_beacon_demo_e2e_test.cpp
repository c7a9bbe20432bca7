// The URL beacon as flashed (url_beacon_demo) on its virtual board, with
// the phone peer (BlueZ's host): its frame, scan response and random static
// address on air, the connectable period and the button, the System ID, and
// its settings written over the URI configuration service, lock included.
//
// Periods of the scheduler count ticks of 5/512 s: the 30 s connectable
// period is 3000 ticks.
#include "image_fixture.hpp"

#include <optional>

#include "bring_up_rows.hpp"
#include "dm_api.h"
#include "mv_shell_orvane2.h"
#include "uribeacon_api.h"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kTick = 5 * sim::kNsPerSec / 512;

// The configuration service's handles.
constexpr uint16_t kLock = 0x85, kUnlock = 0x88, kUriData = 0x8B, kUriFlags = 0x8E;
constexpr uint16_t kPwrLevels = 0x91, kPwrMode = 0x94, kPeriod = 0x97, kReset = 0x9A;
constexpr uint16_t kSystemId = 0x34;

constexpr uint8_t kAdvInd = 0, kAdvNonconnInd = 3, kScanRsp = 4;
constexpr uint8_t kAttErrAuthor = 0x08;

// The frame's head: flags, the 0xFEAA service, its service data's length
// (URI length + 5), type and UUID, the URI flags and the power (mode 1 of
// the default levels: -60 dBm).
const Bytes kHead = {0x02, 0x01, 0x05, 0x03, 0x03, 0xAA, 0xFE};
// The default URI (the build's setting), "https://" "sdk" ".com".
const Bytes kDefaultUri = {0x03, 0x73, 0x64, 0x6B, 0x07};

// The 31-byte frame of `uri` with `flags` and `power`.
Bytes frameOf(const Bytes &uri, uint8_t flags = 0x10, uint8_t power = 0xC4)
{
    Bytes f = kHead;
    f.insert(f.end(), {static_cast<uint8_t>(uri.size() + 5), 0x16, 0xAA, 0xFE, flags, power});
    f.insert(f.end(), uri.begin(), uri.end());
    f.resize(31, 0x00);
    return f;
}

class UrlBeaconDemo : public testsupport::Orvane2Image
{
  protected:
    // The phone scans (active, window = interval) for `t`: the beacon's
    // reports, told by the frame's head, and the beacon's address.
    std::vector<AdvReport> scanFor(sim::Time t)
    {
        std::vector<AdvReport> mine;
        for (const AdvReport &r : scanReports(*phone, t, true, 0x60, 0x60))
        {
            const bool isFrame = r.data.size() >= kHead.size() &&
                                 std::equal(kHead.begin(), kHead.end(), r.data.begin());
            if (isFrame)
            {
                beacon = r.address;
            }
            if (beacon && r.address == *beacon)
            {
                mine.push_back(r);
            }
        }
        return mine;
    }

    static std::optional<AdvReport> lastOf(const std::vector<AdvReport> &reports, uint8_t type)
    {
        std::optional<AdvReport> last;
        for (const AdvReport &r : reports)
        {
            if (r.eventType == type)
            {
                last = r;
            }
        }
        return last;
    }

    // The times of the reports of one type.
    static std::vector<sim::Time> timesOf(const std::vector<AdvReport> &reports, uint8_t type)
    {
        std::vector<sim::Time> t;
        for (const AdvReport &r : reports)
        {
            if (r.eventType == type)
            {
                t.push_back(r.time);
            }
        }
        return t;
    }

    // The phone finds the beacon and connects while it is connectable.
    void connect()
    {
        if (!phone)
        {
            addPhone();
        }
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        if (!beacon)
        {
            scanFor(2 * kSec);
        }
        ASSERT_TRUE(beacon.has_value());
        ASSERT_TRUE(phone->wait(phone->connect(*beacon)));
        ASSERT_TRUE(imageSays(">>> Connection opened <<<", ++opens));
    }

    void disconnect()
    {
        ASSERT_TRUE(phone->wait(phone->disconnect()));
        runFor(100 * kMs);
    }

    // The phone pairs as phones do, asking for a bond, and keeps the key.
    void pair() { pairPhone(*phone); }
    static void pairPhone(Phone &p)
    {
        ASSERT_TRUE(p.config().security.bonding);
        ASSERT_TRUE(p.wait(p.pair()));
        ASSERT_TRUE(p.pairing().has_value());
        ASSERT_TRUE(p.pairing()->ok())
            << "status " << int(p.pairing()->status) << " reason " << int(p.pairing()->reason)
            << " from the beacon " << p.pairing()->reasonFromPeer;
        EXPECT_TRUE(p.pairing()->bonded);
    }

    // A write's ATT result (0 accepted).
    uint8_t write(uint16_t handle, const Bytes &value)
    {
        const RequestPtr w = phone->write(handle, value);
        EXPECT_TRUE(phone->wait(w));
        runFor(20 * kMs);
        return w->ok ? 0 : w->attError;
    }

    std::optional<Address> beacon;
    size_t opens = 0;
};

TEST_F(UrlBeaconDemo, TheBringUpAndTheShellRecordMatchTheImagesRow)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"Orvane2 Dozara EddyStone URL Example\n", "HciDrvRadioBoot complete\n",
                  "URI starting app\n", "UriBeacon got evt 32\n", ">>> Reset complete <<<\n",
                  "UriBeacon got evt 33\n", ">>> Advertising started <<<\n"}))
        << trace();
    // The store keeps nothing: every setting is the default, none is read.
    EXPECT_EQ(0u, count("from param DB"));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("url_beacon_demo",
                                 {{"UriBeaconHandler", UriBeaconHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler},
                                  {"button_handler", button_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"button_handler", &ButtonHandlerId}}));
}

// The frame and the scan response from a random static address, connectable
// every second for 30 s, then non-connectable; button 0 gives 30 s of
// connectable advertising again.
TEST_F(UrlBeaconDemo, AdvertisesTheFrameConnectableFor30sThenNonConnectable)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const sim::Time started = board.clock().now();
    const std::vector<AdvReport> first = scanFor(4 * kSec);
    ASSERT_TRUE(beacon.has_value());
    EXPECT_EQ(Address::Type::Random, beacon->type);
    EXPECT_EQ(0xC0, beacon->bytes[5] & 0xC0) << "a static address has its top bits 11";
    EXPECT_NE(image().bytes, beacon->bytes);

    const std::optional<AdvReport> adv = lastOf(first, kAdvInd);
    ASSERT_TRUE(adv.has_value());
    EXPECT_EQ(frameOf(kDefaultUri), adv->data);
    const std::optional<AdvReport> rsp = lastOf(first, kScanRsp);
    ASSERT_TRUE(rsp.has_value());
    EXPECT_EQ((Bytes{0x07, 0x09, 'U', 'r', 'i', 'B', 'c', 'n', 0x11, 0x07, 0xD8, 0x81, 0xC9,
                     0x1A, 0xB9, 0x99, 0x96, 0xAB, 0xBA, 0x40, 0x86, 0x87, 0x80, 0x20, 0x0C, 0xEE}),
              rsp->data);
    const std::vector<sim::Time> t = timesOf(first, kAdvInd);
    ASSERT_GE(t.size(), 3u);
    for (size_t i = 1; i < t.size(); i++)
    {
        EXPECT_GE(t[i] - t[i - 1], 1000 * kMs);
        EXPECT_LE(t[i] - t[i - 1], 1012 * kMs);
    }
    EXPECT_FALSE(lastOf(first, kAdvNonconnInd).has_value());

    // The connectable period ends after 3000 ticks.
    runUntil([&] { return board.clock().now() >= started + 3000 * kTick + 2 * kSec; }, 40 * kSec);
    const std::vector<AdvReport> later = scanFor(4 * kSec);
    EXPECT_FALSE(lastOf(later, kAdvInd).has_value());
    const std::optional<AdvReport> nonconn = lastOf(later, kAdvNonconnInd);
    ASSERT_TRUE(nonconn.has_value());
    EXPECT_EQ(frameOf(kDefaultUri), nonconn->data);
    EXPECT_FALSE(lastOf(later, kScanRsp).has_value());

    evb->setButton(0, true);
    runFor(200 * kMs);
    evb->setButton(0, false);
    runFor(500 * kMs);
    EXPECT_TRUE(lastOf(scanFor(3 * kSec), kAdvInd).has_value());
    runFor(30 * kSec);
    const std::vector<AdvReport> after = scanFor(3 * kSec);
    EXPECT_FALSE(lastOf(after, kAdvInd).has_value());
    EXPECT_TRUE(lastOf(after, kAdvNonconnInd).has_value());
}

// Each reset of the device gives a new random static address.
TEST_F(UrlBeaconDemo, EachResetGivesANewStaticAddress)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    std::vector<BdAddr> seen;
    for (int reset = 0; reset < 3; reset++)
    {
        if (reset > 0)
        {
            evb->callInImage([] { DmDevReset(); }, "device reset");
            ASSERT_TRUE(imageSays(">>> Reset complete <<<", reset + 1));
            ASSERT_TRUE(imageSays(">>> Advertising started <<<", reset + 1));
        }
        beacon.reset();
        ASSERT_FALSE(scanFor(3 * kSec).empty());
        ASSERT_TRUE(beacon.has_value());
        EXPECT_EQ(Address::Type::Random, beacon->type);
        EXPECT_EQ(0xC0, beacon->bytes[5] & 0xC0);
        for (const BdAddr &before : seen)
        {
            EXPECT_NE(before, beacon->bytes) << "after reset " << reset;
        }
        seen.push_back(beacon->bytes);
    }
}

// The System ID is the controller's address a0..a5 as a0 a1 a2 FE FF a3 a4 a5.
TEST_F(UrlBeaconDemo, TheSystemIdComesFromTheControllersAddress)
{
    connect();
    const RequestPtr r = phone->read(kSystemId);
    ASSERT_TRUE(phone->wait(r));
    ASSERT_TRUE(r->ok);
    const auto a = em->controller().publicAddress();
    EXPECT_EQ((Bytes{a[0], a[1], a[2], 0xFE, 0xFF, a[3], a[4], a[5]}), r->value);
}

// Settings written over GATT go into the frame the beacon sends after the
// close (connectable again), each with its trace and the store's failure.
TEST_F(UrlBeaconDemo, WrittenSettingsAreOnAirAfterTheClose)
{
    connect();
    const Bytes uri2 = {0x02, 'a'}; // "http://a"
    EXPECT_EQ(0, write(kUriData, uri2));
    EXPECT_EQ(0, write(kPwrMode, {0x02}));
    EXPECT_EQ(0, write(kUriFlags, {0x11}));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"URI upd URI data\n", "URI = http://a\n", "URI failed to wr hostcfg\n",
                  "URI upd tx pwr mode 2\n", "URI failed to wr hostcfg\n",
                  "URI upd URI flags 11\n", "URI failed to wr hostcfg\n"}))
        << trace();
    disconnect();
    const std::optional<AdvReport> adv = lastOf(scanFor(3 * kSec), kAdvInd);
    ASSERT_TRUE(adv.has_value());
    // Length byte 7, power -40 dBm, zeros from offset 15.
    EXPECT_EQ(frameOf(uri2, 0x11, 0xD8), adv->data);
    EXPECT_EQ(0x07, adv->data[7]);
    EXPECT_EQ(Bytes(16, 0x00), Bytes(adv->data.begin() + 15, adv->data.end()));
}

// The beacon period sets the interval of the next start: 5 ms is raised to
// 20 ms (32 units), 20000 ms cut to 10240 ms (16384 units), and 0 stops
// advertising.
TEST_F(UrlBeaconDemo, TheBeaconPeriodSetsTheSpacingOnAir)
{
    const struct
    {
        Bytes period;
        sim::Time spacing; // 0: no advertising
        sim::Time scan;
        const char *trace;
    } cases[] = {
        {{0x05, 0x00}, 20 * kMs, 1 * kSec, "URI upd beacon period 20\n"},
        {{0x20, 0x4E}, 10240 * kMs, 21 * kSec, "URI upd beacon period 20000\n"},
        {{0x00, 0x00}, 0, 3 * kSec, "URI upd beacon period 0\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.trace);
        // Button 0: 30 s of connectable advertising from now.
        evb->setButton(0, true);
        runFor(200 * kMs);
        evb->setButton(0, false);
        connect();
        EXPECT_EQ(0, write(kPeriod, c.period));
        EXPECT_EQ(1u, count(c.trace)) << trace();
        disconnect();
        const std::vector<sim::Time> t = timesOf(scanFor(c.scan), kAdvInd);
        if (c.spacing == 0)
        {
            EXPECT_TRUE(t.empty());
            continue;
        }
        ASSERT_GE(t.size(), 2u);
        for (size_t i = 1; i < t.size(); i++)
        {
            // Less by up to a channel's time when the phone heard two events
            // on different channels.
            EXPECT_GE(t[i] - t[i - 1], c.spacing - kMs);
            EXPECT_LE(t[i] - t[i - 1], c.spacing + 12 * kMs);
        }
    }
    // A period of 0 is not stored: one store failure for each other.
    EXPECT_EQ(2u, count("URI failed to wr hostcfg"));
}

// An 18-byte URI of long expansions decodes to more text than the print
// buffer holds: the print is cut at its end, the frame takes all 18 bytes.
TEST_F(UrlBeaconDemo, ALongUriIsPrintedCutAndFillsTheFrame)
{
    connect();
    Bytes uri = {0x01}; // "https://www."
    uri.insert(uri.end(), 17, 0x04); // ".info/" each
    EXPECT_EQ(0, write(kUriData, uri));
    std::string text = "https://www.";
    while (text.size() < 35)
    {
        text += ".info/";
    }
    text.resize(35);
    EXPECT_EQ(1u, count("URI = " + text + "\n")) << trace();
    disconnect();
    const std::optional<AdvReport> adv = lastOf(scanFor(3 * kSec), kAdvInd);
    ASSERT_TRUE(adv.has_value());
    EXPECT_EQ(frameOf(uri), adv->data);
    EXPECT_EQ(31u, adv->data.size());
}

// A phone bonds with the beacon (a bonding request is what phones send),
// locks it, comes back in the next connectable period with the stored key
// and unlocks it; after that bond, another phone bonds in its own period.
TEST_F(UrlBeaconDemo, BondingPhonesLockAndComeBackWithTheirKeyToUnlock)
{
    const Bytes code = {0xC0, 0xDE, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    connect();
    pair();
    EXPECT_EQ(0, write(kLock, code));
    EXPECT_EQ(1u, count("URI upd lock state 1\n"));
    EXPECT_EQ(kAttErrAuthor, write(kUriFlags, {0x12}));
    disconnect();

    connect();
    const RequestPtr e = phone->encrypt();
    ASSERT_TRUE(phone->wait(e));
    ASSERT_TRUE(e->ok) << "status " << int(e->hciStatus);
    EXPECT_EQ(1u, phone->pairings().size()) << "the stored key, no new pairing";
    EXPECT_EQ(kAttErrAuthor, write(kUriFlags, {0x12})) << "still locked";
    EXPECT_EQ(0, write(kUnlock, code));
    EXPECT_EQ(1u, count("URI upd lock state 0\n"));
    EXPECT_EQ(0, write(kUriFlags, {0x12}));
    disconnect();

    Phone &other = addPeer(0x0B);
    ASSERT_TRUE(other.wait(other.connect(*beacon)));
    ASSERT_TRUE(imageSays(">>> Connection opened <<<", ++opens));
    pairPhone(other);
    const RequestPtr w = other.write(kLock, code);
    ASSERT_TRUE(other.wait(w));
    EXPECT_TRUE(w->ok) << "refused with " << int(w->attError);
    runFor(20 * kMs);
    EXPECT_EQ(2u, count("URI upd lock state 1\n"));
}

// The lock: only on an encrypted link; locked, settings are refused; a
// wrong code leaves it locked, the right one unlocks; a reset write brings
// the defaults back through the write callback.
TEST_F(UrlBeaconDemo, TheLockGuardsTheSettingsUntilTheRightUnlock)
{
    const Bytes code = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    Bytes wrong = code;
    wrong[15] ^= 0x01;
    connect();
    EXPECT_NE(0, write(kLock, code)) << "a lock on an unencrypted link";
    EXPECT_EQ(0u, count("URI profile locking"));
    pair();

    Bytes longer = code;
    longer.push_back(16);
    EXPECT_NE(0, write(kLock, longer));
    EXPECT_EQ(0u, count("URI profile locking"));

    EXPECT_EQ(0, write(kLock, code));
    EXPECT_TRUE(testsupport::tracedInOrder(trace(), {"URI profile locking\n",
                                                     "URI upd lock state 1\n",
                                                     "URI failed to wr lock state\n"}))
        << trace();
    EXPECT_EQ(kAttErrAuthor, write(kUriFlags, {0x12}));
    EXPECT_EQ(kAttErrAuthor, write(kPwrMode, {0x03}));
    EXPECT_EQ(0u, count("URI upd URI flags"));

    EXPECT_EQ(kAttErrAuthor, write(kUnlock, wrong));
    EXPECT_EQ(1u, count("URI profile lock mismatch"));
    EXPECT_EQ(kAttErrAuthor, write(kUriFlags, {0x12}));

    EXPECT_EQ(0, write(kUnlock, code));
    EXPECT_TRUE(testsupport::tracedInOrder(trace(), {"URI profile unlocking\n",
                                                     "URI upd lock state 0\n",
                                                     "URI failed to wr lcok state\n"}))
        << trace();

    // Changed settings, then the reset write: URI, flags 0x10, mode 1,
    // period 1000 and the cleared code, each through the callback.
    EXPECT_EQ(0, write(kUriData, {0x02, 'b'}));
    EXPECT_EQ(0, write(kPwrMode, {0x03}));
    const size_t before = trace().size();
    EXPECT_EQ(0, write(kReset, {0x01}));
    const std::string resetLines = trace().substr(before);
    EXPECT_TRUE(testsupport::tracedInOrder(
        resetLines, {"URI upd URI data\n", "URI = https://sdk.com\n", "URI upd URI flags 10\n",
                     "URI upd tx pwr mode 1\n", "URI upd beacon period 1000\n", "URI upd lock\n"}))
        << resetLines;
    disconnect();
    const std::optional<AdvReport> adv = lastOf(scanFor(3 * kSec), kAdvInd);
    ASSERT_TRUE(adv.has_value());
    EXPECT_EQ(frameOf(kDefaultUri), adv->data);
}

} // namespace

// The central test image on the virtual orvane2_blue_evb against peers in
// the same process: eleven plain advertisers (controllers driven straight
// through HCI) for the scan-result table, the phone peer (BlueZ's protocol
// code) advertising as a peripheral for pairing, bonding, encrypted
// reconnection and its private address, and the dual-role build against a
// controller hardware error.
//
// The image prints the framework's UI lines and a few of its own; the
// tests read them, what the phone saw, and the image's HCI log.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_central.h"
#include "app_central_logs.hpp"
#include "image_world.hpp"
#include "sim/controller/controller.hpp"
#include "sim/controller/hci.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"

namespace
{

using namespace sim::peers::phone;
using namespace centrale2e;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

// The phone's advertising: general discoverable, its complete local name.
const Bytes kPhoneAdv = {0x02, 0x01, 0x06, 0x06, 0x09, 'P', 'h', 'o', 'n', 'e'};

// A plain advertiser: a controller of its own, told through HCI to
// advertise connectable, undirected, with a name that is not looked for.
class Beacon
{
  public:
    Beacon(sim::radio::Air &air, uint8_t n)
    {
        sim::controller::ControllerConfig cfg;
        cfg.bdAddr = {n, 0x00, 0x00, 0x00, 0xBE, 0xAC};
        cfg.seed = 100 + n;
        controller_ = std::make_unique<sim::controller::Controller>(
            air, cfg, sim::radio::Position{1.0 + n * 0.1, 1.0, 0});
        host_ = std::make_unique<sim::controller::HciHost>(*controller_);
        namespace op = sim::controller::op;
        const uint16_t interval = static_cast<uint16_t>(160 + n * 7); // about 100 ms, apart
        host_->send(op::kLeSetAdvParams, sim::controller::Bytes{}
                                             .u16(interval)
                                             .u16(interval)
                                             .u8(0) // ADV_IND
                                             .u8(0)
                                             .u8(0)
                                             .put(std::vector<uint8_t>(6, 0))
                                             .u8(0x07)
                                             .u8(0)
                                             .v);
        std::vector<uint8_t> data(32, 0);
        const uint8_t elems[] = {0x02, 0x01, 0x06, 0x04,
                                 0x09, 'B',  'c',  static_cast<uint8_t>('0' + n)};
        data[0] = sizeof(elems);
        std::memcpy(&data[1], elems, sizeof(elems));
        host_->send(op::kLeSetAdvData, data);
        host_->send(op::kLeSetAdvEnable, {1});
    }
    ~Beacon()
    {
        host_.reset();
        controller_.reset();
    }

  private:
    std::unique_ptr<sim::controller::Controller> controller_;
    std::unique_ptr<sim::controller::HciHost> host_;
};

class AppCentral : public testsupport::ImageWorld
{
  protected:
    void TearDown() override
    {
        beacons.clear();
        ImageWorld::TearDown();
    }

    static app_central_config_t defaults()
    {
        app_central_config_t c;
        app_central_default_config(&c);
        std::strcpy(c.peerName, "Phone");
        return c;
    }

    void start(const app_central_config_t &image)
    {
        logHci("app-central");
        buildChip();
        cfg = image;
        board.run([this] { app_central_main(&cfg); }, board.clock().now());
    }

    Phone *addPhone(PhoneConfig pc) { return &ImageWorld::addPhone(pc); }

    void advertise()
    {
        AdvertisingParameters adv;
        adv.data = kPhoneAdv;
        ASSERT_TRUE(phone->wait(phone->startAdvertising(adv)));
    }

    // The image looks again as soon as a scan ends without its peer, and the
    // next scan's start clears the results: they are read in between, while
    // that start's command is on its way (a fraction of a millisecond).
    bool scanStopped()
    {
        constexpr sim::Time kStep = 20 * sim::kNsPerUs;
        const bool ok = testsupport::runBoardInSteps(
            board, [&] { return count(">>> Scanning stopped <<<") >= 1; },
            board.clock().now() + 6 * kSec, kStep);
        EXPECT_TRUE(ok) << "the scan did not stop:\n" << trace();
        return ok;
    }

    // The SMP PDUs with this code the phone received from the image.
    size_t smpFromImage(uint8_t code)
    {
        size_t n = 0;
        for (const FixedChannelPdu &f : phone->fixedChannelLog())
        {
            if (f.cid == kSmpCid && !f.pdu.empty() && f.pdu[0] == code)
            {
                n++;
            }
        }
        return n;
    }

    app_central_config_t cfg{};
    std::vector<std::unique_ptr<Beacon>> beacons;
};

// ---- Scanning ----

TEST_F(AppCentral, ElevenAdvertisersGiveTenResultsEachOnce)
{
    start(defaults());
    for (uint8_t n = 0; n < 11; n++)
    {
        beacons.push_back(std::make_unique<Beacon>(*medium, n));
    }
    ASSERT_TRUE(imageSays(">>> Scanning started <<<"));
    // Active scanning: each advertiser is heard with its advertising and
    // its scan response, more than once on a 4 s scan.
    ASSERT_TRUE(scanStopped());
    EXPECT_EQ(1u, count("Scan results: 10\n"));
    EXPECT_EQ(0u, count(">>> Connection opened <<<"));
    // The table the image kept (read while it waits): ten different
    // advertisers, nothing at index 10.
    std::set<uint8_t> seen;
    for (uint8_t i = 0; i < APP_SCAN_RESULT_MAX; i++)
    {
        const appDevInfo_t *r = AppScanGetResult(i);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(0xAC, r->addr[5]);
        seen.insert(r->addr[0]);
    }
    EXPECT_EQ(10u, seen.size());
    EXPECT_EQ(nullptr, AppScanGetResult(APP_SCAN_RESULT_MAX));
}

TEST_F(AppCentral, AnAdvertiserHeardAgainAndAgainKeepsOneEntry)
{
    start(defaults());
    for (uint8_t n = 0; n < 3; n++)
    {
        beacons.push_back(std::make_unique<Beacon>(*medium, n));
    }
    ASSERT_TRUE(scanStopped());
    // Each reached the host at least twice (advertising and scan response).
    std::map<uint8_t, size_t> reports;
    for (const testsupport::SnoopRecord &r : hciLog())
    {
        const Bytes &b = r.bytes;
        // LE Advertising Report, one report each: type, address type, address.
        if (r.type == 0x04 && b.size() >= 12 && b[0] == 0x3E && b[2] == 0x02 && b[11] == 0xAC)
        {
            reports[b[6]]++;
        }
    }
    ASSERT_EQ(3u, reports.size());
    for (const auto &[n, heard] : reports)
    {
        EXPECT_GE(heard, 2u) << "advertiser " << int(n);
    }
    EXPECT_EQ(1u, count("Scan results: 3\n"));
    EXPECT_EQ(3, AppScanGetNumResults());
    EXPECT_NE(nullptr, AppScanGetResult(2));
    EXPECT_EQ(nullptr, AppScanGetResult(3)); // a free entry
}

// ---- Against the phone as a peripheral ----

TEST_F(AppCentral, ThePhoneBondsAndTheNextLinkEncryptsWithTheStoredKey)
{
    app_central_config_t c = defaults();
    c.links = 2;
    start(c);
    addPhone({});
    advertise();
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    ASSERT_TRUE(phone->runUntil([&] { return phone->pairing().has_value(); }, 5 * kSec,
                                "the phone's pairing to end"));
    EXPECT_TRUE(phone->pairing()->ok());
    EXPECT_TRUE(phone->pairing()->bonded);
    EXPECT_TRUE(phone->pairing()->secureConnections);
    // The keys the phone distributed: its LTK (Secure Connections: the
    // peer's LTK on the central) and its IRK; the signing key was not asked
    // for.
    EXPECT_EQ(1u, count("Bond keys 0x06\n"));
    EXPECT_EQ(1u, count("Link 1 bonded\n"));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));

    advertise();
    ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", 2));
    EXPECT_EQ(1u, count("Link 1 bond record: valid\n"));
    EXPECT_EQ(2u, count("Link 1 bonded\n"));
    EXPECT_EQ(1u, smpFromImage(kSmpPairingRequest)) << "the reconnection did not pair";
    EXPECT_EQ(1u, phone->pairings().size());
    ASSERT_TRUE(phone->link().has_value());
    EXPECT_TRUE(phone->link()->encrypted);
    ASSERT_TRUE(imageSays(">>> Connection closed <<<", 2));
    EXPECT_TRUE(runUntil([] { return app_central_done(); }, kSec));
}

TEST_F(AppCentral, ASecurityRequestOnAnEncryptedLinkIsIgnored)
{
    app_central_config_t c = defaults();
    c.sec.initiateSec = FALSE; // security on the peripheral's request only
    c.closeAfterMs = 0;
    start(c);
    addPhone({});
    advertise();
    ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    ASSERT_TRUE(phone->wait(phone->pair(), 40 * kSec));
    ASSERT_TRUE(phone->pairing()->ok());
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    const size_t encryptions = commandCount(hciLog(), kLeStartEncryption);
    // A Security Request (bonding, Secure Connections) on the encrypted link.
    phone->sendFixed(kSmpCid, {0x0B, 0x09});
    phone->runFor(3 * kSec);
    EXPECT_EQ(encryptions, commandCount(hciLog(), kLeStartEncryption));
    EXPECT_EQ(1u, smpFromImage(kSmpPairingRequest));
    EXPECT_EQ(1u, phone->pairings().size());
    EXPECT_TRUE(phone->connected());
}

// The phone on a resolvable private address after bonding: a new address
// on every advertising. The central finds it by the IRK it kept: in its
// controller's resolving list, or, without controller privacy, by the
// framework's resolution against the bond records.
class AppCentralPrivatePeer : public AppCentral, public ::testing::WithParamInterface<bool>
{
};

TEST_P(AppCentralPrivatePeer, TheBondedPhoneOnANewPrivateAddressIsResolvedAndConnected)
{
    const bool controllerPrivacy = GetParam();
    emConfig.controller.privacy = controllerPrivacy;
    app_central_config_t c = defaults();
    c.links = 2;
    start(c);
    PhoneConfig pc;
    pc.privateAddress = true;
    addPhone(pc);
    ASSERT_TRUE(phone->address().isResolvablePrivate());
    // Unknown, on a private address, and no bond holds an IRK yet: a new
    // peer, found by its name.
    advertise();
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    EXPECT_EQ(1u, count("Bond keys 0x06\n"));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));

    phone->rotatePrivateAddress();
    advertise();
    ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", 2, 15 * kSec));
    EXPECT_EQ(1u, count("Link 1 bond record: valid\n"));
    EXPECT_EQ(2u, count("Link 1 bonded\n"));
    EXPECT_EQ(1u, smpFromImage(kSmpPairingRequest)) << "the reconnection did not pair";
    ASSERT_TRUE(phone->link().has_value());
    EXPECT_TRUE(phone->link()->encrypted);
    // With controller privacy the link is made to the identity address (the
    // controller resolves), else to the private address the host resolved.
    std::vector<uint8_t> create;
    for (const testsupport::SnoopRecord &r : hciLog())
    {
        if (testsupport::isCommand(r, kLeCreateConn) && r.bytes.size() >= 15)
        {
            create.assign(r.bytes.begin() + 3, r.bytes.end());
        }
    }
    ASSERT_GE(create.size(), 12u);
    const Address peer = controllerPrivacy ? phone->identity() : phone->address();
    EXPECT_EQ(controllerPrivacy ? 0 : 1, create[5]);
    EXPECT_TRUE(std::equal(peer.bytes.begin(), peer.bytes.end(), create.begin() + 6));
}

INSTANTIATE_TEST_SUITE_P(ByTheControllerAndByTheHost, AppCentralPrivatePeer, ::testing::Bool());

// ---- The dual-role build ----

TEST_F(AppCentral, TheDualRoleImageHoldsALinkInEachRoleEachSecuredByItsHalf)
{
    app_central_config_t c = defaults();
    c.dualRole = true;
    c.closeAfterMs = 0;
    start(c);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    // The phone as a peripheral: the central half connects and pairs.
    addPhone({});
    advertise();
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    EXPECT_EQ(1u, count("Bond keys 0x06\n"));
    // A second phone connects to the peripheral half, and pairs as central.
    PhoneConfig pc2;
    pc2.name = "phone2";
    pc2.identity = Address::publicAddress("00:00:00:00:00:0B");
    pc2.seed = 2;
    pc2.position = {0, 2, 0};
    Phone second(*medium, pc2);
    failTestOnTimeout(second);
    second.setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                     { return testsupport::runBoardInSteps(board, pred, deadline, kMs); });
    ASSERT_TRUE(second.runUntil([&] { return second.ready(); }, kSec, "the second phone"));
    ASSERT_TRUE(second.wait(second.connect(Address::publicAddress("00:00:00:00:00:01"))));
    ASSERT_TRUE(second.wait(second.pair(), 40 * kSec));
    EXPECT_TRUE(second.pairing()->ok());
    EXPECT_TRUE(second.pairing()->bonded);
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<", 2));

    // One link of each role, each bound to its bond.
    dmConnId_t ids[APP_MAX_CONN];
    ASSERT_EQ(2, AppConnOpenList(ids));
    EXPECT_NE(DmConnRole(ids[0]), DmConnRole(ids[1]));
    for (dmConnId_t id : {ids[0], ids[1]})
    {
        EXPECT_TRUE(AppDbRecordInUse(AppDbGetHdl(id))) << "link " << int(id);
    }
    // The peripheral link closes: the peripheral half advertises again; the
    // central link stays.
    const size_t starts = count(">>> Advertising started <<<");
    ASSERT_TRUE(second.wait(second.disconnect()));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", starts + 1));
    EXPECT_TRUE(phone->connected());
    EXPECT_EQ(1, AppConnOpenList(ids));
    EXPECT_EQ(DM_ROLE_MASTER, DmConnRole(ids[0]));
    second.runFor(100 * kMs);
}

TEST_F(AppCentral, TheDualRoleImageRebootsTheRadioOnceOnAHardwareError)
{
    app_central_config_t c = defaults();
    c.dualRole = true;
    start(c);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ASSERT_TRUE(imageSays(">>> Scanning started <<<"));
    const size_t resetsBefore = commandCount(hciLog(), kReset);
    em->emitEvent(0x10, {0x01});
    ASSERT_TRUE(imageSays(">>> Reset complete <<<", 2));
    // Both halves run again: advertising and scanning start afresh.
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    ASSERT_TRUE(imageSays(">>> Scanning started <<<", 2));
    runUntil(nullptr, 3 * kSec);
    EXPECT_EQ(resetsBefore + 1, commandCount(hciLog(), kReset));
    EXPECT_EQ(2u, count(">>> Reset complete <<<"));
}

TEST_F(AppCentral, TheCentralImageRebootsTheRadioOnAHardwareError)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Scanning started <<<"));
    const size_t resetsBefore = commandCount(hciLog(), kReset);
    em->emitEvent(0x10, {0x01});
    ASSERT_TRUE(imageSays(">>> Reset complete <<<", 2));
    ASSERT_TRUE(imageSays(">>> Scanning started <<<", 2));
    EXPECT_EQ(resetsBefore + 1, commandCount(hciLog(), kReset));
}

} // namespace

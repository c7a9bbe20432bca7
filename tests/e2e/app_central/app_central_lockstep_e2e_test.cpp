// The central test image against the peripheral test image, each on its own
// virtual orvane2_blue_evb in a process of its own, in lockstep on one
// medium: a new link pairs and bonds with the keys the peripheral
// distributes, and the next link is encrypted with the stored key, without
// pairing; an AppConnOpen handed a record that was allocated but never
// validated binds the peer's own record; the dual-role build reboots its
// radio once on a controller hardware error and reconnects with its bond;
// at its open the central discovers the peripheral's GATT and GAP services
// and turns its Service Changed indications on.
//
// Both traces and both HCI logs are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app_central.h"
#include "app_central_logs.hpp"
#include "app_peripheral.h"
#include "lockstep_images.hpp"
#include "sim/controller/controller.hpp"
#include "stack_log_check.hpp"
#include "svc_core.h"

namespace
{

using namespace centrale2e;

const uint8_t kPeripheralAddr[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kCentralAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr sim::Time kEnd = 12 * sim::kNsPerSec;

struct PairRun
{
    stacke2e::LockstepRun run;
    std::string central, peripheral; // traces
};

app_peripheral_config_t peripheralDefaults()
{
    app_peripheral_config_t p;
    app_peripheral_default_config(&p);
    return p;
}

// The central runs until `links` links closed; the peripheral (p) stops
// after as many closes. `centralStep` runs in the central's process after
// each step of virtual time.
PairRun
runPair(const app_central_config_t &central, const std::string &name, sim::Time end = kEnd,
        std::function<void(const std::string &, sim::controller::Controller &)> centralStep = {},
        const app_peripheral_config_t &p = peripheralDefaults())
{
    const size_t links = central.links;

    stacke2e::LockstepImage peripheral, centralImage;
    std::copy(kPeripheralAddr, kPeripheralAddr + 6, peripheral.bdAddr);
    peripheral.seed = 60;
    peripheral.entry = [p] { app_peripheral_main(&p); };
    peripheral.done = [] { return true; };
    peripheral.afterStep = [links](const std::string &trace, sim::controller::Controller &)
    {
        if (occurrencesOf(trace, ">>> Connection closed <<<") >= links)
        {
            app_peripheral_stop();
        }
    };
    std::copy(kCentralAddr, kCentralAddr + 6, centralImage.bdAddr);
    centralImage.seed = 61;
    centralImage.entry = [central] { app_central_main(&central); };
    centralImage.done = app_central_done;
    centralImage.afterStep = centralStep;

    PairRun r;
    r.run = stacke2e::runLockstep(name, {peripheral, centralImage}, end);
    if (r.run.traces.size() == 2)
    {
        r.peripheral = r.run.traces[0];
        r.central = r.run.traces[1];
    }
    return r;
}

// Both HCI logs decode; then the run's files go.
app_central_config_t twoLinks()
{
    app_central_config_t c;
    app_central_default_config(&c);
    c.links = 2;
    return c;
}

TEST(AppCentralLockstep, ANewLinkBondsAndTheNextIsEncryptedWithTheStoredKey)
{
    const PairRun r = runPair(twoLinks(), "app-central-bond");
    ASSERT_EQ("", r.run.error);
    ASSERT_EQ(2u, r.run.ok.size());
    EXPECT_TRUE(r.run.ok[0]) << "peripheral:\n" << r.peripheral;
    EXPECT_TRUE(r.run.ok[1]) << "central:\n" << r.central;

    // The first link pairs: the peripheral's LTK (Secure Connections: the
    // peer's LTK on the central) and its IRK make the record's key mask.
    EXPECT_EQ(1u, occurrencesOf(r.central, "Link 1 bond record: none\n")) << r.central;
    EXPECT_EQ(1u, occurrencesOf(r.central, "Bond keys 0x06\n")) << r.central;
    // The second is bound to that record and encrypted with its key.
    EXPECT_EQ(1u, occurrencesOf(r.central, "Link 1 bond record: valid\n")) << r.central;
    EXPECT_EQ(2u, occurrencesOf(r.central, "Link 1 bonded\n")) << r.central;
    EXPECT_EQ(2u, occurrencesOf(r.central, ">>> Connection encrypted <<<"));
    EXPECT_EQ(1u, occurrencesOf(r.central, ">>> Pairing completed successfully <<<"));
    EXPECT_EQ(1u, occurrencesOf(r.peripheral, ">>> Pairing completed successfully <<<"));
    EXPECT_EQ(2u, occurrencesOf(r.peripheral, ">>> Connection encrypted <<<"));

    const std::vector<testsupport::SnoopRecord> central = readLog(r.run.logs[1]);
    EXPECT_EQ(1u, smpSent(central, kSmpPairingRequest)) << "the reconnection did not pair";
    EXPECT_EQ(2u, commandCount(central, kLeCreateConn));
    // The pairing's encryption and the reconnection's, with the same key:
    // the LTK the pairing made, kept as the peer's (random number and EDIV
    // 0, as Secure Connections has them).
    std::vector<std::vector<uint8_t>> starts;
    for (const testsupport::SnoopRecord &rec : central)
    {
        const std::vector<uint8_t> &b = rec.bytes;
        if (testsupport::isCommand(rec, kLeStartEncryption) && b.size() == 3 + 28)
        {
            starts.emplace_back(b.begin() + 5, b.end()); // random, EDIV, key
        }
    }
    ASSERT_EQ(2u, starts.size());
    EXPECT_EQ(starts[0], starts[1]);
    EXPECT_EQ(std::vector<uint8_t>(10, 0),
              std::vector<uint8_t>(starts[1].begin(), starts[1].begin() + 10));
    // The peripheral answered both key requests (the reconnection's from
    // its bond).
    EXPECT_EQ(2u, commandCount(readLog(r.run.logs[0]), kLeLtkReply));
    stacke2e::expectLogsDecodeAndRemove(r.run);
}

TEST(AppCentralLockstep, AnAllocatedButInvalidRecordGivesWayToThePeersOwn)
{
    app_central_config_t c = twoLinks();
    c.staleRecord = true;
    const PairRun r = runPair(c, "app-central-stale");
    ASSERT_EQ("", r.run.error);
    ASSERT_EQ(2u, r.run.ok.size());
    EXPECT_TRUE(r.run.ok[1]) << "central:\n" << r.central;

    // Handed the stale record both times: at first nothing is bound (no
    // record for the peripheral yet), then the bond found by its address.
    EXPECT_EQ(1u, occurrencesOf(r.central, "Link 1 bond record: none\n")) << r.central;
    EXPECT_EQ(1u, occurrencesOf(r.central, "Link 1 bond record: valid\n")) << r.central;
    EXPECT_EQ(1u, occurrencesOf(r.central, ">>> Pairing completed successfully <<<"));
    EXPECT_EQ(2u, occurrencesOf(r.central, ">>> Connection encrypted <<<"));
    EXPECT_EQ(1u, smpSent(readLog(r.run.logs[1]), kSmpPairingRequest));
    stacke2e::removeLockstepFiles(r.run);
}

// The dual-role build holds a central link to the peripheral image when its
// controller reports a hardware error: the radio reboots once (both halves
// get the event), the link is lost, and the bonded peripheral is found and
// encrypted again.
TEST(AppCentralLockstep, TheDualRoleImageRebootsOnceOnAHardwareErrorAndReconnects)
{
    app_central_config_t c = twoLinks();
    c.dualRole = true;
    c.closeAfterMs = 3000; // the error comes while the first link is up
    const PairRun r = runPair(c, "app-central-hw-error", 30 * sim::kNsPerSec,
                              [](const std::string &trace, sim::controller::Controller &controller)
                              {
                                  static bool injected = false;
                                  if (!injected && occurrencesOf(trace, "Link 1 bonded\n") == 1)
                                  {
                                      injected = true;
                                      controller.injectHardwareError(0x01);
                                  }
                              });
    ASSERT_EQ("", r.run.error);
    ASSERT_EQ(2u, r.run.ok.size());
    EXPECT_TRUE(r.run.ok[1]) << "central:\n" << r.central;

    const std::vector<testsupport::SnoopRecord> central = readLog(r.run.logs[1]);
    // The bring-up's reset and one reboot's.
    EXPECT_EQ(2u, commandCount(central, kReset)) << r.central;
    EXPECT_EQ(2u, occurrencesOf(r.central, ">>> Reset complete <<<"));
    // The bond outlived the reboot: the second link is encrypted with it.
    EXPECT_EQ(1u, occurrencesOf(r.central, "Link 1 bond record: valid\n")) << r.central;
    EXPECT_EQ(1u, occurrencesOf(r.central, ">>> Pairing completed successfully <<<"));
    EXPECT_EQ(1u, smpSent(central, kSmpPairingRequest));
    stacke2e::removeLockstepFiles(r.run);
}

// The central discovers the peripheral image's GATT and GAP services, then
// writes "indications on" to its Service Changed CCC; the peripheral's
// server takes the write and answers it.
TEST(AppCentralLockstep, TheCentralDiscoversThePeripheralsServicesAndConfiguresServiceChanged)
{
    app_central_config_t c;
    app_central_default_config(&c);
    c.links = 1;
    c.closeAfterMs = 3000; // discovery and configuration end well before
    const PairRun r = runPair(c, "app-central-disc");
    ASSERT_EQ("", r.run.error);
    ASSERT_EQ(2u, r.run.ok.size());
    EXPECT_TRUE(r.run.ok[1]) << "central:\n" << r.central;

    // A new peer: its handle list bound, then its services one at a time
    // (GATT, GAP), then the configuration list.
    EXPECT_EQ(1u, occurrencesOf(r.central, "AppDiscCback connId:1 status:0\n")) << r.central;
    EXPECT_EQ(1u, occurrencesOf(r.central, "AppDiscCback connId:1 status:2\n"));
    EXPECT_EQ(2u, occurrencesOf(r.central, "AttcDiscServiceCmpl status 0x00"));
    EXPECT_EQ(0u, occurrencesOf(r.central, "AppDiscCback connId:1 status:4\n"))
        << "a service missed";
    EXPECT_EQ(1u, occurrencesOf(r.central, "AppDiscComplete connId:1 status:0x03"));
    EXPECT_EQ(1u, occurrencesOf(r.central, "AttcDiscConfigCmpl status 0x00"));
    EXPECT_EQ(1u, occurrencesOf(r.central, "AppDiscComplete connId:1 status:0x07"));
    // The GAP value the configuration reads reached its profile.
    EXPECT_EQ(1u, occurrencesOf(r.central, "Central address resolution: 0\n"));

    // On the peripheral's side: one Write Request to the Service Changed
    // CCC with indications on, and its server's Write Response.
    const std::vector<uint8_t> write = {0x12, GATT_SC_CH_CCC_HDL & 0xFF, GATT_SC_CH_CCC_HDL >> 8,
                                        ATT_CLIENT_CFG_INDICATE, 0x00};
    const std::vector<testsupport::SnoopRecord> peripheral = readLog(r.run.logs[0]);
    const std::vector<std::vector<uint8_t>> received = attPdus(peripheral, false);
    EXPECT_EQ(1, std::count(received.begin(), received.end(), write));
    const std::vector<std::vector<uint8_t>> sent = attPdus(peripheral, true);
    EXPECT_EQ(1, std::count(sent.begin(), sent.end(), std::vector<uint8_t>{0x13}));
    stacke2e::expectLogsDecodeAndRemove(r.run);
}

// The peripheral image on private addresses, a new one every second: the
// first link finds it by its name and bonds (its IRK among the keys); the
// next finds it on a new private address, which the central resolves with
// the bond's IRK, and encrypts with the bond's key without pairing.
TEST(AppCentralLockstep, ThePeripheralOnANewPrivateAddressAfterBondingIsResolvedAndConnected)
{
    app_peripheral_config_t p = peripheralDefaults();
    p.privacy = true;
    p.rpaChangeInterval = 1;
    const PairRun r = runPair(twoLinks(), "app-central-rpa", kEnd, {}, p);
    ASSERT_EQ("", r.run.error);
    ASSERT_EQ(2u, r.run.ok.size());
    EXPECT_TRUE(r.run.ok[1]) << "central:\n" << r.central;

    EXPECT_EQ(1u, occurrencesOf(r.central, "Bond keys 0x06\n")) << r.central;
    EXPECT_EQ(1u, occurrencesOf(r.central, "Link 1 bond record: valid\n")) << r.central;
    EXPECT_EQ(2u, occurrencesOf(r.central, "Link 1 bonded\n"));
    const std::vector<testsupport::SnoopRecord> central = readLog(r.run.logs[1]);
    EXPECT_EQ(1u, smpSent(central, kSmpPairingRequest)) << "the reconnection did not pair";

    // The first link was made to a private address; the second to the
    // bond's identity address, which the central's controller resolved a
    // private address to (its advertising reports carry the peer as a
    // public identity address, type 0x02).
    std::vector<std::vector<uint8_t>> peers;
    size_t resolvedReports = 0;
    for (const testsupport::SnoopRecord &rec : central)
    {
        const std::vector<uint8_t> &b = rec.bytes;
        if (testsupport::isCommand(rec, kLeCreateConn) && b.size() >= 15)
        {
            peers.emplace_back(b.begin() + 8, b.begin() + 15); // type, address
        }
        // LE Advertising Report, one report: subevent, count, event type,
        // address type, address.
        if (rec.type == 0x04 && b.size() >= 11 && b[0] == 0x3E && b[2] == 0x02 && b[3] == 1 &&
            b[5] == 0x02 && std::equal(kPeripheralAddr, kPeripheralAddr + 6, b.begin() + 6))
        {
            resolvedReports++;
        }
    }
    ASSERT_EQ(2u, peers.size());
    EXPECT_EQ(1, peers[0][0]) << testing::PrintToString(peers[0]);
    EXPECT_EQ(0x40, peers[0][6] & 0xC0) << "a resolvable private address";
    const std::vector<uint8_t> identity = {0, 0x01, 0, 0, 0, 0, 0};
    EXPECT_EQ(identity, peers[1]);
    EXPECT_LT(0u, resolvedReports);
    stacke2e::removeLockstepFiles(r.run);
}

} // namespace

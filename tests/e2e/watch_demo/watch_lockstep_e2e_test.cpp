// The watch as a user runs it, beside the fitness sensor: watch_demo and
// fit_demo, each its runner process, and the phone peer (BlueZ's host)
// serving Current Time, Alert Notification and Phone Alert Status in this
// process, on one medium in lockstep virtual time (served from a thread of
// this process; lockstep_world.hpp). The watch's button 0 scans and connects to the sensor;
// while the sensor's link is still being discovered the phone connects,
// pairs on the watch's request and is configured; the watch's scenario
// then works the phone's ringer; the phone leaves, comes back bonded and
// is configured again. Both traces, the watch's HCI log and what the phone
// received are read back.
#include <gtest/gtest.h>

#include "l2cap_log.hpp"
#include "lockstep_world.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"
#include "sim/radio/lockstep.hpp"
#include "trace_lines.hpp"
#include "watch_peers.hpp"

namespace
{

using namespace sim::peers::phone;
using namespace watche2e;

constexpr sim::Time kSec = sim::kNsPerSec;
constexpr sim::Time kEnd = 27 * kSec;
const char *const kWatchAddr = "00:00:00:00:00:57";
const char *const kFitAddr = "00:00:00:00:00:F1";
constexpr uint16_t kFitHrControlPoint = 0x0027;

TEST(WatchLockstep, HoldsTheSensorAndThePhoneAtOnce)
{
    // The phone at rank 0, in this process; the sensor and the watch after
    // it.
    testsupport::WorldImage fit{"fit", FIT_DEMO, {std::string("--bdaddr=") + kFitAddr}};
    testsupport::WorldImage watch{
        "watch", WATCH_DEMO,
        {std::string("--bdaddr=") + kWatchAddr,
         "--scenario=" + std::string(SCENARIO_DIR) + "/watch_lockstep.scenario"}};
    testsupport::LockstepWorld lockstep("watch-lockstep", {fit, watch}, kEnd, 1);
    ASSERT_EQ("", lockstep.listenError());
    lockstep.start();
    const std::string &socket = lockstep.socket();

    sim::Clock clock;
    sim::radio::LockstepClient world(clock, socket, 0);
    ASSERT_TRUE(world.connected());
    PhoneConfig pc;
    pc.position = {2, 0, 0};
    Phone phone(world, pc);
    failTestOnTimeout(phone);
    phone.setRunner(
        [&](const std::function<bool()> &pred, sim::Time deadline)
        {
            world.runUntil(pred, deadline);
            return pred();
        });
    const Address watchAddress = Address::publicAddress(kWatchAddr);
    // The phone's links at 100 ms, the watch's own pace (fewer lockstep
    // rounds than a phone's usual 30 to 50 ms).
    ConnectionParameters link;
    link.intervalMin = link.intervalMax = 80;
    auto handleOf = [&](uint16_t uuid) { return valueHandle(phone, uuid); };

    // Phone-side script; every step bounded in virtual time.
    [&]
    {
        ASSERT_TRUE(phone.runUntil([&] { return phone.ready(); }, kSec, "the phone's bring-up"));
        phone.serve(phoneServices());
        const uint16_t ancp = handleOf(0x2A44), rcp = handleOf(0x2A40);
        // The watch scans from about 3 s to 7 s: the phone's connection
        // waits for its advertising, which resumes once the sensor's link
        // is open.
        world.runUntil(nullptr, 6 * kSec);
        ASSERT_TRUE(phone.wait(phone.connect(watchAddress, link), 10 * kSec));
        ASSERT_TRUE(phone.runUntil([&] { return writesTo(phone, ancp).size() >= 4; }, 8 * kSec,
                                   "the phone's configuration"));
        ASSERT_TRUE(phone.pairing().has_value());
        EXPECT_TRUE(phone.pairing()->ok());
        EXPECT_EQ(1u, phone.securityRequests());
        EXPECT_EQ((std::vector<Bytes>{{0x00, 0xFF}, {0x04, 0xFF}, {0x01, 0xFF}, {0x05, 0xFF}}),
                  writesTo(phone, ancp));
        for (uint16_t uuid : {0x2A2B, 0x2A46, 0x2A45, 0x2A3F, 0x2A41})
        {
            EXPECT_EQ(0x0001, phone.cccValue(handleOf(uuid))) << uuid;
        }
        EXPECT_EQ(0x0002, phone.cccValue(handleOf(0x2A05)));
        // The ringer, from the watch's scenario at 11 s to 14 s.
        ASSERT_TRUE(phone.runUntil([&] { return writesTo(phone, rcp).size() >= 4; }, 6 * kSec,
                                   "the ringer commands"));
        EXPECT_EQ((std::vector<Bytes>{{0x02}, {0x01}, {0x03}, {0x01}}), writesTo(phone, rcp));
        // Away and back, bonded: encrypted with the stored key, configured
        // again.
        ASSERT_TRUE(phone.wait(phone.disconnect()));
        world.runUntil(nullptr, 15 * kSec);
        ASSERT_TRUE(phone.wait(phone.connect(watchAddress, link), 5 * kSec));
        ASSERT_TRUE(phone.wait(phone.encrypt()));
        ASSERT_TRUE(phone.runUntil([&] { return writesTo(phone, ancp).size() >= 8; }, 10 * kSec,
                                   "the configuration of the bonded phone"));
        EXPECT_EQ(1u, phone.securityRequests()) << "no pairing asked of a bonded phone";
        ASSERT_TRUE(phone.wait(phone.disconnect()));
    }();
    // Stay in the world to its end, so no one leaves early.
    world.runUntil(nullptr, kEnd);
    world.finish();
    const testsupport::WorldRun run = lockstep.finish();
    EXPECT_TRUE(run.image("fit").ok) << run.image("fit").notes;
    EXPECT_TRUE(run.image("watch").ok) << run.image("watch").notes;
    EXPECT_TRUE(run.mediumOk) << run.mediumError;
    const std::string &t = run.image("watch").trace;

    // The sensor: found by name, connected, its Device Information and
    // heart rate traced; the phone's link opened while the sensor's was
    // still being discovered.
    EXPECT_TRUE(testsupport::tracedInOrder(
        t, {"Got Button 0 Press\n", ">>> Scanning started <<<\n",
            "Found: 0x00:00:00:00:00:f1 rssi: ", " Fit\n", ">>> Scanning stopped <<<\n",
            ">>> Connection opened <<<\n", ">>> Connection opened <<<\n",
            "Body sensor location:2\n", "  Heart rate:   78\n"}))
        << t;
    EXPECT_NE(std::string::npos, t.find("Mfgr: ")) << t;
    EXPECT_NE(std::string::npos, t.find("Model num: ")) << t;
    // The phone's values.
    EXPECT_TRUE(testsupport::tracedInOrder(
        t, {"Date: 12/15/2026\n", "Time: 10:20:30\n", "Supported new alert category: 0x000a\n",
            "Phone alert status: 0x01\n"}))
        << t;
    // After the bonded phone's last close the watch advertises again.
    const size_t lastClose = t.rfind(">>> Connection closed <<<\n");
    ASSERT_NE(std::string::npos, lastClose);
    EXPECT_NE(std::string::npos, t.find(">>> Advertising started <<<\n", lastClose)) << t;

    // The sensor's control point written 01 (reset energy expended), from
    // the watch's own HCI log.
    bool reset = false;
    for (const testsupport::AttPdu &p : testsupport::attPdus(run.image("watch").hciLog))
    {
        reset = reset || (p.fromHost && testsupport::isAtt(p, 0x12, kFitHrControlPoint, {0x01}));
    }
    EXPECT_TRUE(reset) << "the control point write";
    EXPECT_NE(std::string::npos, run.image("fit").trace.find("Orvane2 ZeridUR Fit Example\n"));
    testsupport::removeWorldFiles(run);
}

} // namespace

// The watch as a user runs it, beside the fitness sensor: watch_demo and
// fit_demo, each its runner process, and the phone peer (BlueZ's host)
// serving Current Time, Alert Notification and Phone Alert Status in this
// process, on one medium in lockstep virtual time (served from a thread of
// this process). The watch's button 0 scans and connects to the sensor;
// while the sensor's link is still being discovered the phone connects,
// pairs on the watch's request and is configured; the watch's scenario
// then works the phone's ringer; the phone leaves, comes back bonded and
// is configured again. Both traces, the watch's HCI log and what the phone
// received are read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"
#include "sim/radio/lockstep.hpp"
#include "spawned_program.hpp"
#include "trace_lines.hpp"
#include "watch_peers.hpp"
#include "xfer_world.hpp"

namespace
{

using namespace sim::peers::phone;
using namespace watche2e;

constexpr sim::Time kSec = sim::kNsPerSec;
constexpr sim::Time kEnd = 27 * kSec;
const char *const kWatchAddr = "00:00:00:00:00:57";
const char *const kFitAddr = "00:00:00:00:00:F1";
constexpr uint16_t kFitHrControlPoint = 0x0027;

struct WorldRun
{
    std::string dir, watchTrace, fitTrace, watchNotes, fitNotes, watchLog;
    bool imagesOk = false, mediumOk = false;
};

class WatchLockstep : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        for (const char *f : {"watch.txt", "watch.err", "fit.txt", "fit.err", "watch.btsnoop",
                              "fit.btsnoop", "medium.sock"})
        {
            std::remove((run.dir + "/" + f).c_str());
        }
        ::rmdir(run.dir.c_str());
    }

    WorldRun run;
};

TEST_F(WatchLockstep, HoldsTheSensorAndThePhoneAtOnce)
{
    run.dir = "/tmp/watch-lockstep-" + std::to_string(::getpid());
    ::mkdir(run.dir.c_str(), 0700);
    const std::string socket = run.dir + "/medium.sock";
    run.watchLog = run.dir + "/watch.btsnoop";

    // The medium listens before anyone connects, and serves from a thread.
    sim::radio::MediumServer medium(socket, 3);
    ASSERT_EQ("", medium.error());
    std::thread mediumThread([&] { run.mediumOk = medium.run(); });

    const std::string time = "--time=" + std::to_string(kEnd / kSec) + "s";
    const pid_t fit = testsupport::spawnToFiles(
        FIT_DEMO, {"--medium=" + socket, "--rank=1", time, std::string("--bdaddr=") + kFitAddr},
        run.dir + "/fit.txt", run.dir + "/fit.err");
    const pid_t watch = testsupport::spawnToFiles(
        WATCH_DEMO,
        {"--medium=" + socket, "--rank=2", time, std::string("--bdaddr=") + kWatchAddr,
         "--hci-log=" + run.watchLog, "--scenario=" + std::string(SCENARIO_DIR) +
                                          "/watch_lockstep.scenario"},
        run.dir + "/watch.txt", run.dir + "/watch.err");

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
    const bool fitOk = testsupport::exitedCleanly(fit);
    const bool watchOk = testsupport::exitedCleanly(watch);
    mediumThread.join();
    run.watchTrace = testsupport::readWholeFile(run.dir + "/watch.txt");
    run.fitTrace = testsupport::readWholeFile(run.dir + "/fit.txt");
    run.watchNotes = testsupport::readWholeFile(run.dir + "/watch.err");
    run.fitNotes = testsupport::readWholeFile(run.dir + "/fit.err");
    EXPECT_TRUE(fitOk) << run.fitNotes;
    EXPECT_TRUE(watchOk) << run.watchNotes;
    EXPECT_TRUE(run.mediumOk) << medium.error();
    const std::string &t = run.watchTrace;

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
    for (const xfere2e::AttPdu &p : xfere2e::attPdus(run.watchLog))
    {
        reset = reset || (p.fromHost && xfere2e::isAtt(p, 0x12, kFitHrControlPoint, {0x01}));
    }
    EXPECT_TRUE(reset) << "the control point write";
    EXPECT_NE(std::string::npos, run.fitTrace.find("Orvane2 ZeridUR Fit Example\n"));
}

} // namespace

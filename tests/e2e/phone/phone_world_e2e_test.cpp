// Phones as devices of a lockstep world: each phone in a process of its own
// on its own virtual controller, the radio medium in this process. The
// phones connect, pair, read and part, and both logs decode in btmon
// (lockstep_world.hpp runs the world).
#include <gtest/gtest.h>

#include <vector>

#include "lockstep_world.hpp"
#include "sim/radio/lockstep.hpp"
#include "two_phones.hpp"

namespace phonetest
{
namespace
{

constexpr sim::Time kEnd = 10 * sim::kNsPerSec;

// One device process: 0 the watch, 1 the phone. Its exit code says how far
// it got (0: all of it).
int phoneProcess(const std::string &socket, uint32_t rank, const std::string &log)
{
    sim::Clock clock;
    sim::radio::LockstepClient world(clock, socket, rank);
    if (!world.connected())
    {
        return 10;
    }
    PhoneConfig cfg = rank == 0 ? watchConfig() : phoneConfig();
    cfg.snoopPath = log;
    Phone me(world, cfg);
    me.setRunner(
        [&](const std::function<bool()> &pred, sim::Time deadline)
        {
            world.runUntil(pred, deadline);
            return pred();
        });
    int code = 0;
    auto step = [&](bool ok, int failure)
    {
        if (code == 0 && !ok)
        {
            code = failure;
        }
        return code == 0;
    };
    if (step(me.runUntil([&] { return me.ready(); }, sim::kNsPerSec, "ready"), 11))
    {
        if (rank == 0)
        {
            AdvertisingParameters adv;
            adv.data = {0x02, 0x01, 0x06};
            step(me.wait(me.startAdvertising(adv)), 12) &&
                step(me.wait(me.acceptConnection()), 13) &&
                step(me.runUntil([&] { return me.pairing().has_value(); }, 5 * sim::kNsPerSec,
                                 "pairing"),
                     14) &&
                step(me.pairing()->ok(), 15) &&
                step(me.runUntil([&] { return !me.connected(); }, 5 * sim::kNsPerSec,
                                 "the link to close"),
                     16);
        }
        else
        {
            auto read = RequestPtr{};
            step(me.wait(me.connect(Address::randomAddress("C0:11:22:33:44:55"))), 21) &&
                step(me.wait(me.pair()), 22) && step(me.pairing()->ok(), 23) &&
                step(me.wait(read = me.read(3)), 24) &&
                step(std::string(read->value.begin(), read->value.end()) == "watch", 25) &&
                step(me.wait(me.disconnect()), 26);
        }
    }
    // Stay in the world until the common end, so neither leaves early.
    world.runUntil(nullptr, kEnd);
    world.finish();
    return code;
}

TEST(PhoneWorld, TwoPhonesInTwoProcessesPairAndRead)
{
    // The logs stay in the phone tests' log directory.
    const std::string dir = PHONE_LOG_DIR;
    const std::string logs[2] = {dir + "/PhoneWorld_watch.btsnoop",
                                 dir + "/PhoneWorld_phone.btsnoop"};
    std::vector<testsupport::WorldImage> devices;
    for (const char *name : {"watch", "phone"})
    {
        testsupport::WorldImage d;
        d.name = name;
        d.process = [&logs](const testsupport::LockstepSeat &seat)
        { return phoneProcess(seat.socket, seat.rank, logs[seat.rank]); };
        devices.push_back(std::move(d));
    }
    const testsupport::WorldRun run =
        testsupport::runLockstepWorld("phone-world", std::move(devices), kEnd);
    EXPECT_EQ("", run.mediumError);
    ASSERT_EQ(2u, run.images.size()) << run.error;
    EXPECT_TRUE(run.mediumOk) << run.mediumError;
    for (uint32_t rank = 0; rank < 2; rank++)
    {
        EXPECT_NE(-1, run.images[rank].exitStatus) << "device " << rank;
        EXPECT_EQ(run.images[rank].exitStatus, 0)
            << "device " << rank << " stopped at step " << run.images[rank].exitStatus;
    }
    testsupport::removeWorldFiles(run);
    for (const auto &log : logs)
    {
        expectCleanDecode(log);
    }
}

} // namespace
} // namespace phonetest

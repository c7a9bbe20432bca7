// The lockstep world runner: forked images and one of the test's own on
// one medium, each image's exit and trace reported, and its files gone
// once removed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "lockstep_world.hpp"
#include "sim/radio/lockstep.hpp"

namespace
{

constexpr sim::Time kEnd = sim::kNsPerSec / 10;

// An image that stays in the world to its end, writes a trace and leaves
// with `code`.
testsupport::WorldImage image(const std::string &name, int code)
{
    testsupport::WorldImage w;
    w.name = name;
    w.process = [code, name](const testsupport::LockstepSeat &seat)
    {
        sim::Clock clock;
        sim::radio::LockstepClient client(clock, seat.socket, seat.rank);
        if (!client.connected())
        {
            return 10;
        }
        client.runUntil(nullptr, seat.end);
        client.finish();
        std::ofstream(seat.tracePath) << name << " at rank " << seat.rank << "\n";
        return code;
    };
    return w;
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TEST(LockstepWorld, EachImagesExitAndTraceComeBackAndTheFilesGo)
{
    testsupport::LockstepWorld world("lockstep-world-test", {image("a", 0), image("b", 3)}, kEnd,
                                     1);
    ASSERT_EQ("", world.listenError());
    world.start();
    sim::Clock clock;
    sim::radio::LockstepClient own(clock, world.socket(), 0);
    ASSERT_TRUE(own.connected());
    own.runUntil(nullptr, kEnd);
    own.finish();
    const testsupport::WorldRun run = world.finish();

    EXPECT_TRUE(run.mediumOk) << run.mediumError;
    ASSERT_EQ(2u, run.images.size());
    EXPECT_TRUE(run.image("a").ok);
    EXPECT_EQ(0, run.image("a").exitStatus);
    EXPECT_EQ("a at rank 1\n", run.image("a").trace);
    EXPECT_FALSE(run.image("b").ok);
    EXPECT_EQ(3, run.image("b").exitStatus);
    EXPECT_EQ("b at rank 2\n", run.image("b").trace);
    EXPECT_FALSE(run.ok);
    EXPECT_NE(std::string::npos, run.error.find("b did not end as it should")) << run.error;
    EXPECT_THROW(run.image("c"), std::out_of_range);

    ASSERT_TRUE(exists(run.dir));
    testsupport::removeWorldFiles(run);
    EXPECT_FALSE(exists(run.dir));
}

} // namespace

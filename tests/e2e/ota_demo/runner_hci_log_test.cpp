// ota_server_demo's runner as a user runs it, with --hci-log: power lost
// while the phone is linked (the board resets and boots ota_server_demo
// again), then an update after which the board boots ota_blinky_demo (its
// runner takes over the board). The HCI log is one file across both resets:
// the traffic before and after each, every boot's HCI Reset visible in it,
// decoded by btmon.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"
#include "spawned_program.hpp"
#include "trace_lines.hpp"

namespace
{

using testsupport::SnoopRecord;

constexpr uint16_t kHciReset = 0x0C03;
constexpr uint64_t kUs = 1'000'000; // per second

bool isLeConnectionComplete(const SnoopRecord &r)
{
    return r.type == 0x04 && r.bytes.size() >= 3 && r.bytes[0] == 0x3E &&
           (r.bytes[2] == 0x01 || r.bytes[2] == 0x0A);
}

class RunnerHciLog : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        dir = std::string(::testing::TempDir()) + "/ota-hci-log-" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
    }
    void TearDown() override
    {
        for (const char *f : {"/run.scenario", "/flash", "/hci.btsnoop", "/out.txt", "/err.txt"})
        {
            std::remove((dir + f).c_str());
        }
        ::rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(RunnerHciLog, OneLogHoldsTheTrafficAcrossTheResetsWithEachResetInIt)
{
    const std::string scenario = dir + "/run.scenario";
    std::ofstream(scenario) << "1s phone connect\n"
                               "2500ms phone pair\n"
                               "4s power-loss\n"
                               "9s phone connect\n"
                               "10500ms phone pair\n"
                               "12s phone discover\n"
                               "13s phone mtu\n"
                               "13500ms phone subscribe 0x0304 notify\n"
                               "14s phone mvota-update " OTA_BLINKY_UPDATE "\n";
    const std::string log = dir + "/hci.btsnoop";
    const pid_t runner = testsupport::spawnToFiles(
        OTA_SERVER_RUNNER,
        {"--time=19s", "--phone", "--flash-file=" + dir + "/flash", "--scenario=" + scenario,
         "--hci-log=" + log},
        dir + "/out.txt", dir + "/err.txt");
    ASSERT_TRUE(testsupport::exitedCleanly(runner));
    const std::string err = testsupport::readWholeFile(dir + "/err.txt");
    EXPECT_TRUE(testsupport::tracedInOrder(err, {"sim: power lost at 4", "sim: phone pairing succeeded",
                                     "sim: phone MVOTA reply to RESET: 01 00 04 00",
                                     "sim: ota_blinky_demo starts in place of ota_server_demo",
                                     "ota_blinky_demo: HCI log written to " + log}));

    std::vector<SnoopRecord> records;
    ASSERT_TRUE(testsupport::readSnoop(log, records));
    // Each boot's HCI Reset: at power-up, after the power loss, and after
    // the update's reset (in the runner that took over).
    std::vector<uint64_t> resets;
    for (const SnoopRecord &r : records)
    {
        if (testsupport::isCommand(r, kHciReset))
        {
            resets.push_back(r.timeUs - records.front().timeUs);
        }
    }
    ASSERT_EQ(resets.size(), 3u);
    EXPECT_LT(resets[0], 1 * kUs);
    EXPECT_GE(resets[1], 4 * kUs);
    EXPECT_LT(resets[1], 5 * kUs);
    EXPECT_GE(resets[2], 14 * kUs);
    // The phone's links: one before the power loss, one after it.
    std::vector<uint64_t> links;
    for (const SnoopRecord &r : records)
    {
        if (isLeConnectionComplete(r))
        {
            links.push_back(r.timeUs - records.front().timeUs);
        }
    }
    ASSERT_EQ(links.size(), 2u);
    EXPECT_LT(links[0], resets[1]);
    EXPECT_GT(links[1], resets[1]);
    EXPECT_LT(links[1], resets[2]);
    // Time runs on through the log.
    for (size_t i = 1; i < records.size(); i++)
    {
        ASSERT_GE(records[i].timeUs, records[i - 1].timeUs) << "record " << i;
    }

    bool haveBtmon = false;
    const std::string text = testsupport::btmonDecode(log, haveBtmon);
    if (!haveBtmon)
    {
        GTEST_SKIP() << "btmon is not installed";
    }
    EXPECT_EQ(testsupport::btmonBrokenPackets(text), std::vector<std::string>{});
    EXPECT_EQ(testsupport::occurrencesOf(text, "HCI Command: Reset (0x03|0x0003)"), 3u);
    EXPECT_EQ(testsupport::occurrencesOf(text, "LE Enhanced Connection Complete (0x0a)") +
                  testsupport::occurrencesOf(text, "LE Connection Complete (0x01)"),
              2u);
}

} // namespace

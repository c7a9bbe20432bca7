// The board images' runner with a part of its own (test_runner_part.cpp,
// linked whole as sdk_image's RUNNER_PARTS are): its option, its scenario
// lines checked before the run and handed to it, and its finish, beside the
// runner's own options and lines. The image is the Orvane2 shell test image.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "firmware_state.hpp"
#include "mv_startup.h"
#include "sim/board.hpp"
#include "sim/boards/image_runner.hpp"
#include "test_runner_part.hpp"

namespace
{

class RunnerPart : public ::testing::Test
{
  protected:
    // The firmware's reset takes its critical sections on a board; the
    // runner builds its own for the run.
    static void resetFirmware()
    {
        sim::Board board;
        testsupport::resetFirmwareState();
    }

    void SetUp() override
    {
        resetFirmware();
        testpart::seen() = testpart::Seen{};
        scenario = std::string(::testing::TempDir()) + "/runner_part-" +
                   std::to_string(::getpid()) + ".scenario";
    }
    void TearDown() override
    {
        std::remove(scenario.c_str());
        resetFirmware();
    }

    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "test_runner");
        std::vector<char *> argv;
        for (std::string &a : args)
        {
            argv.push_back(a.data());
        }
        return sim::boards::runImageMain(int(argv.size()), argv.data(), "test_runner",
                                         sim::boards::BoardKind::Orvane2BlueEvb, __vector_table,
                                         MV_VECTOR_TABLE_WORDS, 0x0);
    }

    void writeScenario(const std::string &text) { std::ofstream(scenario) << text; }

    std::string scenario;
};

TEST_F(RunnerPart, ItsOptionIsListedBesideTheRunnersOwn)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(run({"--help"}), 0);
    const std::string help = testing::internal::GetCapturedStdout();
    for (const char *option :
         {"--press", "--scenario", "--hci-log", "--h4-controller", "--phone", "--test-peer"})
    {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    EXPECT_NE(help.find("\"<time> test-peer ...\""), std::string::npos) << help;
}

TEST_F(RunnerPart, ItsScenarioLinesReachItAtTheirTimes)
{
    writeScenario("# a part's lines among the runner's\n"
                  "500ms test-peer hello\n"
                  "700ms press 0 for 50ms\n"
                  "1s test-peer again\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--time=2s", "--test-peer", "--scenario=" + scenario}), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    const testpart::Seen &s = testpart::seen();
    EXPECT_TRUE(s.optionGiven);
    EXPECT_TRUE(s.applied);
    EXPECT_TRUE(s.finished);
    ASSERT_EQ(s.heard.size(), 2u);
    EXPECT_EQ(s.heard[0], std::make_pair(500 * sim::kNsPerMs, std::string("hello")));
    EXPECT_EQ(s.heard[1], std::make_pair(sim::kNsPerSec, std::string("again")));
    EXPECT_NE(said.find("sim: button 0 pressed at 0.700000 s"), std::string::npos) << said;
}

TEST_F(RunnerPart, ALineItRefusesStopsTheRunnerBeforeTheBoardStarts)
{
    writeScenario("1s test-peer bad\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run({"--scenario=" + scenario}), 2);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("test_runner: --scenario: line 1: expected \"<time> test-peer <word>\""),
              std::string::npos)
        << said;
    EXPECT_FALSE(testpart::seen().applied);
}

} // namespace

// Two host stack test images, each on its own virtual orvane2_blue_evb in a
// process of its own, on one radio medium in this process, in lockstep
// virtual time. They update each other's link: the peripheral image asks
// over L2CAP (too fast first, refused; then accepted), the central's
// controller asks the peripheral's link layer for what its host accepted,
// and then for the central's own parameters. Each image's trace is checked,
// and btmon decodes both HCI logs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "stack_log_check.hpp"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/radio/lockstep.hpp"
#include "stack_test_image.h"

namespace
{

const uint8_t kPeripheralAddr[6] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const uint8_t kCentralAddr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr sim::Time kEnd = 12 * sim::kNsPerSec;

// One image on its board: returns the process's exit code. The board runs
// up to each instant the medium grants; the image's trace goes to a file.
int imageProcess(const std::string &socket, uint32_t rank, const std::string &log,
                 const std::string &tracePath)
{
    sim::Board board;
    sim::radio::LockstepClient client(board.clock(), socket, rank);
    if (!client.connected())
    {
        return 10;
    }
    sim::orvane2::Chip chip(board, sim::orvane2::ChipConfig{});
    sim::em9304::Em9304Config cfg;
    std::memcpy(cfg.controller.bdAddr.data(), rank == 0 ? kPeripheralAddr : kCentralAddr, 6);
    cfg.controller.seed = 40 + rank;
    // The central's controller asks the peripheral before it updates.
    cfg.controller.centralParamRequest = rank == 1;
    sim::em9304::Em9304Model em(chip, client, cfg);
    sim::controller::BtsnoopWriter snoop;
    if (!snoop.open(log))
    {
        return 11;
    }
    em.setSnoop(&snoop);

    bool started = false;
    bool hardwareError = false;
    sim::Outcome outcome = sim::Outcome::Running;
    client.setAdvance(
        [&](sim::Time t)
        {
            if (outcome != sim::Outcome::Running && started)
            {
                board.clock().advanceTo(t);
                return;
            }
            if (!started)
            {
                started = true;
                outcome = board.run(
                    [rank]
                    {
                        if (rank == 0)
                        {
                            stack_test_main();
                        }
                        else
                        {
                            stack_test_central_main(kPeripheralAddr);
                        }
                    },
                    t);
            }
            else
            {
                outcome = board.resume(t);
            }
            if (outcome == sim::Outcome::Deadline)
            {
                outcome = sim::Outcome::Running;
            }
            // The peripheral's script ends with a controller hardware error.
            if (rank == 0 && !hardwareError &&
                stacke2e::waitsForHardwareError(board.console().text()))
            {
                hardwareError = true;
                em.controller().injectHardwareError(0x2A);
            }
        },
        false);
    client.runUntil([&] { return outcome != sim::Outcome::Running; }, kEnd);
    // Stay on the air until the common end, so neither side leaves early.
    client.runUntil(nullptr, kEnd);
    client.finish();
    em.setSnoop(nullptr);
    snoop.close();
    std::ofstream(tracePath) << board.console().text();
    return outcome == sim::Outcome::Returned && stack_test_done() ? 0 : 12;
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(StackLockstepE2e, TwoImagesUpdateTheirLinkOverL2cap)
{
    const std::string dir = "/tmp/stack-lockstep-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    const std::string socket = dir + "/medium.sock";
    sim::radio::MediumServer server(socket, 2);
    ASSERT_EQ("", server.error());

    std::string logs[2], traces[2];
    pid_t pids[2];
    for (uint32_t rank = 0; rank < 2; rank++)
    {
        logs[rank] = dir + "/image" + std::to_string(rank) + ".btsnoop";
        traces[rank] = dir + "/image" + std::to_string(rank) + ".txt";
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            ::_exit(imageProcess(socket, rank, logs[rank], traces[rank]));
        }
        pids[rank] = pid;
    }
    EXPECT_TRUE(server.run()) << server.error();
    for (uint32_t rank = 0; rank < 2; rank++)
    {
        int status = 0;
        ::waitpid(pids[rank], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "image " << rank << " status " << status << ":\n"
            << readFile(traces[rank]);
    }

    const std::string peripheral = stacke2e::scriptTrace(readFile(traces[0]));
    const std::string central = stacke2e::scriptTrace(readFile(traces[1]));
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_ADV_STOP_IND status 0x00\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_CONN_OPEN_IND id 1 role 1 interval 24 peer 000000000002\n"
              "DM_CONN_DATA_LEN_CHANGE_IND id 1 tx 251\n"
              "DM_CONN_UPDATE_IND id 1 status 0x3b\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 40-40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 16-20\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 16\n"
              "DM_CONN_READ_RSSI_IND id 1 status 0x00 rssi N\n"
              "DM_REMOTE_FEATURES_IND id 1 status 0x00 features 0x7f\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x16\n"
              "DM_RESET_CMPL_IND\n"
              "DM_HW_ERROR_IND code 0x2a\n"
              "script done\n",
              stacke2e::withRssiChecked(peripheral));
    // The central's passive scan sees the peripheral's advertising data.
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SCAN_START_IND status 0x00\n"
              "DM_SCAN_REPORT_IND peer data 02 01 06 0c 09 5a 65 72 69 64 75 72 20 54 61 67\n"
              "DM_SCAN_STOP_IND status 0x00 peer seen yes\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 interval 24 peer 000000000001\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 6-8 refused\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 36-40 accepted\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 16\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x08\n"
              "script done\n",
              central);
    // The peripheral white-listed the central.
    EXPECT_TRUE(
        stacke2e::commandSucceeded(logs[0], 0x2011, {0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));

    for (const std::string &log : logs)
    {
        stacke2e::expectLogDecodes(log);
        std::remove(log.c_str());
    }
    for (const std::string &t : traces)
    {
        std::remove(t.c_str());
    }
    ::rmdir(dir.c_str());
}

} // namespace

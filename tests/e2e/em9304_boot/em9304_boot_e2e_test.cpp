// The EM9304 boot test image on the virtual board, on both silicon-revision
// paths: its trace text, and its HCI log read back and decoded by btmon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"
#include "em9304_boot_image.h"
#include "firmware_state.hpp"
#include "hci_reset_sequence.hpp"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "test_bytes.hpp"

namespace
{

using Bytes = std::vector<uint8_t>;
using testsupport::btmonBrokenPackets;
using testsupport::btmonDecode;
using testsupport::readSnoop;
using testsupport::SnoopRecord;

// Builds one expected "Applying Patch" trace line with the build number fixed at 3089; e.g.
// applying(3, 2, 31, 1, 0) yields "Applying Patch #3: Container Type=2 Container ID=31 Container
// Version=1 Build Number=3089 User Build Number=0" and a newline.
std::string applying(int index, int type, int id, int version, int user)
{
    return "Applying Patch #" + std::to_string(index) + ": Container Type=" + std::to_string(type) +
           " Container ID=" + std::to_string(id) + " Container Version=" + std::to_string(version) +
           " Build Number=3089 User Build Number=" + std::to_string(user) + "\n";
}

// A fresh EM9304 gets the image's containers; container 22 only where the
// MCU clocks it.
const std::string kExpectedTrace =
    "Orvane2 EM9304 boot test\n"
    "Valid em9304_patches file found\n"
    "Number of patch containers on EM9304 excluding Patch#0: 1\n"
    "Patch #1: Container Address =    20000 Container Size = 1024 Container Type=11 Container "
    "ID=1 Container Version=1 Build Number=3089 User Build Number=0\n" +
    applying(0, 11, 24, 1, 2) + applying(1, 11, 23, 1, 2) + applying(2, 11, 43, 1, 0) +
    applying(3, 2, 31, 1, 0) + applying(4, 5, 77, 2, 0) + applying(5, 11, 21, 1, 2) +
    applying(6, 11, 20, 1, 2) +
    "EM9304 CPU Reset Successfully\n"
    "HciDrvRadioBoot complete\n"
    "Received EM_ActiveStateEntered Event\n"
    "Reset sequence complete: BD address 00:00:00:00:00:01, 8 ACL buffers of 251 bytes\n";

// Parameterised on the chip revision given to ChipConfig; the instantiation at the end runs it for
// 0x22 and 0x20.
class Em9304BootImage : public ::testing::TestWithParam<uint32_t>
{
};

TEST_P(Em9304BootImage, BootsRunsTheResetSequenceAndLogsHci)
{
    // The path carries the revision and the process id, so the two parameterised runs and
    // concurrent test processes write separate files.
    const std::string log = std::string(::testing::TempDir()) + "/em9304-boot-" +
                            std::to_string(GetParam()) + "-" + std::to_string(::getpid()) +
                            ".btsnoop";
    std::string trace;
    {
        // The scope ends the board, chip, model and writer before the log is read back, so the
        // btsnoop file is complete by then; only the console text leaves it, in trace.
        sim::Board board;
        // Each run of the image in this process starts the firmware afresh,
        // as a reset would.
        testsupport::resetFirmwareState();
        sim::orvane2::ChipConfig config;
        config.chipRevision = GetParam();
        sim::orvane2::Chip chip(board, config);
        sim::em9304::Em9304Model em(chip);
        sim::controller::BtsnoopWriter snoop;
        ASSERT_TRUE(snoop.open(log));
        em.setSnoop(&snoop);

        // The image gets ten simulated seconds; any outcome other than a normal return of
        // em9304_boot_main fails with the outcome and halt names.
        const sim::Outcome o = board.runFor([] { em9304_boot_main(); }, 10 * sim::kNsPerSec);
        ASSERT_EQ(o, sim::Outcome::Returned) << sim::outcomeName(o) << " " << board.haltName();
        EXPECT_TRUE(em9304_boot_reset_complete());
        trace = board.console().text();
        // Seven containers written match the seven Applying lines of the expected trace.
        EXPECT_EQ(em.containersWritten(), 7u);
        EXPECT_EQ(em.referenceMismatches(), 0u);
        // The writer is destroyed before the model (reverse declaration order), so the model is
        // detached from it first.
        em.setSnoop(nullptr);
    }
    EXPECT_EQ(trace, kExpectedTrace);

    // The log: the patch procedure's vendor commands, then the reset
    // sequence from HCI Reset to the fourth LE Rand, each answered.
    std::vector<SnoopRecord> records;
    ASSERT_TRUE(readSnoop(log, records)) << log << " is not a whole btsnoop log";
    std::vector<uint16_t> commands;
    unsigned completes = 0;
    for (const SnoopRecord &r : records)
    {
        // In btsnoop, flag bit 0 clear marks a packet sent from host to controller; each must be a
        // command (type 1), whose first two bytes are the opcode.
        if ((r.flags & 1u) == 0)
        {
            ASSERT_EQ(r.type, 1) << "only commands go to the controller";
            commands.push_back(testsupport::get16(r.bytes, 0));
        }
        else if (r.type == 4 && r.bytes[0] == 0x0E)
        {
            // Received event packets (type 4) with event code 0x0E are Command Complete events,
            // counted to show each command got its answer.
            completes++;
        }
    }
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), 0xFC2D);
    // The log must end with exactly this opcode list and hold at least one command before it.
    const std::vector<uint16_t> reset = testsupport::hci_reset_sequence::fullSequence(true, true);
    ASSERT_GE(commands.size(), reset.size() + 1);
    EXPECT_EQ(
        std::vector<uint16_t>(commands.end() - static_cast<long>(reset.size()), commands.end()),
        reset);
    // The command just ahead of the reset sequence; with 10 commands and a 6-long sequence it is
    // index 3.
    EXPECT_EQ(commands[commands.size() - reset.size() - 1], 0xFC32) << "the CPU reset before";
    EXPECT_EQ(completes, commands.size()) << "every command answered";

    bool found = false;
    const std::string text = btmonDecode(log, found);
    // Without btmon the decode checks are skipped and the log is left in the temp directory, as
    // the message says.
    if (!found)
    {
        GTEST_SKIP() << "btmon (Debian package bluez) is not installed: " << log << " not decoded";
    }
    EXPECT_NE(text.find("LE Rand"), std::string::npos) << text;
    EXPECT_NE(text.find("Vendor"), std::string::npos) << text;
    // Any entry btmonBrokenPackets picks out of the decoded text fails the test, printing the log
    // path and the whole text.
    EXPECT_EQ(btmonBrokenPackets(text), std::vector<std::string>{}) << log << ":\n" << text;
    // Reached only past every fatal assertion and the skip, so a run stopped earlier leaves its
    // log behind.
    std::remove(log.c_str());
}

// The name generator gives each revision a readable test name in place of an index.
INSTANTIATE_TEST_SUITE_P(Revisions, Em9304BootImage, ::testing::Values(0x22u, 0x20u),
                         [](const ::testing::TestParamInfo<uint32_t> &info)
                         { return info.param == 0x22u ? "Rev22FullDuplex" : "Rev20WriteRead"; });

} // namespace

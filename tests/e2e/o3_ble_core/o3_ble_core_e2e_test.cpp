// The on-chip BLE core test image on the virtual orvane3_evb, started
// through its vector table, with a scanner beside the board: the cold boot,
// the reset sequence with the device address right after HCI Reset, the
// advertising the scanner hears, a core muted for a while and rebooted by
// the command guard, advertising again, and the HCI log decoded by btmon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "btsnoop_log.hpp"
#include "firmware_state.hpp"
#include "hci_reset_sequence.hpp"
#include "mv_startup_orvane3.h"
#include "sim/boards/orvane3_evb.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/peers/scanner.hpp"
#include "test_bytes.hpp"
#include "trace_lines.hpp"

namespace
{

using Bytes = std::vector<uint8_t>;
using testsupport::SnoopRecord;

// Chip ID 0 of the virtual chip is 0x00A1B2C3: its low three bytes, then
// 04 05 06, least significant first.
const sim::controller::BdAddr kAddress = {0xC3, 0xB2, 0xA1, 0x04, 0x05, 0x06};
const Bytes kAdvData = {0x02, 0x01, 0x06, 0x0D, 0x09, 'O', '3', ' ', 'c',
                        'o',  'r',  'e',  ' ',  't',  'e', 's', 't'};
const std::string kResetLine =
    "Reset sequence complete: BD address 06:05:04:A1:B2:C3, 7 ACL buffers of 251 bytes\n";
const std::string kAdvertisingLine = "Advertising as \"O3 core test\"\n";

constexpr sim::Time kMuteAt = 3 * sim::kNsPerSec;
constexpr sim::Time kRunTime = 30 * sim::kNsPerSec;

TEST(O3BleCoreImage, AdvertisesAndComesBackAfterTheGuardRebootsAMutedCore)
{
    const std::string log = std::string(::testing::TempDir()) + "/o3-ble-core-" +
                            std::to_string(::getpid()) + ".btsnoop";
    std::string trace;
    std::vector<sim::peers::Scanner::Report> heard;
    unsigned powerUps = 0;
    {
        sim::Board board;
        testsupport::resetFirmwareState();
        sim::boards::Orvane3Evb evb(board);
        sim::orvane3::BleModel &core = evb.chip().ble();
        sim::controller::BtsnoopWriter snoop;
        ASSERT_TRUE(snoop.open(log));
        core.setSnoop(&snoop);
        sim::peers::Scanner scanner(core.air());
        scanner.start();
        board.clock().schedule(kMuteAt, [&core] { core.setSilent(true); });

        evb.loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, 0xC000);
        const sim::Outcome o = evb.runImage(kRunTime);
        ASSERT_EQ(o, sim::Outcome::Deadline) << sim::outcomeName(o) << " " << board.haltName();
        trace = evb.trace();
        heard = scanner.heardFrom(kAddress);
        powerUps = core.powerUps();
        EXPECT_TRUE(core.patched());
        EXPECT_EQ(core.referenceMismatches(), 0u);
        core.setSnoop(nullptr);
    }

    // Boot, reset sequence, advertising; the muted core rebooted; again.
    EXPECT_EQ(trace.rfind("orvane3_evb BLE core (test image)\n", 0), 0u) << trace;
    EXPECT_EQ(testsupport::occurrencesOf(trace, kResetLine), 2u) << trace;
    EXPECT_EQ(testsupport::occurrencesOf(trace, kAdvertisingLine), 2u) << trace;
    EXPECT_EQ(testsupport::occurrencesOf(trace, "Radio rebooted: device manager reset\n"), 1u)
        << trace;
    EXPECT_EQ(trace.find("failed"), std::string::npos) << trace;
    EXPECT_EQ(powerUps, 2u);

    // The scanner heard the chip's address and the data, then nothing while
    // the core was muted, then the advertising again.
    ASSERT_FALSE(heard.empty());
    for (const auto &r : heard)
    {
        ASSERT_EQ(r.addressType, 0) << "public";
        ASSERT_EQ(r.data, kAdvData);
    }
    EXPECT_LT(heard.front().t, kMuteAt);
    sim::Time gap = 0;
    sim::Time resumed = 0;
    for (std::size_t i = 1; i < heard.size(); i++)
    {
        if (heard[i].t - heard[i - 1].t > gap)
        {
            gap = heard[i].t - heard[i - 1].t;
            resumed = heard[i].t;
        }
    }
    // Silent from the mute until the heartbeat's command went unanswered
    // for the guard's 10 s.
    EXPECT_GT(gap, 10 * sim::kNsPerSec);
    EXPECT_GT(resumed, kMuteAt + 10 * sim::kNsPerSec);
    EXPECT_LT(resumed, kRunTime);

    // The HCI log: each HCI Reset followed by the address command, the
    // whole reset sequence, and every command answered but the one the
    // muted core swallowed.
    std::vector<SnoopRecord> records;
    ASSERT_TRUE(testsupport::readSnoop(log, records)) << log;
    std::vector<uint16_t> commands;
    unsigned answers = 0;
    for (const SnoopRecord &r : records)
    {
        if ((r.flags & 1u) == 0)
        {
            ASSERT_EQ(r.type, 1) << "only commands go to the core";
            commands.push_back(testsupport::get16(r.bytes, 0));
        }
        else if (r.type == 4 && (r.bytes[0] == 0x0E || r.bytes[0] == 0x0F))
        {
            answers++;
        }
    }
    std::vector<std::size_t> resets;
    for (std::size_t i = 0; i < commands.size(); i++)
    {
        if (commands[i] == 0x0C03)
        {
            resets.push_back(i);
            ASSERT_LT(i + 1, commands.size());
            EXPECT_EQ(commands[i + 1], 0xFC32) << "the address right after HCI Reset";
        }
    }
    ASSERT_EQ(resets.size(), 2u);
    const std::vector<uint16_t> expected =
        testsupport::hci_reset_sequence::fullSequence(true, true);
    std::vector<uint16_t> sequence;
    for (std::size_t i = resets[0]; i < commands.size() && sequence.size() < expected.size(); i++)
    {
        if (commands[i] != 0xFC32)
        {
            sequence.push_back(commands[i]);
        }
    }
    EXPECT_EQ(sequence, expected);
    EXPECT_EQ(answers + 1, commands.size());

    bool found = false;
    const std::string text = testsupport::btmonDecode(log, found);
    if (!found)
    {
        GTEST_SKIP() << "btmon (Debian package bluez) is not installed: " << log << " not decoded";
    }
    EXPECT_NE(text.find("LE Set Advertise Enable"), std::string::npos) << text;
    EXPECT_EQ(testsupport::btmonBrokenPackets(text), std::vector<std::string>{}) << log << ":\n"
                                                                                 << text;
    std::remove(log.c_str());
}

} // namespace

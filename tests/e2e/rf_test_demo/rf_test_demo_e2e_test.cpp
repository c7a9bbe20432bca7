// rf_test_demo on the orvane2_blue_evb with its EM9304, as flashed: the
// rows' commands as the log has them, the EM9304 model's carrier or
// modulation on the row's channel as heard on the air, and the receiver
// rows against a DTM peer transmitting on the row's channel.
#include <gtest/gtest.h>

#include "mv_shell_orvane2.h"
#include "radio_image_board.hpp"
#include "test_bytes.hpp"

// The image's index of the next row, checked after each press.
extern "C" uint8_t current_test_case;

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kVendorTest = 0xFC11;
constexpr uint16_t kVendorTestEnd = 0xFC12;
constexpr uint16_t kSetRfPowerLevelEx = 0xFC26;
constexpr uint16_t kLeReceiverTest = 0x201D;
constexpr uint16_t kLeTestEnd = 0x201F;

const char *const kUsage[] = {
    "Orvane2 Dozara FCC Test Example\n",
    "Usage as below:\n",
    "Short press Button 1 to go through different test modes\n",
    "TX power is set to +6.2 dBm (max) \n",
};

// One row of the image: the text printed on entry, the start command and parameters expected in
// the log, the EM9304 mode expected (0 for the receiver rows), and the RF channel. Channel k is
// 2402 + 2k MHz: 19 gives 2440.
struct Row
{
    const char *text;
    uint16_t start;
    Bytes params;
    uint8_t vendorMode; // 0 for the receiver rows
    uint8_t channel;
};

// Nine rows. In a vendor row's parameters the first byte is the mode and the second the channel.
const Row kRows[] = {
    {"Continuous Wave on Channel 2402 MHz\n", kVendorTest, {4, 0, 0, 0}, 4, 0},
    {"Continuous Wave on Channel 2440 MHz\n", kVendorTest, {4, 19, 0, 0}, 4, 19},
    {"Continuous Wave on Channel 2480 MHz\n", kVendorTest, {4, 39, 0, 0}, 4, 39},
    {"Continuous Modulation on Channel 2402 MHz\n", kVendorTest, {1, 0, 0, 0}, 1, 0},
    {"Continuous Modulation on Channel 2440 MHz\n", kVendorTest, {1, 19, 0, 0}, 1, 19},
    {"Continuous Modulation on Channel 2480 MHz\n", kVendorTest, {1, 39, 0, 0}, 1, 39},
    {"Receiver Test on Channel 2402 MHz\n", kLeReceiverTest, {0}, 0, 0},
    {"Receiver Test on Channel 2440 MHz\n", kLeReceiverTest, {19}, 0, 19},
    {"Receiver Test on Channel 2480 MHz\n", kLeReceiverTest, {39}, 0, 39},
};

class RfTestDemo : public testsupport::RadioImageBoard<sim::boards::Orvane2BlueEvb>
{
  protected:
    using Command = testsupport::HciCommand;

    // Keeps every air frame sent by the board's own controller, so the transmitter rows can be
    // checked on the air.
    void SetUp() override
    {
        RadioImageBoard::SetUp();
        medium->setFrameObserver(
            [this](const sim::radio::AirFrame &f)
            {
                if (f.sender == controller->nodeId())
                {
                    sent.push_back(f);
                }
            });
        ASSERT_TRUE(imageSays(kUsage[3]));
        runFor(2 * kSec);
    }

    void TearDown() override
    {
        // The observer is cleared first, as its lambda captures this fixture.
        medium->setFrameObserver(nullptr);
        RadioImageBoard::TearDown();
    }

    // The test commands written since the start, in order.
    std::vector<Command> testCommands()
    {
        return commandsOf({kVendorTest, kVendorTestEnd, kLeReceiverTest, kLeTestEnd});
    }

    std::vector<sim::radio::AirFrame> sent;
};

TEST_F(RfTestDemo, StartsWithItsUsageThenSetsTheHighestPowerOnce)
{
    std::vector<std::string> lines(std::begin(kUsage), std::end(kUsage));
    EXPECT_TRUE(testsupport::tracedInOrder(trace(), lines)) << trace();
    const std::vector<Command> power = commandsOf({kSetRfPowerLevelEx});
    EXPECT_TRUE(commandsOf({0x0C03}).empty()) << "no reset sequence";
    ASSERT_EQ(1u, power.size());
    // The single power command carries 17, and the EM9304 model keeps that level.
    EXPECT_EQ(Bytes{17}, power[0].params);
    EXPECT_EQ(17, em->txPowerLevel());
    EXPECT_TRUE(testCommands().empty());

    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("rf_test_demo",
                                 {{"ble_data_ready_handler", ble_data_ready_handler},
                                  {"button_handler", button_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"button_handler", &ButtonHandlerId}}));
}

TEST_F(RfTestDemo, TenPressesWalkTheRowsAndStopTheTestThatRuns)
{
    // n % 9 wraps: the tenth press enters row 0 again, and current_test_case goes from 8 back to 0
    // and then to 1.
    for (unsigned n = 0; n < 10; n++)
    {
        const Row &row = kRows[n % 9];
        SCOPED_TRACE(row.text);
        const bool receiver = row.vendorMode == 0;
        if (receiver)
        {
            // The DTM peer transmits on the row's channel before the press, so the board's
            // receiver has packets to count.
            dtm->transmit(row.channel, 37, 0);
        }
        const size_t before = count(row.text);
        press(1);
        ASSERT_EQ(before + 1, count(row.text));
        EXPECT_EQ((n + 1) % 9, current_test_case);
        // The first 100 ms lets the test start; only frames sent in the second window are checked.
        runFor(100 * kMs);
        const size_t framesBefore = sent.size();
        runFor(100 * kMs);
        if (receiver)
        {
            EXPECT_EQ(0, em->testMode());
            EXPECT_TRUE(controller->inTestMode());
            EXPECT_EQ(framesBefore, sent.size()) << "the receiver sends nothing";
            dtm->endTest();
            ASSERT_TRUE(runUntil([&] { return dtm->mode() == sim::peers::DtmPeer::Mode::Idle; },
                                 kSec));
        }
        else
        {
            // The EM9304 says which signal it sends, and it is on the air on
            // the row's channel.
            EXPECT_EQ(row.vendorMode, em->testMode());
            EXPECT_EQ(row.channel, em->testChannel());
            ASSERT_GT(sent.size(), framesBefore);
            EXPECT_EQ(row.channel, sent.back().rfChannel);
        }
    }

    // Every press: the stop of the test running, then the row's start.
    std::vector<Command> cmds = testCommands();
    // Two commands per press: a stop, then a start.
    ASSERT_EQ(20u, cmds.size());
    for (unsigned n = 0; n < 10; n++)
    {
        const Row &row = kRows[n % 9];
        // (n + 8) % 9 is the row before. n = 0 stops with the vendor end because no receiver ran
        // yet; n = 7, 8 and 9 follow rows 6, 7 and 8, so they use LE Test End. That makes the
        // three ends checked below.
        const Row &previous = kRows[(n + 8) % 9];
        const uint16_t stop =
            n > 0 && previous.vendorMode == 0 ? kLeTestEnd : kVendorTestEnd;
        EXPECT_EQ(stop, cmds[2 * n].opcode) << "press " << n + 1;
        EXPECT_TRUE(cmds[2 * n].params.empty()) << "press " << n + 1;
        EXPECT_EQ(row.start, cmds[2 * n + 1].opcode) << "press " << n + 1;
        EXPECT_EQ(row.params, cmds[2 * n + 1].params) << "press " << n + 1;
    }

    // Each LE Test End after a receiver row counts what the peer sent.
    const std::vector<Bytes> ends = completions(kLeTestEnd);
    ASSERT_EQ(3u, ends.size());
    for (const Bytes &ret : ends)
    {
        // LE Test End returns a status byte and a 16-bit count of packets received; the count must
        // be above 0.
        ASSERT_EQ(3u, ret.size());
        EXPECT_EQ(0x00, ret[0]);
        EXPECT_GT(testsupport::get16(ret, 1), 0);
    }
    // The peer's tests ended after the board's, counting nothing of theirs.
    ASSERT_EQ(3u, dtm->results().size());
    EXPECT_EQ(0u, count("failed"));

    const std::string log = decodedLog();
    // The opcode count is checked only when the decoded text is non-empty.
    if (!log.empty())
    {
        EXPECT_EQ(3u, testsupport::occurrencesOf(log, "Command: LE Receiver Test (0x08|0x001d)")) << log;
    }
}

TEST_F(RfTestDemo, ARefusedRowIsReportedAndTheNextPressEntersTheNextRow)
{
    // The first vendor test is refused with status 0x12. The image reports it and still moves on,
    // so the next press enters row 1 (mode 4, channel 19).
    controller->refuseCommand(kVendorTest, 0x12);
    press(1);
    ASSERT_TRUE(imageSays("Test command 0xfc11 failed, status 0x12\n"));
    EXPECT_EQ(1u, count(kRows[0].text));
    EXPECT_EQ(0, em->testMode());
    press(1);
    ASSERT_TRUE(imageSays(kRows[1].text));
    runFor(100 * kMs);
    EXPECT_EQ(4, em->testMode());
    EXPECT_EQ(19, em->testChannel());
    EXPECT_EQ(1u, count("failed"));
}

} // namespace

// txpower_demo on the orvane2_blue_evb with its EM9304, as flashed: the
// power steps as the log, the EM9304 model and the trace see them, and the
// DTM transmitter toggle against a DTM peer receiving on channel 0.
#include <gtest/gtest.h>

#include "mv_shell_orvane2.h"
#include "radio_image_board.hpp"
#include "radio_utility.h"

extern "C" uint8_t tx_power_level;

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kReset = 0x0C03;
constexpr uint16_t kLeTransmitterTest = 0x201E;
constexpr uint16_t kLeTestEnd = 0x201F;
constexpr uint16_t kSetRfPowerLevelEx = 0xFC26;

const char *const kUsage[] = {
    "Orvane2 Dozara Tx power Control Example\n",
    "Usage as below:\n",
    "Short press Button 2 to enter/exit DTM tx test\n",
    "Short press Button 1 to change tx power level from high to low.\n",
};

class TxpowerDemo : public testsupport::RadioImageBoard<sim::boards::Orvane2BlueEvb>
{
  protected:
    using Command = testsupport::HciCommand;
    void SetUp() override
    {
        RadioImageBoard::SetUp();
        // Button polling starts 2 s after start.
        ASSERT_TRUE(imageSays(kUsage[3]));
        runFor(2 * kSec);
    }
};

TEST_F(TxpowerDemo, StartsWithItsBannerAndUsageAndMatchesItsRow)
{
    std::vector<std::string> lines(std::begin(kUsage), std::end(kUsage));
    lines.insert(lines.begin() + 1, "HciDrvRadioBoot complete\n");
    EXPECT_TRUE(testsupport::tracedInOrder(trace(), lines)) << trace();
    // No reset sequence, no power command before a press.
    EXPECT_TRUE(commandsOf({kReset, kSetRfPowerLevelEx}).empty());
    EXPECT_EQ(-1, em->txPowerLevel());

    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("txpower_demo",
                                 {{"ble_data_ready_handler", ble_data_ready_handler},
                                  {"button_handler", button_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"button_handler", &ButtonHandlerId}}));
}

TEST_F(TxpowerDemo, PowerButtonStepsFromTheTopDownAndWrapsAround)
{
    static const char *const kTexts[18] = {
        "-33.5", "-29.0", "-17.9", "-16.4", "-14.6", "-13.1", "-11.4", "-9.9", "-8.4",
        "-6.9",  "-5.5",  "-4.0",  "-2.6",  "-1.4",  "+0.4",  "+2.5",  "+4.6", "+6.2"};
    std::vector<int> expected;
    for (int n = 0; n < 19; n++)
    {
        const int level = n < 18 ? 17 - n : 17;
        expected.push_back(level);
        const std::string text = std::string("Current Tx Power is ") + kTexts[level] + " dBm\n";
        const size_t before = count(text);
        press(1);
        ASSERT_EQ(before + 1, count(text)) << "press " << n + 1;
        // The EM9304 took the level and its radio sends at that power.
        EXPECT_EQ(level, em->txPowerLevel()) << "press " << n + 1;
        EXPECT_EQ(sim::em9304::Em9304Model::levelDbm(level), controller->txPowerDbm());
    }
    EXPECT_EQ(16, tx_power_level);
    std::vector<int> logged;
    for (const Command &c : commandsOf({kSetRfPowerLevelEx}))
    {
        ASSERT_EQ(1u, c.params.size());
        logged.push_back(c.params[0]);
    }
    EXPECT_EQ(expected, logged);
    for (const Bytes &ret : completions(kSetRfPowerLevelEx))
    {
        EXPECT_EQ(Bytes{0x00}, ret);
    }
    EXPECT_EQ(0u, count("Got Button 0 Press\n"));
    EXPECT_EQ(0u, count("Invalid Tx power level\n"));
    const std::string log = decodedLog();
    if (!log.empty())
    {
        EXPECT_EQ(19u, testsupport::occurrencesOf(log, "Vendor (0x3f|0x0026) plen 1")) << log;
    }
}

TEST_F(TxpowerDemo, DtmButtonStartsAndEndsOneTransmitterTestThePeerHears)
{
    // The peer listens from before the test until after it.
    dtm->receive(0);
    runFor(500 * kMs);
    press(2);
    ASSERT_TRUE(imageSays("Transmitter test started\n"));
    EXPECT_EQ(1u, dtm_in_progress);
    runFor(kSec);
    press(2);
    ASSERT_TRUE(imageSays("Transmitter test ended\n"));
    EXPECT_EQ(0u, dtm_in_progress);
    const uint64_t sent = controller->stats().dtmPacketsSent;
    runFor(500 * kMs);
    EXPECT_EQ(sent, controller->stats().dtmPacketsSent) << "nothing sent after the end";
    dtm->endTest();
    ASSERT_TRUE(runUntil([&] { return !dtm->results().empty(); }, kSec));

    // Reset, the test on channel 0 with 255-byte packets of payload 7, the end.
    const std::vector<Command> cmds = commandsOf({kReset, kLeTransmitterTest, kLeTestEnd});
    ASSERT_EQ(3u, cmds.size());
    EXPECT_EQ(kReset, cmds[0].opcode);
    EXPECT_EQ(kLeTransmitterTest, cmds[1].opcode);
    EXPECT_EQ((Bytes{0x00, 0xFF, 0x07}), cmds[1].params);
    EXPECT_EQ(kLeTestEnd, cmds[2].opcode);
    EXPECT_EQ(Bytes{0x00}, completions(kLeTransmitterTest).at(0));

    // Every packet sent between the two presses, and only those, reached
    // the peer: about 1.2 s at one packet each 2.5 ms.
    const sim::peers::DtmPeer::Result &r = dtm->results().back();
    EXPECT_EQ(0, r.status);
    EXPECT_GT(sent, 400u);
    EXPECT_EQ(sent, r.packets);
    EXPECT_EQ(0u, count("failed"));

    const std::string log = decodedLog();
    if (!log.empty())
    {
        EXPECT_NE(std::string::npos, log.find("LE Transmitter Test (0x08|0x001e)")) << log;
        EXPECT_NE(std::string::npos, log.find("Packet payload: 0x07")) << log;
    }
}

TEST_F(TxpowerDemo, ARefusedTestIsReportedAndTheNextPressStartsOneAgain)
{
    controller->refuseCommand(kLeTransmitterTest, 0x0C);
    press(2);
    ASSERT_TRUE(imageSays("Test command 0x201e failed, status 0x0c\n"));
    EXPECT_EQ(0u, dtm_in_progress);
    EXPECT_FALSE(controller->inTestMode());

    press(2);
    ASSERT_TRUE(imageSays("Transmitter test started\n", 2));
    runFor(100 * kMs);
    EXPECT_TRUE(controller->inTestMode());
    EXPECT_EQ(1u, dtm_in_progress);
    EXPECT_EQ(1u, count("failed"));
    // Both presses started a test: Reset and the test twice, no test end.
    std::vector<uint16_t> ops;
    for (const Command &c : commandsOf({kReset, kLeTransmitterTest, kLeTestEnd}))
    {
        ops.push_back(c.opcode);
    }
    EXPECT_EQ((std::vector<uint16_t>{kReset, kLeTransmitterTest, kReset, kLeTransmitterTest}),
              ops);
    const std::vector<Bytes> done = completions(kLeTransmitterTest);
    ASSERT_EQ(2u, done.size());
    EXPECT_EQ(Bytes{0x0C}, done[0]);
    EXPECT_EQ(Bytes{0x00}, done[1]);
    (void)decodedLog();
}

} // namespace

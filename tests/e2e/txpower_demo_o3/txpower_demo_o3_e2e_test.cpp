// txpower_demo_o3 on the orvane3_evb with its BLE core, as flashed: the
// power levels as the core's power word, the radio power register and its
// output see them, and the DTM toggle against a DTM peer on channel 0.
#include <gtest/gtest.h>

#include "mv_shell_orvane3.h"
#include "radio_image_board.hpp"
#include "radio_utility.h"

namespace
{

using Bytes = std::vector<uint8_t>;

// HCI opcodes as the core's command log shows them; commandsOf filters by these, so a command sent
// under any other opcode never reaches the order checks below.
constexpr uint16_t kReset = 0x0C03;
constexpr uint16_t kSetBdAddr = 0xFC32;
constexpr uint16_t kLeTransmitterTest = 0x201E;
constexpr uint16_t kLeTestEnd = 0x201F;
// The radio power register's address, read back through the BLE model after each press to check
// the level was written to hardware.
constexpr uint32_t kRadioPower = 0x52400018u;

const char *const kUsage[] = {
    "Dozara Tx power Control  Example\n",
    "Usage as below:\n",
    "Short press Button 2 to enter/exit DTM tx test\n",
    "Short press Button 1 to change tx power level from high to low.\n",
};

class TxpowerDemoO3 : public testsupport::RadioImageBoard<sim::boards::Orvane3Evb>
{
  protected:
    using Command = testsupport::HciCommand;

    void SetUp() override
    {
        RadioImageBoard::SetUp();
        // Waiting for the last usage line makes every test start with bring-up done; the extra 2 s
        // then lets the button loop run unpressed.
        ASSERT_TRUE(imageSays(kUsage[3]));
        runFor(2 * kSec);
    }
};

TEST_F(TxpowerDemoO3, PrintsItsUsageBeforeTheLoopAndMatchesItsRow)
{
    std::vector<std::string> lines(std::begin(kUsage), std::end(kUsage));
    EXPECT_TRUE(testsupport::tracedInOrder(trace(), lines)) << trace();
    // The usage comes right after the bring-up, before any button poll.
    const std::string t = trace();
    // The trace must end exactly at the last usage line, so nothing was printed during those 2 s
    // of polling.
    EXPECT_EQ(t.size(), t.find(kUsage[3]) + std::string(kUsage[3]).size()) << t;
    EXPECT_TRUE(commandsOf({kReset, kLeTransmitterTest}).empty()) << "no reset sequence";

    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences(
                  "txpower_demo_o3",
                  {{"button_handler", button_handler}, {"HciDrvHandler", HciDrvHandler}},
                  {{"button_handler", &ButtonHandlerId}, {"HciDrvHandler", &g_HciDrvHandleID}}));
}

TEST_F(TxpowerDemoO3, PressesApplyTheThreeLevelsInTurn)
{
    struct Step
    {
        const char *text;
        uint32_t value; // in the power word
    };
    // Button 0 cycles high to low and wraps: four presses give power words 15, 4, 8, then 15
    // again.
    const Step kSteps[] = {
        {"Current Tx Power is +3.0 dBm\n", 15},
        {"Current Tx Power is -10.0 dBm\n", 4},
        {"Current Tx Power is 0.0 dBm\n", 8},
        {"Current Tx Power is +3.0 dBm\n", 15},
    };
    for (const Step &s : kSteps)
    {
        SCOPED_TRACE(s.text);
        const size_t before = count(s.text);
        press(0);
        ASSERT_EQ(before + 1, count(s.text));
        EXPECT_EQ(s.value, ble->txPowerValue());
        // The register holds the power word in its upper half over a fixed low bit: for 15, 0x8 |
        // (15 << 16) = 0x000F0008.
        EXPECT_EQ(0x8u | (s.value << 16), ble->registerValue(kRadioPower));
        EXPECT_EQ(sim::orvane3::BleModel::txPowerDbmOf(s.value), controller->txPowerDbm());
    }
    EXPECT_EQ(0u, count("Invalid Tx power level\n"));
    // The third button has no action.
    const std::string before = trace();
    press(2);
    EXPECT_EQ(before, trace());
}

TEST_F(TxpowerDemoO3, DtmToggleResetsSetsTheAddressAndTestsOnChannelZero)
{
    // The peer must already listen on channel 0 before the press, or it would miss the start of
    // the test.
    dtm->receive(0);
    press(1);
    ASSERT_TRUE(imageSays("Transmitter test started\n"));
    runFor(kSec);
    press(1);
    ASSERT_TRUE(imageSays("Transmitter test ended\n"));
    // Read before endTest, so the count covers only the image's own test.
    const uint64_t sent = controller->stats().dtmPacketsSent;
    dtm->endTest();
    ASSERT_TRUE(runUntil([&] { return !dtm->results().empty(); }, kSec));

    const std::vector<Command> cmds =
        commandsOf({kReset, kSetBdAddr, kLeTransmitterTest, kLeTestEnd});
    ASSERT_EQ(4u, cmds.size());
    EXPECT_EQ(kReset, cmds[0].opcode);
    EXPECT_EQ(kSetBdAddr, cmds[1].opcode);
    ASSERT_EQ(6u, cmds[1].params.size());
    // Only the last three address bytes are fixed by the image; the first three come from
    // elsewhere.
    EXPECT_EQ((Bytes{0x04, 0x05, 0x06}), Bytes(cmds[1].params.begin() + 3, cmds[1].params.end()));
    const sim::controller::BdAddr address = controller->publicAddress();
    EXPECT_EQ(cmds[1].params, Bytes(address.begin(), address.end()));
    EXPECT_EQ(kLeTransmitterTest, cmds[2].opcode);
    // Standard LE Transmitter Test parameters: channel 0, data length 0xFF, payload type 7.
    EXPECT_EQ((Bytes{0x00, 0xFF, 0x07}), cmds[2].params);
    EXPECT_EQ(kLeTestEnd, cmds[3].opcode);
    // About one second of testing must yield over 300 packets, all of which the peer counted.
    EXPECT_GT(sent, 300u);
    EXPECT_EQ(sent, dtm->results().back().packets);
    EXPECT_EQ(0u, count("failed"));
    (void)decodedLog();
}

} // namespace

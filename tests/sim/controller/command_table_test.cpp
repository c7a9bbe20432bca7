// The virtual controller's command table against the Core specification:
// every LE command it offers takes exactly the parameter length the
// specification gives and is answered once, by the event the specification
// names; a wrong length is Invalid HCI Command Parameters in that event, an
// opcode it does not know is Unknown HCI Command in a Command Complete.
#include <gtest/gtest.h>

#include <array>

#include "test_util.hpp"

using namespace sim;
using namespace sim::controller;

namespace
{

struct SpecCommand
{
    uint16_t opcode;
    uint8_t length;
    bool commandStatus; // answered by Command Status, else Command Complete
    int octet;          // position in the supported-commands mask, -1: none
    int bit;
    const char *name;
};

// From the specification's command descriptions and its table of supported
// commands, not from the controller's own table.
constexpr SpecCommand kSpecCommands[] = {
    {0x0406, 3, true, 0, 5, "Disconnect"},
    {0x041D, 2, true, 2, 7, "Read Remote Version Information"},
    {0x0C01, 8, false, 5, 6, "Set Event Mask"},
    {0x0C03, 0, false, 5, 7, "Reset"},
    {0x0C2D, 3, false, 10, 2, "Read Transmit Power Level"},
    {0x0C63, 8, false, 22, 2, "Set Event Mask Page 2"},
    {0x0C7B, 2, false, 32, 4, "Read Authenticated Payload Timeout"},
    {0x0C7C, 4, false, 32, 5, "Write Authenticated Payload Timeout"},
    {0x1001, 0, false, 14, 3, "Read Local Version Information"},
    {0x1002, 0, false, -1, 0, "Read Local Supported Commands"},
    {0x1003, 0, false, 14, 5, "Read Local Supported Features"},
    {0x1005, 0, false, 14, 7, "Read Buffer Size"},
    {0x1009, 0, false, 15, 1, "Read BD_ADDR"},
    {0x1405, 2, false, 15, 5, "Read RSSI"},
    {0x2001, 8, false, 25, 0, "LE Set Event Mask"},
    {0x2002, 0, false, 25, 1, "LE Read Buffer Size"},
    {0x2003, 0, false, 25, 2, "LE Read Local Supported Features"},
    {0x2005, 6, false, 25, 4, "LE Set Random Address"},
    {0x2006, 15, false, 25, 5, "LE Set Advertising Parameters"},
    {0x2007, 0, false, 25, 6, "LE Read Advertising Physical Channel Tx Power"},
    {0x2008, 32, false, 25, 7, "LE Set Advertising Data"},
    {0x2009, 32, false, 26, 0, "LE Set Scan Response Data"},
    {0x200A, 1, false, 26, 1, "LE Set Advertising Enable"},
    {0x200B, 7, false, 26, 2, "LE Set Scan Parameters"},
    {0x200C, 2, false, 26, 3, "LE Set Scan Enable"},
    {0x200D, 25, true, 26, 4, "LE Create Connection"},
    {0x200E, 0, false, 26, 5, "LE Create Connection Cancel"},
    {0x200F, 0, false, 26, 6, "LE Read White List Size"},
    {0x2010, 0, false, 26, 7, "LE Clear White List"},
    {0x2011, 7, false, 27, 0, "LE Add Device To White List"},
    {0x2012, 7, false, 27, 1, "LE Remove Device From White List"},
    {0x2013, 14, true, 27, 2, "LE Connection Update"},
    {0x2014, 5, false, 27, 3, "LE Set Host Channel Classification"},
    {0x2015, 2, false, 27, 4, "LE Read Channel Map"},
    {0x2016, 2, true, 27, 5, "LE Read Remote Features"},
    {0x2017, 32, false, 27, 6, "LE Encrypt"},
    {0x2018, 0, false, 27, 7, "LE Rand"},
    {0x2019, 28, true, 28, 0, "LE Enable Encryption"},
    {0x201A, 18, false, 28, 1, "LE Long Term Key Request Reply"},
    {0x201B, 2, false, 28, 2, "LE Long Term Key Request Negative Reply"},
    {0x201C, 0, false, 28, 3, "LE Read Supported States"},
    {0x201D, 1, false, 28, 4, "LE Receiver Test"},
    {0x201E, 3, false, 28, 5, "LE Transmitter Test"},
    {0x201F, 0, false, 28, 6, "LE Test End"},
    {0x2020, 14, false, 33, 4, "LE Remote Connection Parameter Request Reply"},
    {0x2021, 3, false, 33, 5, "LE Remote Connection Parameter Request Negative Reply"},
    {0x2022, 6, false, 33, 6, "LE Set Data Length"},
    {0x2023, 0, false, 33, 7, "LE Read Suggested Default Data Length"},
    {0x2024, 4, false, 34, 0, "LE Write Suggested Default Data Length"},
    {0x2025, 0, true, 34, 1, "LE Read Local P-256 Public Key"},
    {0x2026, 64, true, 34, 2, "LE Generate DHKey"},
    {0x2027, 39, false, 34, 3, "LE Add Device To Resolving List"},
    {0x2028, 7, false, 34, 4, "LE Remove Device From Resolving List"},
    {0x2029, 0, false, 34, 5, "LE Clear Resolving List"},
    {0x202A, 0, false, 34, 6, "LE Read Resolving List Size"},
    {0x202B, 7, false, 34, 7, "LE Read Peer Resolvable Address"},
    {0x202C, 7, false, 35, 0, "LE Read Local Resolvable Address"},
    {0x202D, 1, false, 35, 1, "LE Set Address Resolution Enable"},
    {0x202E, 2, false, 35, 2, "LE Set Resolvable Private Address Timeout"},
    {0x202F, 0, false, 35, 3, "LE Read Maximum Data Length"},
    {0x2030, 2, false, 35, 4, "LE Read PHY"},
    {0x2031, 3, false, 35, 5, "LE Set Default PHY"},
    {0x204E, 8, false, 39, 2, "LE Set Privacy Mode"},
};

class SimControllerCommandTable : public simtest::OneController
{
  protected:
    // Sends a command and returns every Command Complete and Command Status
    // for its opcode that follows within `time`.
    std::vector<HciHost::Event> answers(uint16_t opcode, const std::vector<uint8_t> &params,
                                        Time time = 10 * kNsPerMs)
    {
        std::size_t from = host->events.size();
        host->send(opcode, params);
        host->waitFor([] { return false; }, time);
        std::vector<HciHost::Event> out;
        for (std::size_t i = from; i < host->events.size(); i++)
        {
            const auto &e = host->events[i];
            if ((e.code == evt::kCommandComplete && e.params.size() >= 4 &&
                 le16(&e.params[1]) == opcode) ||
                (e.code == evt::kCommandStatus && e.params.size() >= 4 &&
                 le16(&e.params[2]) == opcode))
                out.push_back(e);
        }
        return out;
    }

    // The one answer's kind and status; fails the test unless there is exactly one.
    static void expectAnswer(const std::vector<HciHost::Event> &got, bool commandStatus, int status)
    {
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].code, commandStatus ? evt::kCommandStatus : evt::kCommandComplete);
        if (status >= 0)
        {
            EXPECT_EQ(commandStatus ? got[0].params[0] : got[0].params[3], status);
        }
    }
};

TEST_F(SimControllerCommandTable, EveryCommandIsAnsweredOnceInItsOwnKind)
{
    for (const auto &c : kSpecCommands)
    {
        SCOPED_TRACE(c.name);
        make();
        expectAnswer(answers(c.opcode, std::vector<uint8_t>(c.length, 0)), c.commandStatus, -1);
    }
}

TEST_F(SimControllerCommandTable, WrongParameterLengthsAreInvalidParametersInTheCommandsKind)
{
    for (const auto &c : kSpecCommands)
    {
        SCOPED_TRACE(c.name);
        expectAnswer(answers(c.opcode, std::vector<uint8_t>(c.length + 1u, 0)), c.commandStatus,
                     status::kInvalidParams);
        if (c.length > 0)
        {
            expectAnswer(answers(c.opcode, std::vector<uint8_t>(c.length - 1u, 0)), c.commandStatus,
                         status::kInvalidParams);
        }
    }
    // Nothing the refused commands asked for happened.
    EXPECT_FALSE(ctrl->advertising());
    EXPECT_FALSE(ctrl->scanning());
    EXPECT_FALSE(ctrl->initiating());
    EXPECT_FALSE(ctrl->inTestMode());
}

TEST_F(SimControllerCommandTable, UnknownOpcodesAreUnknownCommandInCommandComplete)
{
    struct Case
    {
        uint16_t opcode;
        std::vector<uint8_t> params;
    };
    for (const Case &c : {
             Case{0x0401, std::vector<uint8_t>(5, 0)},  // Inquiry: a BR/EDR command
             Case{0x0C14, {}},                          // Read Local Name
             Case{0x1004, {0}},                         // Read Local Extended Features
             Case{0x2036, std::vector<uint8_t>(25, 0)}, // LE Set Extended Advertising Parameters
             Case{0x2043, {}},                          // LE Extended Create Connection, cut short
             Case{0x0000, {}},                          // no operation
             Case{0xFC99, {1, 2}},                      // a vendor command nobody added
         })
    {
        SCOPED_TRACE(c.opcode);
        expectAnswer(answers(c.opcode, c.params), false, status::kUnknownCommand);
    }
}

TEST_F(SimControllerCommandTable, TheSupportedCommandsMaskListsEveryCommandAtItsPosition)
{
    auto mask = host->cmd(op::kReadLocalCommands)->ret;
    ASSERT_EQ(mask.size(), 64u);
    std::array<uint8_t, 64> expected{};
    for (const auto &c : kSpecCommands)
        if (c.octet >= 0)
            expected[static_cast<std::size_t>(c.octet)] |= static_cast<uint8_t>(1u << c.bit);
    EXPECT_EQ(mask, std::vector<uint8_t>(expected.begin(), expected.end()));
}

// A command its configuration leaves out is unknown, in its own kind of
// answer, whatever its parameters.
TEST_F(SimControllerCommandTable, SwitchedOffCommandsAreUnknownWhateverTheirLength)
{
    ControllerConfig cfg;
    cfg.privacy = false;
    cfg.secureConnections = false;
    cfg.encryption = false;
    make(cfg);
    expectAnswer(answers(op::kLeAddResolvingList, {1, 2}), false, status::kUnknownCommand);
    expectAnswer(answers(op::kLeGenerateDhKey, {}), true, status::kUnknownCommand);
    expectAnswer(answers(op::kLeStartEncryption, std::vector<uint8_t>(28, 0)), true,
                 status::kUnknownCommand);
    expectAnswer(answers(op::kLeRand, {}), false, status::kUnknownCommand);

    // An explicit mask decides alone.
    std::array<uint8_t, 64> only{};
    only[5] = 0x80; // Reset
    cfg = ControllerConfig{};
    cfg.supportedCommands = only;
    make(cfg);
    expectAnswer(answers(op::kReset, {}), false, status::kSuccess);
    expectAnswer(answers(op::kLeRand, {}), false, status::kUnknownCommand);
    expectAnswer(answers(op::kReadLocalCommands, {}), false, status::kSuccess);
}

// While a direct test mode test holds the radio, the commands that would
// use it are disallowed, each in its own kind of answer; the others work.
TEST_F(SimControllerCommandTable, ATestHoldsTheRadioAgainstCommandsThatNeedIt)
{
    expectAnswer(answers(op::kLeTransmitterTest, {19, 37, 0}), false, status::kSuccess);
    ASSERT_TRUE(ctrl->inTestMode());
    expectAnswer(answers(op::kLeSetAdvEnable, {1}), false, status::kCommandDisallowed);
    expectAnswer(answers(op::kLeSetScanEnable, {1, 0}), false, status::kCommandDisallowed);
    expectAnswer(answers(op::kLeCreateConn, simtest::createConn({1, 2, 3, 4, 5, 6})), true,
                 status::kCommandDisallowed);
    expectAnswer(answers(op::kLeReceiverTest, {3}), false, status::kCommandDisallowed);
    expectAnswer(answers(op::kLeSetAdvParams, simtest::advParams(0x20, 0)), false,
                 status::kSuccess);
    expectAnswer(answers(op::kLeRand, {}), false, status::kSuccess);

    expectAnswer(answers(op::kLeTestEnd, {}), false, status::kSuccess);
    EXPECT_FALSE(ctrl->inTestMode());
    expectAnswer(answers(op::kLeSetAdvEnable, {1}), false, status::kSuccess);
    EXPECT_TRUE(ctrl->advertising());
}

} // namespace

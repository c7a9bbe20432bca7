// The peripheral test image against the phone peer: advertising states and
// data, the connection limit, connection-parameter updates both ways, Just
// Works bonding and encrypted reconnection, the bondable gate, passkey and
// numeric comparison with the image's buttons, privacy with the phone on a
// private address, and a hardware error during a connection.
//
// The image prints the framework's UI lines; the tests read them, what the
// phone saw, and the image's HCI log.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_peripheral.h"
#include "board_steps.hpp"
#include "btsnoop_log.hpp"
#include "firmware_state.hpp"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"
#include "sim/radio/medium.hpp"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

const Address kImage = Address::publicAddress("00:00:00:00:00:01");

constexpr unsigned kButton1Pad = 16;
constexpr unsigned kButton2Pad = 18;

// HCI opcodes the tests look for.
constexpr uint16_t kSetAdvParams = 0x2006;
constexpr uint16_t kSetAdvData = 0x2008;
constexpr uint16_t kLtkReply = 0x201A;
constexpr uint16_t kLtkNegReply = 0x201B;
constexpr uint16_t kRemConnParamReply = 0x2020;
constexpr uint16_t kRemConnParamNegReply = 0x2021;
constexpr uint16_t kAddToResList = 0x2027;
constexpr uint16_t kSetPrivacyMode = 0x204E;
constexpr uint16_t kReset = 0x0C03;

// The flags element of each mode's advertising data.
const Bytes kDiscoverable = {0x02, 0x01, 0x06};
const Bytes kConnectable = {0x02, 0x01, 0x04};

struct Command
{
    uint16_t opcode;
    Bytes params;
};

class AppPeripheral : public ::testing::Test
{
  protected:
    ~AppPeripheral() override
    {
        phones.clear();
        if (em)
        {
            em->setSnoop(nullptr);
        }
        snoop.close();
        em.reset();
        chip.reset();
        medium.reset();
        testsupport::resetFirmwareState();
        std::remove(logPath.c_str());
    }

    app_peripheral_config_t defaults()
    {
        app_peripheral_config_t c;
        app_peripheral_default_config(&c);
        return c;
    }

    void start(const app_peripheral_config_t &image, PhoneConfig pc = {})
    {
        testsupport::resetFirmwareState();
        medium = std::make_unique<sim::radio::Medium>(board.clock());
        chip = std::make_unique<sim::orvane2::Chip>(board, sim::orvane2::ChipConfig{});
        chip->gpio().setInput(kButton1Pad, true);
        chip->gpio().setInput(kButton2Pad, true);
        em = std::make_unique<sim::em9304::Em9304Model>(*chip, *medium);
        logPath = std::string(::testing::TempDir()) + "/app-peripheral-" +
                  std::to_string(::getpid()) + ".btsnoop";
        ASSERT_TRUE(snoop.open(logPath));
        em->setSnoop(&snoop);
        cfg = image;
        board.run([this] { app_peripheral_main(&cfg); }, board.clock().now());
        phone = addPhone(pc);
    }

    // Both sides ask for protection against a man in the middle, with
    // these input and output capabilities.
    void startWithMitm(uint8_t imageIo, IoCapability phoneIo)
    {
        app_peripheral_config_t c = defaults();
        c.smp.ioCap = imageIo;
        c.sec.auth |= SMP_AUTH_MITM_FLAG;
        PhoneConfig pc;
        pc.security.io = phoneIo;
        pc.security.mitm = true;
        start(c, pc);
    }

    Phone *addPhone(PhoneConfig pc)
    {
        pc.position = {2, 0, 0};
        pc.seed = phones.size() + 1;
        phones.push_back(std::make_unique<Phone>(*medium, pc));
        Phone *p = phones.back().get();
        failTestOnTimeout(*p);
        p->setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                     { return run(pred, deadline); });
        EXPECT_TRUE(p->runUntil([&] { return p->ready(); }, kSec, "the phone's bring-up"));
        return p;
    }

    // Virtual time for the image and the phones together, in 1 ms steps.
    bool run(const std::function<bool()> &pred, sim::Time deadline)
    {
        return testsupport::runBoardInSteps(board, pred, deadline, kMs);
    }

    std::string trace() { return board.console().text(); }

    size_t count(const std::string &text)
    {
        const std::string t = trace();
        size_t n = 0;
        for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1))
        {
            n++;
        }
        return n;
    }

    bool imageSays(const std::string &text, size_t n = 1, sim::Time timeout = 5 * kSec)
    {
        return phone->runUntil([&] { return count(text) >= n; }, timeout,
                               "the image to print " + text);
    }

    void press(unsigned pad)
    {
        chip->gpio().setInput(pad, false);
        phone->runFor(200 * kMs);
        chip->gpio().setInput(pad, true);
        phone->runFor(200 * kMs);
    }

    void connect(Phone *p, const ConnectionParameters &params = {})
    {
        ASSERT_TRUE(p->wait(p->connect(kImage, params)));
        ASSERT_TRUE(imageSays(">>> Connection opened <<<", ++opens));
    }

    void disconnect(Phone *p)
    {
        ASSERT_TRUE(p->wait(p->disconnect()));
        ASSERT_TRUE(imageSays(">>> Connection closed <<<", ++closes));
    }

    PairingResult pair(Phone *p)
    {
        auto r = p->pair();
        EXPECT_TRUE(p->wait(r, 40 * kSec));
        return p->pairing().value_or(PairingResult{});
    }

    // The image's commands, from its HCI log.
    std::vector<Command> commands()
    {
        snoop.flush();
        std::vector<testsupport::SnoopRecord> recs;
        EXPECT_TRUE(testsupport::readSnoop(logPath, recs));
        std::vector<Command> out;
        for (const auto &r : recs)
        {
            if (r.type == 0x01 && r.bytes.size() >= 3)
            {
                out.push_back({static_cast<uint16_t>(r.bytes[0] | (r.bytes[1] << 8)),
                               Bytes(r.bytes.begin() + 3, r.bytes.end())});
            }
        }
        return out;
    }

    std::vector<Command> commandsOf(uint16_t opcode)
    {
        std::vector<Command> out;
        for (const Command &c : commands())
        {
            if (c.opcode == opcode)
            {
                out.push_back(c);
            }
        }
        return out;
    }

    // The flags element the phone last heard from the image.
    Bytes advertisedFlags(Phone *p)
    {
        p->clearReports();
        EXPECT_TRUE(p->runUntil([&] { return p->lastReportFrom(kImage).has_value(); }, 5 * kSec,
                                "an advertisement"));
        const auto report = p->lastReportFrom(kImage);
        if (!report || report->data.size() < 3)
        {
            return {};
        }
        return Bytes(report->data.begin(), report->data.begin() + 3);
    }

    // A system reset of the board: the image starts again from scratch (no
    // bonds; the radio's cold boot drops the link).
    void systemReset()
    {
        // The image sees the stop when it next wakes: at the latest at its
        // next timer, the end of a 30 s advertising state.
        app_peripheral_stop();
        ASSERT_TRUE(phone->runUntil([&] { return board.outcome() == sim::Outcome::Returned; },
                                    40 * kSec, "the image to stop"))
            << sim::outcomeName(board.outcome());
        testsupport::resetFirmwareState();
        board.run([this] { app_peripheral_main(&cfg); }, board.clock().now());
    }

    // The SMP PDUs the phone received from the image.
    std::vector<Bytes> imageSmp(Phone *p)
    {
        std::vector<Bytes> out;
        for (const FixedChannelPdu &f : p->fixedChannelLog())
        {
            if (f.cid == 6)
            {
                out.push_back(f.pdu);
            }
        }
        return out;
    }

    sim::Board board;
    std::unique_ptr<sim::radio::Medium> medium;
    std::unique_ptr<sim::orvane2::Chip> chip;
    std::unique_ptr<sim::em9304::Em9304Model> em;
    sim::controller::BtsnoopWriter snoop;
    std::string logPath;
    std::vector<std::unique_ptr<Phone>> phones;
    Phone *phone = nullptr;
    app_peripheral_config_t cfg{};
    size_t opens = 0;
    size_t closes = 0;
};

uint16_t advInterval(const Command &c)
{
    return static_cast<uint16_t>(c.params[0] | (c.params[1] << 8));
}

// ---- Advertising ----

TEST_F(AppPeripheral, StepsThroughTheThreeAdvertisingStates)
{
    app_peripheral_config_t c = defaults();
    c.advDataLen = 40;
    start(c);
    ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    ASSERT_TRUE(phone->wait(phone->startScan(false)));
    phone->runFor(70 * kSec);
    std::vector<uint16_t> intervals;
    for (const Command &cmd : commandsOf(kSetAdvParams))
    {
        intervals.push_back(advInterval(cmd));
    }
    EXPECT_EQ((std::vector<uint16_t>{48, 800, 1600}), intervals);
    // Two states ended by their duration; the third goes on.
    EXPECT_EQ(2u, count(">>> Advertising stopped <<<"));
    EXPECT_EQ(3u, count(">>> Advertising started <<<"));
    // 40 bytes of data go out as 31.
    const std::vector<Command> data = commandsOf(kSetAdvData);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(31, data[0].params[0]);
    // The air carries the first 31 bytes: automatic mode without a bond
    // advertises the discoverable data.
    const auto report = phone->lastReportFrom(kImage);
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(31u, report->data.size());
    EXPECT_EQ(kDiscoverable, Bytes(report->data.begin(), report->data.begin() + 3));
}

TEST_F(AppPeripheral, IntervalZeroInStateOneDoesNotAdvertise)
{
    app_peripheral_config_t c = defaults();
    c.adv.advInterval[0] = 0;
    start(c);
    ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    phone->runFor(5 * kSec);
    EXPECT_TRUE(commandsOf(kSetAdvParams).empty());
    EXPECT_EQ(0u, count(">>> Advertising started <<<"));
}

TEST_F(AppPeripheral, OneLinkHoldsAdvertisingUntilTheClose)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    phone->runFor(3 * kSec);
    EXPECT_EQ(1u, count(">>> Advertising started <<<"));
    disconnect(phone);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    const std::vector<Command> params = commandsOf(kSetAdvParams);
    ASSERT_EQ(2u, params.size());
    EXPECT_EQ(48, advInterval(params[1])); // state 1 again
}

// ---- Connection parameters ----

TEST_F(AppPeripheral, AnIdleLinkAsksForTheConfiguredParameters)
{
    app_peripheral_config_t c = defaults();
    c.update = {1000, 48, 60, 0, 600, 3};
    start(c);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ConnectionParameters at24;
    at24.intervalMin = 24;
    at24.intervalMax = 24;
    at24.supervisionTimeout = 600;
    connect(phone, at24);
    auto updated = [&]
    {
        const auto &changes = phone->parameterChanges();
        return std::find_if(changes.begin(), changes.end(),
                            [](const auto &c)
                            { return c.second.interval >= 48 && c.second.interval <= 60; });
    };
    ASSERT_TRUE(phone->runUntil([&] { return updated() != phone->parameterChanges().end(); },
                                10 * kSec, "the update"));
    // Two idle periods went by first.
    EXPECT_GE(updated()->first - phone->link()->connectedAt, 2 * kSec);
    // Accepted: the procedure ends.
    const size_t changes = phone->parameterChanges().size();
    phone->runFor(10 * kSec);
    EXPECT_EQ(changes, phone->parameterChanges().size());
}

// The phone's controller asks with the link-layer parameters request
// before it updates, which reaches the image as a request to answer.
PhoneConfig askingPhone()
{
    PhoneConfig pc;
    pc.controller.centralParamRequest = true;
    return pc;
}

TEST_F(AppPeripheral, ThePhonesParameterRequestIsAccepted)
{
    app_peripheral_config_t c = defaults();
    start(c, askingPhone());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ConnectionParameters asked;
    asked.intervalMin = 40;
    asked.intervalMax = 40;
    auto r = phone->updateConnection(asked);
    ASSERT_TRUE(phone->wait(r, 10 * kSec));
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(1u, commandsOf(kRemConnParamReply).size());
    EXPECT_EQ(40, phone->link()->interval);
}

TEST_F(AppPeripheral, ThePhonesParameterRequestIsRefusedWhenConfigured)
{
    app_peripheral_config_t c = defaults();
    c.reqAct.remConnParamReqAct = APP_ACT_REJECT;
    start(c, askingPhone());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ConnectionParameters asked;
    asked.intervalMin = 40;
    asked.intervalMax = 40;
    phone->wait(phone->updateConnection(asked), 10 * kSec);
    EXPECT_TRUE(commandsOf(kRemConnParamReply).empty());
    const std::vector<Command> neg = commandsOf(kRemConnParamNegReply);
    ASSERT_EQ(1u, neg.size());
    ASSERT_EQ(3u, neg[0].params.size());
    EXPECT_EQ(0x11, neg[0].params[2]);
    EXPECT_TRUE(phone->connected());
}

// ---- Pairing ----

TEST_F(AppPeripheral, JustWorksBondingThenEncryptedReconnection)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    const PairingResult r = pair(phone);
    ASSERT_TRUE(r.ok()) << toString(r);
    EXPECT_TRUE(r.bonded);
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    disconnect(phone);

    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    const size_t replies = commandsOf(kLtkReply).size(); // the pairing's own
    connect(phone);
    ASSERT_TRUE(phone->wait(phone->encrypt()));
    ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", 2));
    EXPECT_EQ(replies + 1, commandsOf(kLtkReply).size());
    EXPECT_TRUE(commandsOf(kLtkNegReply).empty());
}

TEST_F(AppPeripheral, AfterASystemResetTheBondIsGone)
{
    start(defaults());
    ASSERT_TRUE(phone->wait(phone->startScan(false)));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_EQ(kDiscoverable, advertisedFlags(phone));
    connect(phone);
    ASSERT_TRUE(pair(phone).ok());
    disconnect(phone);
    // Bonded: connectable, not discoverable.
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    EXPECT_EQ(kConnectable, advertisedFlags(phone));

    systemReset();
    ASSERT_TRUE(imageSays(">>> Reset complete <<<", 2, 10 * kSec));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 3));
    EXPECT_EQ(kDiscoverable, advertisedFlags(phone));
    connect(phone);
    const size_t refusals = commandsOf(kLtkNegReply).size();
    auto enc = phone->encrypt();
    phone->wait(enc, 10 * kSec);
    EXPECT_FALSE(enc->ok);
    EXPECT_EQ(refusals + 1, commandsOf(kLtkNegReply).size());
}

TEST_F(AppPeripheral, NotBondableRefusesANewPhoneOnTheBondedPhonesEntry)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(pair(phone).ok());
    disconnect(phone);

    PhoneConfig other;
    other.name = "other";
    other.identity = Address::publicAddress("00:00:00:00:00:0B");
    Phone *second = addPhone(other);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    connect(second);
    const PairingResult r = pair(second);
    EXPECT_EQ(PairingResult::Status::Failed, r.status) << toString(r);
    EXPECT_EQ(0x05, r.reason);
    EXPECT_TRUE(r.reasonFromPeer);
    // The link stays.
    second->runFor(2 * kSec);
    EXPECT_TRUE(second->connected());
}

TEST_F(AppPeripheral, ThePhoneEntersTheShownPasskey)
{
    startWithMitm(SMP_IO_DISP_ONLY, IoCapability::KeyboardOnly);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    auto req = phone->pair();
    ASSERT_TRUE(phone->runUntil([&] { return phone->waitingForPasskey(); }, 10 * kSec,
                                "the passkey question"));
    const std::string t = trace();
    const size_t at = t.find(">>> Passkey: ");
    ASSERT_NE(std::string::npos, at);
    const uint32_t passkey = static_cast<uint32_t>(std::stoul(t.substr(at + 13)));
    phone->enterPasskey(passkey);
    ASSERT_TRUE(phone->wait(req, 40 * kSec));
    EXPECT_TRUE(phone->pairing()->ok());
    EXPECT_TRUE(phone->pairing()->authenticated);
}

// Numeric comparison, both sides showing the value: the image's user
// presses button 1 (confirm), button 2 (reject) or nothing.
enum class Answer
{
    Confirm,
    Reject,
    Silence
};

class AppPeripheralCompare : public AppPeripheral, public ::testing::WithParamInterface<Answer>
{
};

TEST_P(AppPeripheralCompare, BothShowTheValueAndTheButtonsDecide)
{
    startWithMitm(SMP_IO_DISP_YES_NO, IoCapability::DisplayYesNo);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    auto req = phone->pair();
    ASSERT_TRUE(imageSays(">>> Confirm Value: ", 1, 10 * kSec));
    ASSERT_TRUE(phone->runUntil([&] { return phone->comparedNumber().has_value(); }, 5 * kSec,
                                "the phone's value"));
    EXPECT_EQ(1u, count(">>> Confirm Value: " + std::to_string(*phone->comparedNumber()) + " <<<"));
    phone->confirmNumeric(true);
    if (GetParam() == Answer::Confirm)
    {
        press(kButton1Pad);
    }
    else if (GetParam() == Answer::Reject)
    {
        press(kButton2Pad);
    }
    ASSERT_TRUE(phone->wait(req, 40 * kSec));
    if (GetParam() == Answer::Confirm)
    {
        EXPECT_TRUE(phone->pairing()->ok());
        EXPECT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    }
    else
    {
        EXPECT_FALSE(phone->pairing()->ok());
        EXPECT_TRUE(imageSays(">>> Pairing failed <<<", 1, 35 * kSec));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, AppPeripheralCompare,
                         ::testing::Values(Answer::Confirm, Answer::Reject, Answer::Silence));

// ---- Privacy ----

TEST_F(AppPeripheral, APrivatePhoneIsResolvedAndPutInTheResolvingList)
{
    PhoneConfig pc;
    pc.privateAddress = true;
    start(defaults(), pc);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(pair(phone).ok());
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    phone->runFor(2 * kSec);
    // The identity address goes into the controller's list.
    const std::vector<Command> added = commandsOf(kAddToResList);
    ASSERT_EQ(1u, added.size());
    ASSERT_GE(added[0].params.size(), 7u);
    EXPECT_EQ(0x00, added[0].params[0]); // public identity
    const Address id = phone->identity();
    EXPECT_EQ(Bytes(id.bytes.begin(), id.bytes.end()),
              Bytes(added[0].params.begin() + 1, added[0].params.begin() + 7));
    // Resolution is on: the central address resolution value reads 1.
    auto rd = phone->read(0x0005);
    ASSERT_TRUE(phone->wait(rd));
    EXPECT_EQ((Bytes{0x01}), rd->value);
    // The close switches the phone to device privacy.
    disconnect(phone);
    phone->runFor(kSec);
    const std::vector<Command> mode = commandsOf(kSetPrivacyMode);
    ASSERT_EQ(1u, mode.size());
    EXPECT_EQ(0x01, mode[0].params.back());

    // Reconnecting from a new private address: the stored key.
    phone->rotatePrivateAddress();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    connect(phone);
    ASSERT_TRUE(phone->wait(phone->encrypt()));
    ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", 2));
    EXPECT_TRUE(commandsOf(kLtkNegReply).empty());
}

// ---- Hardware error ----

TEST_F(AppPeripheral, AHardwareErrorRebootsTheRadioAndAdvertisingComesBack)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    const size_t resetsBefore = commandsOf(kReset).size();
    em->emitEvent(0x10, {0x01});
    ASSERT_TRUE(imageSays(">>> Reset complete <<<", 2, 10 * kSec));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2, 10 * kSec));
    EXPECT_EQ(resetsBefore + 1, commandsOf(kReset).size());
    const std::string t = trace();
    const size_t closed = t.find(">>> Connection closed <<<");
    ASSERT_NE(std::string::npos, closed);
    EXPECT_LT(closed, t.rfind(">>> Reset complete <<<"));
}

} // namespace

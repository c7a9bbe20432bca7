// The fixture of the peripheral test image's scenarios: the image on the
// virtual orvane2_blue_evb and phones on its medium, in virtual time, with
// what the tests read back (the image's trace, its HCI log, what the phone
// saw).
#pragma once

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
#include "em9304_board_world.hpp"
#include "firmware_state.hpp"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"
#include "sim/radio/medium.hpp"
#include "test_bytes.hpp"
#include "trace_lines.hpp"

namespace app_peripheral_test
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

inline const Address kImage = Address::publicAddress("00:00:00:00:00:01");

constexpr unsigned kButton1Pad = 16;
constexpr unsigned kButton2Pad = 18;

// HCI opcodes the tests look for.
constexpr uint16_t kSetAdvParams = 0x2006;
constexpr uint16_t kSetAdvData = 0x2008;
constexpr uint16_t kLeEncrypt = 0x2017;
constexpr uint16_t kLtkReply = 0x201A;
constexpr uint16_t kLtkNegReply = 0x201B;
constexpr uint16_t kRemConnParamReply = 0x2020;
constexpr uint16_t kRemConnParamNegReply = 0x2021;
constexpr uint16_t kAddToResList = 0x2027;
constexpr uint16_t kSetPrivacyMode = 0x204E;
constexpr uint16_t kReset = 0x0C03;

// The flags element of each mode's advertising data.
inline const Bytes kDiscoverable = {0x02, 0x01, 0x06};
inline const Bytes kConnectable = {0x02, 0x01, 0x04};

struct Command
{
    uint16_t opcode;
    Bytes params;
};

class AppPeripheral : public ::testing::Test, protected testsupport::Em9304BoardWorld
{
  protected:
    ~AppPeripheral() override
    {
        phones.clear();
        tearDown();
    }

    app_peripheral_config_t defaults()
    {
        app_peripheral_config_t c;
        app_peripheral_default_config(&c);
        return c;
    }

    void start(const app_peripheral_config_t &image, PhoneConfig pc = {})
    {
        // The buttons rest high: they pull their pad low while pressed.
        ASSERT_TRUE(build("app-peripheral", emCfg,
                          [](sim::orvane2::Chip &c)
                          {
                              c.gpio().setInput(kButton1Pad, true);
                              c.gpio().setInput(kButton2Pad, true);
                          }));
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
        return testsupport::occurrencesOf(board.console().text(), text);
    }

    bool imageSays(const std::string &text, size_t n = 1, sim::Time timeout = 5 * kSec)
    {
        return phone->runUntil([&] { return count(text) >= n; }, timeout,
                               "the image to print " + text);
    }

    void press(unsigned pad) { hold(pad, 200 * kMs); }

    void hold(unsigned pad, sim::Time duration)
    {
        chip->gpio().setInput(pad, false);
        phone->runFor(duration);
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
                out.push_back({testsupport::get16(r.bytes, 0),
                               Bytes(r.bytes.begin() + 3, r.bytes.end())});
            }
        }
        return out;
    }

    // The image's HCI log, both ways.
    std::vector<testsupport::SnoopRecord> hciLog()
    {
        snoop.flush();
        std::vector<testsupport::SnoopRecord> recs;
        EXPECT_TRUE(testsupport::readSnoop(logPath, recs));
        return recs;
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

    sim::em9304::Em9304Config emCfg;
    std::vector<std::unique_ptr<Phone>> phones;
    Phone *phone = nullptr;
    app_peripheral_config_t cfg{};
    size_t opens = 0;
    size_t closes = 0;
};

} // namespace app_peripheral_test

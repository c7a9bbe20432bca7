// A program on a virtual Orvane chip with its BLE controller, and what the
// end-to-end tests of images use around it: the image's trace, virtual time
// in 1 ms steps, phones (BlueZ's host) and peers on the controller's air,
// the image's HCI log, and the image's advertising as heard on the air and
// as a phone's scan reports it. The controller is the EM9304 on a radio
// medium of its own (an orvane2 chip) or the orvane3's BLE core.
//
// ImageFixture (image_fixture.hpp) puts an image on its evaluation board.
// A program that runs on the bare orvane2 chip derives from ImageWorld,
// calls buildChip() and runs its main on the board.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "board_steps.hpp"
#include "btsnoop_log.hpp"
#include "firmware_state.hpp"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/orvane3/ble_model.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"
#include "sim/radio/medium.hpp"
#include "test_bytes.hpp"
#include "trace_lines.hpp"

namespace testsupport
{

// One advertising channel PDU the image sent, as heard on the air.
struct AirPdu
{
    sim::Time at;
    uint8_t channel;
    uint8_t type;              // 0 ADV_IND, 4 SCAN_RSP, ...
    std::vector<uint8_t> data; // behind the advertiser's address
};

// What a scan heard of the image: the data of its last connectable
// advertising report (ADV_IND, HCI event type 0), the times of each, and the
// data of its last scan response.
struct HeardAdvertising
{
    std::vector<uint8_t> adv;
    std::vector<sim::Time> advTimes;
    std::vector<uint8_t> scanRsp;
};

// A command written to the controller, as opcode and parameters, and its
// virtual time.
struct HciCommand
{
    uint16_t opcode;
    std::vector<uint8_t> params;
    sim::Time at;
};

class ImageWorld : public ::testing::Test
{
  protected:
    static constexpr sim::Time kMs = sim::kNsPerMs;
    static constexpr sim::Time kSec = sim::kNsPerSec;

    using Phone = sim::peers::phone::Phone;
    using PhoneConfig = sim::peers::phone::PhoneConfig;
    using Address = sim::peers::phone::Address;
    using AdvReport = sim::peers::phone::AdvReport;

    // A bare orvane2 chip with the EM9304 (`emConfig`); `beforeEm` may set
    // the chip's pads before the EM9304 is attached. The program is then run
    // on the board (board.run).
    void buildChip(const std::function<void(sim::orvane2::Chip &)> &beforeEm = {})
    {
        resetFirmwareState();
        chip = std::make_unique<sim::orvane2::Chip>(board, sim::orvane2::ChipConfig{});
        if (beforeEm)
        {
            beforeEm(*chip);
        }
        attachEm9304(*chip);
    }

    void TearDown() override
    {
        if (capturing && airMedium() != nullptr)
        {
            airMedium()->setFrameObserver(nullptr);
        }
        peers.clear();
        phones.clear();
        phone = nullptr;
        if (!hciLogPath.empty())
        {
            attachHciLog(nullptr);
            hciSnoop.close();
            std::remove(hciLogPath.c_str());
            hciLogPath.clear();
        }
        em.reset();
        medium.reset();
        chip.reset();
        ble = nullptr;
        air = nullptr;
        controller = nullptr;
        destroyBoard();
        resetFirmwareState();
    }
    // The board the chip is on goes (after its controller).
    virtual void destroyBoard() {}

    // ---- Trace and time ----
    std::string trace() { return board.console().text(); }
    size_t count(const std::string &text) { return occurrencesOf(trace(), text); }
    // Virtual time for the image and everything on its air in 1 ms steps
    // (eachStep, when set, runs before each look at `pred`; a program given
    // to startOnFirstStep starts with the first step).
    bool run(const std::function<bool()> &pred, sim::Time deadline)
    {
        std::function<bool()> look = pred;
        if (eachStep)
        {
            look = [&]
            {
                eachStep();
                return pred && pred();
            };
        }
        if (firstStepEntry)
        {
            // The program's first step, as runBoardInSteps takes the others.
            if (look && look())
            {
                return true;
            }
            const sim::Time now = board.clock().now();
            if (now >= deadline)
            {
                return look ? look() : true;
            }
            std::function<void()> entry = std::move(firstStepEntry);
            firstStepEntry = nullptr;
            board.run(std::move(entry), std::min(deadline, now + kMs));
        }
        return runBoardInSteps(board, look, deadline, kMs);
    }
    // The program `entry` starts on the board with the first step run()
    // takes, whoever waits first.
    void startOnFirstStep(std::function<void()> entry) { firstStepEntry = std::move(entry); }
    bool runUntil(const std::function<bool()> &pred, sim::Time timeout)
    {
        return run(pred, board.clock().now() + timeout);
    }
    void runFor(sim::Time t) { run({}, board.clock().now() + t); }
    // Until the image has printed `text` n times (within saysWithin unless
    // a timeout is given).
    bool imageSays(const std::string &text, size_t n = 1, sim::Time timeout = 0)
    {
        return runUntil([&] { return count(text) >= n; }, timeout != 0 ? timeout : saysWithin);
    }

    // ---- Phones and peers ----
    // A phone 2 m from the board (pc's other settings as given); the first
    // is `phone`. `beforeBringUp` (when given) prepares it before its HCI
    // bring-up, which it waits for.
    Phone &addPhone(PhoneConfig pc = {}, const std::function<void(Phone &)> &beforeBringUp = {})
    {
        pc.position = {2, 0, 0};
        Phone &p = newPhone(pc);
        if (beforeBringUp)
        {
            beforeBringUp(p);
        }
        EXPECT_TRUE(p.runUntil([&] { return p.ready(); }, kSec, "the phone's bring-up"));
        if (phone == nullptr)
        {
            phone = &p;
        }
        return p;
    }

    // A phone on the air as `pc` places it, its waits running the world, in
    // `phones`; its bring-up is left to its first wait.
    Phone &newPhone(const PhoneConfig &pc)
    {
        phones.push_back(std::make_unique<Phone>(*air, pc));
        Phone &p = *phones.back();
        sim::peers::phone::failTestOnTimeout(p);
        p.setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                    { return run(pred, deadline); });
        return p;
    }

    // A peer (BlueZ's host) 1 m from the board with the public address
    // 00:00:00:00:00:<n> (pc's other settings as given): its RSSI at the
    // board is its transmit power - 40 dB. It lives until the test ends.
    Phone &addPeer(uint8_t n, PhoneConfig pc = {})
    {
        pc.name = "peer" + std::to_string(n);
        char a[32];
        std::snprintf(a, sizeof(a), "00:00:00:00:00:%02X", n);
        pc.identity = Address::publicAddress(a);
        pc.position = {n % 2 ? 1.0 : 0.0, n % 2 ? 0.0 : 1.0, 0};
        pc.seed = n;
        peers.push_back(std::make_unique<Phone>(*air, pc));
        Phone &p = *peers.back();
        sim::peers::phone::failTestOnTimeout(p);
        p.setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                    { return run(pred, deadline); });
        EXPECT_TRUE(p.runUntil([&] { return p.ready(); }, kSec, "a peer's bring-up"));
        return p;
    }

    // `p` serves Immediate Alert, as a proximity tag looks for: its Alert
    // Level, written without response. The level's value handle.
    static uint16_t serveImmediateAlert(Phone &p)
    {
        namespace phone = sim::peers::phone;
        const phone::Uuid alertLevel = phone::Uuid::of16(0x2A06);
        phone::gatt::CharacteristicDef level;
        level.uuid = alertLevel;
        level.properties = phone::gatt::prop::kWriteWithoutResponse;
        level.permissions = phone::gatt::perm::kWrite;
        level.value = {0};
        uint16_t handle = 0;
        for (const auto &c : p.serve({{phone::Uuid::of16(0x1802), true, {level}}}))
        {
            if (c.uuid == alertLevel)
            {
                handle = c.valueHandle;
            }
        }
        return handle;
    }

    // The controller's public address, as the image's boot left it.
    Address image() const
    {
        Address a;
        a.type = Address::Type::Public;
        a.bytes = controller->publicAddress();
        return a;
    }

    // ---- Advertising ----
    // `p` scans (active or not, at the interval and window given, in
    // 0.625 ms units) for `t` from now; every report it got.
    std::vector<AdvReport> scanReports(Phone &p, sim::Time t, bool active = true,
                                       uint16_t interval = 0x0060, uint16_t window = 0x0030)
    {
        p.clearReports();
        EXPECT_TRUE(p.wait(p.startScan(active, interval, window)));
        runFor(t);
        EXPECT_TRUE(p.wait(p.stopScan()));
        return p.reports();
    }
    // The reports of `reports` that came from the image.
    std::vector<AdvReport> imageReports(const std::vector<AdvReport> &reports) const
    {
        std::vector<AdvReport> mine;
        for (const AdvReport &r : reports)
        {
            if (r.address == image())
            {
                mine.push_back(r);
            }
        }
        return mine;
    }
    // What `reports` hold of the image's advertising.
    HeardAdvertising advertisingIn(const std::vector<AdvReport> &reports) const
    {
        HeardAdvertising h;
        for (const AdvReport &r : imageReports(reports))
        {
            if (r.eventType == 0)
            {
                h.adv = r.data;
                h.advTimes.push_back(r.time);
            }
            if (r.eventType == 4)
            {
                h.scanRsp = r.data;
            }
        }
        return h;
    }

    // From the controller's start on, every advertising channel PDU the
    // image sends is kept in airPdus. Call before the controller starts.
    void captureAdvertising() { capturing = true; }

    // ---- HCI log ----
    // The image's HCI traffic in a btsnoop log of its own (`name` tells the
    // test's logs apart), read back by hciLog(); the log goes with the test.
    // Called before the controller starts, the log holds the whole bring-up.
    void logHci(const std::string &name)
    {
        hciLogPath = std::string(::testing::TempDir()) + "/" + name + "-" +
                     std::to_string(::getpid()) + ".btsnoop";
        ASSERT_TRUE(hciSnoop.open(hciLogPath));
        if (controller != nullptr)
        {
            attachHciLog(&hciSnoop);
        }
    }
    // The log complete (no record is added after this), for a reader of
    // the whole file; its path.
    const std::string &closeHciLog()
    {
        attachHciLog(nullptr);
        hciSnoop.close();
        return hciLogPath;
    }
    std::vector<SnoopRecord> hciLog()
    {
        hciSnoop.flush();
        std::vector<SnoopRecord> recs;
        EXPECT_TRUE(readSnoop(hciLogPath, recs));
        return recs;
    }

    // The virtual time of a record: btsnoop counts microseconds from year 0
    // and the log puts virtual time zero at 2000-01-01.
    static sim::Time virtualTime(uint64_t timeUs)
    {
        constexpr uint64_t kBaseUs = 0x00dcddb30f2f8000ull + 946684800ull * 1000000ull;
        return static_cast<sim::Time>(timeUs - kBaseUs) * sim::kNsPerUs;
    }
    // The commands written to the controller, in order.
    std::vector<HciCommand> commands()
    {
        std::vector<HciCommand> out;
        for (const SnoopRecord &r : hciLog())
        {
            if (r.type == 0x01 && r.bytes.size() >= 3 && r.bytes.size() == 3u + r.bytes[2])
            {
                out.push_back({get16(r.bytes, 0),
                               std::vector<uint8_t>(r.bytes.begin() + 3, r.bytes.end()),
                               virtualTime(r.timeUs)});
            }
        }
        return out;
    }
    // The commands written with one of these opcodes, in order.
    std::vector<HciCommand> commandsOf(std::initializer_list<uint16_t> opcodes)
    {
        std::vector<HciCommand> out;
        for (const HciCommand &c : commands())
        {
            if (std::find(opcodes.begin(), opcodes.end(), c.opcode) != opcodes.end())
            {
                out.push_back(c);
            }
        }
        return out;
    }
    // The Command Complete return parameters (status first) of each
    // completion of `opcode`, in order.
    std::vector<std::vector<uint8_t>> completions(uint16_t opcode)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const SnoopRecord &r : hciLog())
        {
            if (r.type == 0x04 && r.bytes.size() >= 6 && r.bytes[0] == 0x0E &&
                get16(r.bytes, 3) == opcode)
            {
                out.emplace_back(r.bytes.begin() + 5, r.bytes.end());
            }
        }
        return out;
    }
    // btmon's decoding of the whole log, which must hold no broken packet;
    // empty when btmon is not installed.
    std::string decodedLog()
    {
        hciSnoop.flush();
        bool found = false;
        const std::string text = btmonDecode(hciLogPath, found);
        if (found)
        {
            EXPECT_EQ(std::vector<std::string>{}, btmonBrokenPackets(text));
        }
        return text;
    }

    // ---- The controller ----
    // The EM9304 (`emConfig`) on a medium of its own, attached to `c`.
    void attachEm9304(sim::orvane2::Chip &c)
    {
        medium = std::make_unique<sim::radio::Medium>(board.clock());
        em = std::make_unique<sim::em9304::Em9304Model>(c, *medium, emConfig);
        air = medium.get();
        controller = &em->controller();
        controllerAttached();
    }
    // The orvane3's BLE core.
    void attachBleCore(sim::orvane3::BleModel &core)
    {
        ble = &core;
        air = &ble->air();
        controller = &ble->controller();
        controllerAttached();
    }

    sim::Board board;
    std::unique_ptr<sim::orvane2::Chip> chip; // buildChip()'s
    // The EM9304 and its medium, or the orvane3's BLE core; the air and the
    // controller of either.
    sim::em9304::Em9304Config emConfig; // attachEm9304()'s
    std::unique_ptr<sim::radio::Medium> medium;
    std::unique_ptr<sim::em9304::Em9304Model> em;
    sim::orvane3::BleModel *ble = nullptr;
    sim::radio::Air *air = nullptr;
    sim::controller::Controller *controller = nullptr;

    Phone *phone = nullptr;                     // the first of addPhone's
    std::vector<std::unique_ptr<Phone>> phones; // addPhone's
    std::vector<std::unique_ptr<Phone>> peers;  // addPeer's
    std::function<void()> eachStep;             // run()'s
    sim::Time saysWithin = 10 * kSec;           // imageSays()'s
    std::vector<AirPdu> airPdus;                // captureAdvertising()'s

  private:
    sim::radio::Medium *airMedium() { return dynamic_cast<sim::radio::Medium *>(air); }

    void controllerAttached()
    {
        attachHciLog(hciLogPath.empty() ? nullptr : &hciSnoop);
        if (capturing && airMedium() != nullptr)
        {
            airMedium()->setFrameObserver([this](const sim::radio::AirFrame &f) { heard(f); });
        }
    }

    void attachHciLog(sim::controller::BtsnoopWriter *snoop)
    {
        if (em)
        {
            em->setSnoop(snoop);
        }
        if (ble != nullptr)
        {
            ble->setSnoop(snoop);
        }
    }

    void heard(const sim::radio::AirFrame &f)
    {
        // Advertising channel PDUs: header, advertiser address, data.
        constexpr uint32_t kAdvertisingAccessAddress = 0x8E89BED6u;
        if (f.accessAddress != kAdvertisingAccessAddress || f.pdu.size() < 8 ||
            f.pdu.size() < 2u + f.pdu[1])
        {
            return;
        }
        const sim::controller::BdAddr own = controller->publicAddress();
        if (std::equal(own.begin(), own.end(), f.pdu.begin() + 2))
        {
            airPdus.push_back(
                {f.start, f.rfChannel, static_cast<uint8_t>(f.pdu[0] & 0x0F),
                 std::vector<uint8_t>(f.pdu.begin() + 8, f.pdu.begin() + 2 + f.pdu[1])});
        }
    }

    bool capturing = false;
    std::function<void()> firstStepEntry; // startOnFirstStep()'s
    std::string hciLogPath;               // logHci's
    sim::controller::BtsnoopWriter hciSnoop;
};

} // namespace testsupport

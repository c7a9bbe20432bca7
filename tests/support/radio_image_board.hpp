// The fixture of the radio utility images' end-to-end tests: the image as
// flashed on its virtual board (orvane2_blue_evb with its EM9304 on a radio
// medium of its own, or orvane3_evb with its BLE core when
// RADIO_IMAGE_O3 is defined), started through its reset handler, its HCI
// log, a Direct Test Mode peer on the controller's medium, button presses
// in virtual time, and the image's trace.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "board_steps.hpp"
#include "bring_up_rows.hpp"
#include "btsnoop_log.hpp"
#include "firmware_state.hpp"
#include "mv_startup.h"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/peers/dtm_peer.hpp"
#include "sim/radio/medium.hpp"
#include "test_bytes.hpp"
#include "trace_lines.hpp"
#include "zeridur_stack.h"
#ifdef RADIO_IMAGE_O3
#include "sim/boards/orvane3_evb.hpp"
#else
#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/em9304/em9304_model.hpp"
#endif

namespace testsupport
{

class RadioImageBoard : public ::testing::Test
{
  protected:
    static constexpr sim::Time kMs = sim::kNsPerMs;
    static constexpr sim::Time kSec = sim::kNsPerSec;
#ifdef RADIO_IMAGE_O3
    static constexpr uint32_t kLinkBase = 0xC000;
#else
    static constexpr uint32_t kLinkBase = 0x0;
#endif

    void SetUp() override
    {
        resetFirmwareState();
        logPath = std::string(::testing::TempDir()) + "/radio_image-" +
                  std::to_string(::getpid()) + ".btsnoop";
        ASSERT_TRUE(snoop.open(logPath));
#ifdef RADIO_IMAGE_O3
        auto o3 = std::make_unique<sim::boards::Orvane3Evb>(board);
        ble = &o3->chip().ble();
        ble->setSnoop(&snoop);
        air = &ble->air();
        controller = &ble->controller();
        evb = std::move(o3);
#else
        auto o2 = std::make_unique<sim::boards::Orvane2BlueEvb>(board);
        medium = std::make_unique<sim::radio::Medium>(board.clock());
        em = std::make_unique<sim::em9304::Em9304Model>(o2->chip(), *medium);
        em->setSnoop(&snoop);
        air = medium.get();
        controller = &em->controller();
        evb = std::move(o2);
#endif
        dtm = std::make_unique<sim::peers::DtmPeer>(*air);
        evb->loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, kLinkBase);
        evb->runImage(board.clock().now());
    }

    void TearDown() override
    {
        dtm.reset();
#ifdef RADIO_IMAGE_O3
        ble->setSnoop(nullptr);
#else
        em->setSnoop(nullptr);
        em.reset();
        medium.reset();
#endif
        evb.reset();
        snoop.close();
        std::remove(logPath.c_str());
        resetFirmwareState();
    }

    std::string trace() { return board.console().text(); }

    size_t count(const std::string &text) { return occurrencesOf(trace(), text); }

    void runFor(sim::Time t) { runBoardInSteps(board, {}, board.clock().now() + t, kMs); }

    bool runUntil(const std::function<bool()> &pred, sim::Time timeout)
    {
        return runBoardInSteps(board, pred, board.clock().now() + timeout, kMs);
    }

    // Until the image has printed `text` n times.
    bool imageSays(const std::string &text, size_t n = 1, sim::Time timeout = 10 * kSec)
    {
        return runUntil([&] { return count(text) >= n; }, timeout);
    }

    // The button is held 100 ms, then 100 ms pass after its release.
    void press(unsigned button)
    {
        evb->setButton(button, true);
        runFor(100 * kMs);
        evb->setButton(button, false);
        runFor(100 * kMs);
    }

    std::vector<SnoopRecord> records()
    {
        snoop.flush();
        std::vector<SnoopRecord> recs;
        EXPECT_TRUE(readSnoop(logPath, recs));
        return recs;
    }

    // The commands written to the controller, in order, as opcode and
    // parameters.
    struct Command
    {
        uint16_t opcode;
        std::vector<uint8_t> params;
        sim::Time at; // virtual time
    };

    // The virtual time of a record: btsnoop counts microseconds from year 0
    // and the log puts virtual time zero at 2000-01-01.
    static sim::Time virtualTime(uint64_t timeUs)
    {
        constexpr uint64_t kBaseUs = 0x00dcddb30f2f8000ull + 946684800ull * 1000000ull;
        return static_cast<sim::Time>(timeUs - kBaseUs) * sim::kNsPerUs;
    }
    std::vector<Command> commands()
    {
        std::vector<Command> out;
        for (const SnoopRecord &r : records())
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
    std::vector<Command> commandsOf(std::initializer_list<uint16_t> opcodes)
    {
        std::vector<Command> out;
        for (const Command &c : commands())
        {
            if (std::find(opcodes.begin(), opcodes.end(), c.opcode) != opcodes.end())
            {
                out.push_back(c);
            }
        }
        return out;
    }

    // How the brought-up image differs from its bring-up row (empty when
    // it matches); the image has the default pools.
    std::vector<std::string>
    bringUpDifferences(const std::string &name,
                       std::map<std::string, wsfEventHandler_t> handlers,
                       std::map<std::string, const wsfHandlerId_t *> storedIds)
    {
        BringUpImage image;
        image.handlers = std::move(handlers);
        image.storedIds = std::move(storedIds);
        image.pools = g_psPoolDescriptors;
        image.numPools = ZERIDUR_DEFAULT_POOL_COUNT;
        image.poolMemory = ZERIDUR_DEFAULT_POOL_MEMORY;
        return checkBringUp(bringUpRow(name), image, trace());
    }

    // The Command Complete return parameters (status first) of each
    // completion of `opcode`, in order.
    std::vector<std::vector<uint8_t>> completions(uint16_t opcode)
    {
        std::vector<std::vector<uint8_t>> out;
        for (const SnoopRecord &r : records())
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
        snoop.flush();
        bool found = false;
        const std::string text = btmonDecode(logPath, found);
        if (found)
        {
            EXPECT_EQ(std::vector<std::string>{}, btmonBrokenPackets(text));
        }
        return text;
    }

    sim::Board board;
    std::unique_ptr<sim::boards::EvaluationBoard> evb;
#ifdef RADIO_IMAGE_O3
    sim::orvane3::BleModel *ble = nullptr;
#else
    std::unique_ptr<sim::radio::Medium> medium;
    std::unique_ptr<sim::em9304::Em9304Model> em;
#endif
    sim::radio::Air *air = nullptr;
    sim::controller::Controller *controller = nullptr;
    std::unique_ptr<sim::peers::DtmPeer> dtm;
    sim::controller::BtsnoopWriter snoop;
    std::string logPath;
};

} // namespace testsupport

// A firmware image of the orvane2_blue_evb (the test program links its
// firmware) on its virtual board with the EM9304 on a medium of its own,
// started through its reset handler at its link base, with a phone (BlueZ's
// host) 2 m away where a test needs one. A test fixture derives from it and
// calls start() in its SetUp (after preparing the flash, if it must).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_ui.h"
#include "board_steps.hpp"
#include "btsnoop_log.hpp"
#include "firmware_state.hpp"
#include "mv_startup.h"
#include "sim/board.hpp"
#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"
#include "sim/radio/medium.hpp"
#include "trace_lines.hpp"

namespace testsupport
{

class Orvane2ImageTest : public ::testing::Test
{
  protected:
    // The board, its EM9304 and medium; `beforeStart` (when given) runs
    // before the image starts at `linkBase`.
    void start(uint32_t linkBase, const std::function<void()> &beforeStart = {})
    {
        resetFirmwareState();
        evb = std::make_unique<sim::boards::Orvane2BlueEvb>(board);
        medium = std::make_unique<sim::radio::Medium>(board.clock());
        em = std::make_unique<sim::em9304::Em9304Model>(evb->chip(), *medium);
        if (beforeStart)
        {
            beforeStart();
        }
        evb->loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, linkBase);
        evb->runImage(board.clock().now());
    }

    void TearDown() override
    {
        peers.clear();
        if (!hciLogPath.empty())
        {
            em->setSnoop(nullptr);
            hciSnoop.close();
            std::remove(hciLogPath.c_str());
            hciLogPath.clear();
        }
        phone.reset();
        em.reset();
        medium.reset();
        evb.reset();
        resetFirmwareState();
    }

    void addPhone()
    {
        sim::peers::phone::PhoneConfig pc;
        pc.position = {2, 0, 0};
        phone = std::make_unique<sim::peers::phone::Phone>(*medium, pc);
        sim::peers::phone::failTestOnTimeout(*phone);
        phone->setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                         { return runBoardInSteps(board, pred, deadline, kMs); });
        ASSERT_TRUE(phone->runUntil([&] { return phone->ready(); }, kSec, "the phone's bring-up"));
    }

    // A peer (BlueZ's host) 1 m from the board with the public address
    // 00:00:00:00:00:<n> (pc's other settings as given): its RSSI at the
    // board is its transmit power - 40 dB. It lives until the test ends.
    sim::peers::phone::Phone &addPeer(uint8_t n, sim::peers::phone::PhoneConfig pc = {})
    {
        pc.name = "peer" + std::to_string(n);
        char a[32];
        std::snprintf(a, sizeof(a), "00:00:00:00:00:%02X", n);
        pc.identity = sim::peers::phone::Address::publicAddress(a);
        pc.position = {n % 2 ? 1.0 : 0.0, n % 2 ? 0.0 : 1.0, 0};
        pc.seed = n;
        peers.push_back(std::make_unique<sim::peers::phone::Phone>(*medium, pc));
        sim::peers::phone::Phone &p = *peers.back();
        sim::peers::phone::failTestOnTimeout(p);
        p.setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                    { return runBoardInSteps(board, pred, deadline, kMs); });
        EXPECT_TRUE(p.runUntil([&] { return p.ready(); }, kSec, "a peer's bring-up"));
        return p;
    }

    // The image's HCI traffic from now on in a btsnoop log of its own
    // (`name` tells the test's logs apart), read back by hciLog(); the log
    // goes with the test.
    void logHci(const std::string &name)
    {
        hciLogPath = std::string(::testing::TempDir()) + "/" + name + "-" +
                     std::to_string(::getpid()) + ".btsnoop";
        ASSERT_TRUE(hciSnoop.open(hciLogPath));
        em->setSnoop(&hciSnoop);
    }
    std::vector<SnoopRecord> hciLog()
    {
        hciSnoop.flush();
        std::vector<SnoopRecord> recs;
        EXPECT_TRUE(readSnoop(hciLogPath, recs));
        return recs;
    }

    sim::peers::phone::Address image() const
    {
        sim::peers::phone::Address a;
        a.type = sim::peers::phone::Address::Type::Public;
        a.bytes = em->controller().publicAddress();
        return a;
    }

    std::string trace() { return board.console().text(); }
    size_t count(const std::string &text) { return occurrencesOf(trace(), text); }
    bool runUntil(const std::function<bool()> &pred, sim::Time timeout)
    {
        return runBoardInSteps(board, pred, board.clock().now() + timeout, kMs);
    }
    bool imageSays(const std::string &text, size_t n = 1, sim::Time timeout = 10 * kSec)
    {
        return runUntil([&] { return count(text) >= n; }, timeout);
    }
    void runFor(sim::Time t) { runBoardInSteps(board, {}, board.clock().now() + t, kMs); }
    // A button code to the application, as the board's buttons would give
    // it (the framework's AppUiBtnTest).
    void buttonCode(uint8_t code)
    {
        evb->callInImage([code] { AppUiBtnTest(code); }, "button code");
        runFor(50 * kMs);
    }

    static constexpr sim::Time kMs = sim::kNsPerMs;
    static constexpr sim::Time kSec = sim::kNsPerSec;

    sim::Board board;
    std::unique_ptr<sim::boards::Orvane2BlueEvb> evb;
    std::unique_ptr<sim::radio::Medium> medium;
    std::unique_ptr<sim::em9304::Em9304Model> em;
    std::unique_ptr<sim::peers::phone::Phone> phone;
    std::vector<std::unique_ptr<sim::peers::phone::Phone>> peers; // addPeer's
    std::string hciLogPath;                                       // logHci's
    sim::controller::BtsnoopWriter hciSnoop;
};

} // namespace testsupport

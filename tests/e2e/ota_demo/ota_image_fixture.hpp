// One of the images linked above the multiboot bootloader (the test program
// links its firmware) on its virtual orvane2_blue_evb, as a board leaves
// production: the image's host stand-in at 0x8000 with its image record
// (the bootloader model's flashImage), the image itself started through
// its reset handler at 0x8000, the EM9304 on a medium of its own, and a
// phone (BlueZ's host) 2 m away where a test needs one.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "board_steps.hpp"
#include "firmware_state.hpp"
#include "mv_startup.h"
#include "sim/board.hpp"
#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/multiboot_model.hpp"
#include "sim/peers/phone/gtest.hpp"
#include "sim/peers/phone/phone.hpp"
#include "sim/radio/medium.hpp"
#include "trace_lines.hpp"

namespace otae2e
{

using Bytes = std::vector<uint8_t>;

inline Bytes readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OtaImage : public ::testing::Test
{
  protected:
    static constexpr uint32_t kLinkBase = 0x8000;
    static constexpr sim::Time kMs = sim::kNsPerMs;
    static constexpr sim::Time kSec = sim::kNsPerSec;

    // `standIn`: this image's host stand-in, as the build made it.
    void start(const std::string &standIn)
    {
        testsupport::resetFirmwareState();
        evb = std::make_unique<sim::boards::Orvane2BlueEvb>(board);
        medium = std::make_unique<sim::radio::Medium>(board.clock());
        em = std::make_unique<sim::em9304::Em9304Model>(evb->chip(), *medium);
        bootloader = std::make_unique<sim::orvane2::MultibootModel>(evb->chip().flash());
        bootloader->flashImage(kLinkBase, readFile(standIn));
        evb->loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, kLinkBase);
        evb->runImage(board.clock().now());
    }

    void TearDown() override
    {
        phone.reset();
        em.reset();
        medium.reset();
        bootloader.reset();
        evb.reset();
        testsupport::resetFirmwareState();
    }

    void addPhone()
    {
        sim::peers::phone::PhoneConfig pc;
        pc.position = {2, 0, 0};
        phone = std::make_unique<sim::peers::phone::Phone>(*medium, pc);
        sim::peers::phone::failTestOnTimeout(*phone);
        phone->setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                         { return testsupport::runBoardInSteps(board, pred, deadline, kMs); });
        ASSERT_TRUE(phone->runUntil([&] { return phone->ready(); }, kSec, "the phone's bring-up"));
    }

    sim::peers::phone::Address image() const
    {
        sim::peers::phone::Address a;
        a.type = sim::peers::phone::Address::Type::Public;
        a.bytes = em->controller().publicAddress();
        return a;
    }

    std::string trace() { return board.console().text(); }
    size_t count(const std::string &text) { return testsupport::occurrencesOf(trace(), text); }
    bool runUntil(const std::function<bool()> &pred, sim::Time timeout)
    {
        return testsupport::runBoardInSteps(board, pred, board.clock().now() + timeout, kMs);
    }
    bool imageSays(const std::string &text, size_t n = 1, sim::Time timeout = 10 * kSec)
    {
        return runUntil([&] { return count(text) >= n; }, timeout);
    }
    void runFor(sim::Time t)
    {
        testsupport::runBoardInSteps(board, {}, board.clock().now() + t, kMs);
    }

    sim::Board board;
    std::unique_ptr<sim::boards::Orvane2BlueEvb> evb;
    std::unique_ptr<sim::radio::Medium> medium;
    std::unique_ptr<sim::em9304::Em9304Model> em;
    std::unique_ptr<sim::orvane2::MultibootModel> bootloader;
    std::unique_ptr<sim::peers::phone::Phone> phone;
};

} // namespace otae2e

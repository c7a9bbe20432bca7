// The virtual orvane2_blue_evb with its EM9304 on a radio medium, the
// controller's HCI logged to a btsnoop file in the test's temporary
// directory. Scenarios that put peers on the same medium build the world,
// add their peers, and destroy their peers before the world is torn down.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "firmware_state.hpp"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/orvane2/chip.hpp"
#include "sim/radio/medium.hpp"

namespace testsupport
{

struct Em9304BoardWorld
{
    // Fresh firmware state, medium and chip; `beforeEm` may set the chip's
    // pads before the EM9304 is attached. Returns false (with a test
    // failure) when the log cannot be opened.
    bool build(const std::string &logName, const sim::em9304::Em9304Config &emConfig = {},
               const std::function<void(sim::orvane2::Chip &)> &beforeEm = {})
    {
        resetFirmwareState();
        medium = std::make_unique<sim::radio::Medium>(board.clock());
        chip = std::make_unique<sim::orvane2::Chip>(board, sim::orvane2::ChipConfig{});
        if (beforeEm)
        {
            beforeEm(*chip);
        }
        em = std::make_unique<sim::em9304::Em9304Model>(*chip, *medium, emConfig);
        logPath = std::string(::testing::TempDir()) + "/" + logName + "-" +
                  std::to_string(::getpid()) + ".btsnoop";
        if (!snoop.open(logPath))
        {
            ADD_FAILURE() << "cannot write " << logPath;
            return false;
        }
        em->setSnoop(&snoop);
        return true;
    }

    // The log detached and closed, the models destroyed in order, the
    // firmware's state reset for the next test, the log removed.
    void tearDown()
    {
        if (em)
        {
            em->setSnoop(nullptr);
        }
        snoop.close();
        em.reset();
        chip.reset();
        medium.reset();
        resetFirmwareState();
        if (!logPath.empty())
        {
            std::remove(logPath.c_str());
        }
    }

    sim::Board board;
    std::unique_ptr<sim::radio::Medium> medium;
    std::unique_ptr<sim::orvane2::Chip> chip;
    std::unique_ptr<sim::em9304::Em9304Model> em;
    sim::controller::BtsnoopWriter snoop;
    std::string logPath;
};

} // namespace testsupport

// Test fixture for the Orvane3 chip support: a board with the Orvane3 models,
// the library's global state as after boot, and a vector table whose
// interrupt entries call per-test handlers.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_hal_orvane3.h"
#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"
#include "sim/orvane3/chip.hpp"

namespace o3test
{

constexpr unsigned kVectorCount = 48;
constexpr unsigned kExternalIrqs = kVectorCount - 16;

class Orvane3Test : public ::testing::Test
{
  public:
    // Entry of external interrupt n from the test vector table.
    void dispatchIrq(unsigned n)
    {
        if (onIrq[n])
        {
            onIrq[n]();
        }
    }

  protected:
    Orvane3Test();
    ~Orvane3Test() override;

    // Runs `fn` as firmware until it returns; fails the test on any other
    // outcome.
    void runFirmware(std::function<void()> fn, sim::Time limit = sim::kNsPerSec);
    // Runs `fn` as firmware and returns how the run ended.
    sim::Outcome runOutcome(std::function<void()> fn, sim::Time limit = sim::kNsPerSec);

    // Points VTOR at the test vector table; onIrq(n) is called for external
    // interrupt n.
    void installVectors();
    std::array<std::function<void()>, kExternalIrqs> onIrq{};

    // Puts the core into burst mode through the driver (fails the test if
    // it cannot).
    void enterBurst();

    sim::Board board;
    sim::orvane3::Chip chip{board};
};

// Boot-ROM delay counts for one microsecond, as the poll loop asks for it.
constexpr uint32_t kRomCounts1us = 16 - 11;
constexpr uint32_t kRomCounts1usBurst = 32 - 14;

} // namespace o3test

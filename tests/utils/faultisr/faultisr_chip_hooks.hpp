// What the chip fault-capture test needs of each chip's virtual board.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/board.hpp"

namespace faultisr_test
{

enum class Bus
{
    ICode,
    DCode,
    System
};

class ChipUnderTest
{
  public:
    virtual ~ChipUnderTest() = default;
    // A bus error on `bus` at `address`, as the chip's fault capture sees it.
    virtual void busError(Bus bus, uint32_t address) = 0;
};

std::unique_ptr<ChipUnderTest> makeChip(sim::Board &board);

} // namespace faultisr_test

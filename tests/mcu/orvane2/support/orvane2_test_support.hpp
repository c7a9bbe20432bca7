// Test support for the Orvane2 chip support library: a virtual board with
// the Orvane2 chip, a recording assertion sink and a vector table whose
// handlers tests choose.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hw/hw_reg.h"
#include "sim/board.hpp"
#include "sim/orvane2/chip.hpp"

namespace orvane2_test
{

// What reached mv_hal_debug_error.
struct SinkCall
{
    std::string file;
    uint32_t line;
    std::string message;
    bool messageNull;
};

// The test image's assertion sink records every call and then stops the run
// with the halt "mv_hal_debug_error" (the default), or returns to its caller
// when told to, so that a test can see what the library does afterwards.
void sinkClear();
void sinkSetReturns(bool returns);
const std::vector<SinkCall> &sinkCalls();
constexpr const char *kSinkHalt = "mv_hal_debug_error";

// The image's vector table: 48 entries, every slot an "unexpected exception"
// halt until a test sets it. install() must run on the firmware fibre.
namespace vectors
{
void set(unsigned exception, hw_vector_t handler);
void install();
} // namespace vectors

class Orvane2Test : public ::testing::Test
{
  protected:
    void SetUp() override;

    // Runs `fn` as firmware and expects it to return within `limit`.
    void runFirmware(const std::function<void()> &fn, sim::Time limit = 100 * sim::kNsPerMs);
    // Runs `fn` and expects it to stop in the assertion sink with `message`.
    void expectSinkStop(const std::function<void()> &fn, const char *message);

    sim::Board board;
    sim::orvane2::Chip chip{board};
};

} // namespace orvane2_test

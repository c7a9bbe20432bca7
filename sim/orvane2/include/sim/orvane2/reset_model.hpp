// Orvane2 reset generator (0x40000000), as far as this SDK uses it.
//
// What it models: writing the power-on-initialisation key to the
// software-reset register resets the chip: the running image ends with the
// Reset outcome (the chip helper then brings every model back to its
// power-on state and restarts the image). Other values written there are
// ignored and counted; the register reads 0.
//
// What it approximates: the second reset request and the reset status
// registers are storage; a reset takes no time.
#pragma once

#include <cstdint>

#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class ResetModel final : public WordModel
{
  public:
    explicit ResetModel(Board &board) : board_(board) { reset(); }
    const char *name() const override { return "RSTGEN"; }
    void reset() override;

    unsigned poiRequests() const { return poiRequests_; }
    unsigned rejectedWrites() const { return rejected_; }

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    void writeSoftwarePoi(uint32_t value);

    Board &board_;
    unsigned poiRequests_ = 0;
    unsigned rejected_ = 0;
};

} // namespace sim::orvane2

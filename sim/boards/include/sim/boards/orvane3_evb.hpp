// orvane3_evb on a virtual board: the Orvane3 chip with every model at its
// address (sim::orvane3::Chip), the three buttons on pads 16, 18 and 19, the
// five LEDs on pads 10, 30, 15, 14 and 17, and the serial-wire trace port on
// pad 41.
//
// Approximations: the buttons have no bounce; an LED is reported by its pad
// (driven or not, and the level), not by light; the trace port is checked
// from the register settings.
#pragma once

#include "sim/boards/evaluation_board.hpp"
#include "sim/orvane3/chip.hpp"

namespace sim::boards
{

class Orvane3Evb final : public EvaluationBoard
{
  public:
    static constexpr unsigned kLeds = 5;
    static constexpr std::array<unsigned, kLeds> kLedPads = {10, 30, 15, 14, 17};

    explicit Orvane3Evb(Board &board);

    orvane3::Chip &chip() { return chip_; }

    std::string traceRoutingProblem() override;

    // LED i's pad: whether the chip drives it, and its level.
    bool ledDriven(unsigned index);
    bool ledLevel(unsigned index);

  private:
    void driveButtonPad(unsigned pad, bool level) override;
    unsigned ctimerIrq() const override { return 14u; }
    unsigned tickIrq() const override { return 23u; } // system-timer compare 0
    Outcome runChip(const std::function<void()> &entry, Time deadline,
                    unsigned maxRestarts) override;

    orvane3::Chip chip_;
};

} // namespace sim::boards

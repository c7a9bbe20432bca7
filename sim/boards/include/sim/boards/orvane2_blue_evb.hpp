// orvane2_blue_evb on a virtual board: the Orvane2 chip with every model at
// its address (sim::orvane2::Chip), the three buttons on pads 16, 18 and 19
// and the serial-wire trace port on pad 41. An image that talks to the EM9304
// controller gets its model on SPI master 5 (chip().iom(5)), with the ready
// line on pad 46.
//
//     sim::Board board;
//     sim::boards::Orvane2BlueEvb evb(board);
//     evb.loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, 0x0);
//     board.clock().schedule(2 * sim::kNsPerSec, [&] { evb.setButton(0, true); });
//     evb.runImage(5 * sim::kNsPerSec);
//
// Approximations: the buttons have no bounce; the trace port is checked from
// the register settings (no serial-wire bit stream is produced).
#pragma once

#include "sim/boards/evaluation_board.hpp"
#include "sim/orvane2/chip.hpp"

namespace sim::boards
{

class Orvane2BlueEvb final : public EvaluationBoard
{
  public:
    explicit Orvane2BlueEvb(Board &board, const orvane2::ChipConfig &config = {});

    orvane2::Chip &chip() { return chip_; }

    std::string traceRoutingProblem() override;
    // Serial-wire rate the TPIU settings give at the current system clock.
    uint32_t traceBaud();

  private:
    void driveButtonPad(unsigned pad, bool level) override;
    unsigned ctimerIrq() const override { return 13u; }
    unsigned tickIrq() const override { return 19u; } // system-timer compare 0
    Outcome runChip(const std::function<void()> &entry, Time deadline,
                    unsigned maxRestarts) override;

    orvane2::Chip chip_;
};

} // namespace sim::boards

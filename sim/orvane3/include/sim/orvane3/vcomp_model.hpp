// Orvane3 voltage comparator (0x4000C000).
//
// What it models: the configuration register (inputs and reference level,
// storage); the power-down key (writing the key powers the comparator down,
// any other value powers it up; it starts powered down); the output bit,
// which follows the analogue input the test applies while powered and reads
// 0 while powered down; edges of the output latch the output-low and
// output-high status bits; status with enable, clear and set registers and a
// level interrupt line (IRQ 3) for status AND enable.
//
// What it approximates: the input is a boolean "above the reference" set by
// the test, not a voltage compared with the selected level; the comparator
// settles at once.
#pragma once

#include <cstdint>

#include "mv_hal_orvane3_regs.h"
#include "sim/irq_line.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class VcompModel final : public WordModel
{
  public:
    explicit VcompModel(Board &board) : line_(board, O3_IRQ_VCOMP) { reset(); }
    const char *name() const override { return "orvane3.vcomp"; }
    void reset() override;

    // The analogue side: whether the input is above the reference.
    void setInputAbove(bool above);
    bool poweredDown() const { return poweredDown_; }
    uint32_t config() const { return config_; }
    bool irqLevel() const { return line_.level(); }

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    bool output() const { return !poweredDown_ && above_; }
    void outputChanged(bool before);
    void updateLine() { line_.set((status_ & enable_) != 0); }

    IrqLine line_;
    uint32_t config_ = 0;
    bool poweredDown_ = true;
    bool above_ = false;
    uint32_t enable_ = 0;
    uint32_t status_ = 0;
};

} // namespace sim::orvane3

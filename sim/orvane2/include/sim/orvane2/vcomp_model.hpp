// Orvane2 voltage comparator (0x4000C000), as far as this SDK uses it.
//
// What it models: writing the comparator's power-down key to the power-down
// register powers the comparator down, writing anything else powers it up;
// the register reads 1 while powered down.
//
// What it approximates: the comparator itself (levels, output, interrupts)
// is not modelled; its other registers are storage.
#pragma once

#include <cstdint>

#include "sim/word_model.hpp"

namespace sim::orvane2
{

class VcompModel final : public WordModel
{
  public:
    VcompModel() { reset(); }
    const char *name() const override { return "VCOMP"; }
    void reset() override;

    bool poweredDown() const { return poweredDown_; }

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    bool poweredDown_ = false;
};

} // namespace sim::orvane2

// Orvane3 GPIO block (0x40010000): 50 pads.
//
// What it models:
// - Pad, configuration and alternate registers (one byte, nibble and byte per
//   pad) take writes only while the pad key register holds the pad key;
//   writes while locked are ignored and counted. The key register reads 1
//   while unlocked.
// - Output, output-set and output-clear; output enable with its set and
//   clear registers. The set and clear registers read 0.
// - Pad level: a pad in the GPIO function drives its output bit in push-pull
//   mode, drives low for a 0 in open-drain mode and drives its output bit in
//   tri-state mode while its output enable is set; otherwise the pad has the
//   level applied from outside (setInput(), 0 at power-on).
// - The input register reads a pad's level while its input enable (pad byte
//   bit 1) is set, else 0.
// - Observers are told about every change of a pad's level.
//
// What it approximates: pad options, drive strength and the selector bits
// have no electrical effect; a pad driven from outside and by the chip takes
// the chip's level; functions other than GPIO drive nothing; the block's
// interrupt registers are not modelled (plain storage).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mv_hal_orvane3_regs.h"
#include "sim/word_model.hpp"

namespace sim::orvane3
{

class GpioModel final : public WordModel
{
  public:
    static constexpr unsigned kPads = O3_GPIO_PADS;
    using PadListener = std::function<void(unsigned pad, bool level)>;

    GpioModel() { reset(); }
    const char *name() const override { return "orvane3.gpio"; }
    void reset() override;

    // ---- Outside world ----
    void setInput(unsigned pad, bool level);
    bool padLevel(unsigned pad) const;
    bool padDriven(unsigned pad) const;
    void addPadListener(PadListener listener) { listeners_.push_back(std::move(listener)); }

    // ---- Register state by pad ----
    uint8_t padByte(unsigned pad) const;
    uint8_t configNibble(unsigned pad) const;
    uint8_t altByte(unsigned pad) const;
    unsigned padFunction(unsigned pad) const
    {
        return (padByte(pad) & O3_GPIO_PAD_FNSEL_MASK) >> O3_GPIO_PAD_FNSEL_SHIFT;
    }
    bool inputEnabled(unsigned pad) const { return (padByte(pad) & O3_GPIO_PAD_INPEN) != 0; }
    bool outputBit(unsigned pad) const;
    bool outputEnableBit(unsigned pad) const;
    bool keyUnlocked() const { return unlocked_; }
    unsigned lockedWrites() const { return lockedWrites_; }

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    static constexpr unsigned kPadWords = (kPads + 3) / 4;
    static constexpr unsigned kCfgWords = (kPads + 7) / 8;

    void writeGuarded(uint32_t &reg, uint32_t value, uint32_t lanes);
    bool driveLevel(unsigned pad, bool &level) const;
    uint64_t inputWord() const;
    void update();

    bool unlocked_ = false;
    unsigned lockedWrites_ = 0;
    std::array<uint32_t, kPadWords> pad_{};
    std::array<uint32_t, kCfgWords> cfg_{};
    std::array<uint32_t, kPadWords> alt_{};
    std::array<uint32_t, 2> out_{};
    std::array<uint32_t, 2> oe_{};
    std::array<bool, kPads> external_{};
    uint64_t lastLevels_ = 0;
    std::vector<PadListener> listeners_;
};

} // namespace sim::orvane3

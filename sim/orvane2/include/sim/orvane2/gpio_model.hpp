// Orvane2 GPIO block (0x40010000): 50 pads.
//
// What it models:
// - Pad, configuration and alternate registers (one byte, nibble and byte per
//   pad) take writes only while the pad key register holds the pad key;
//   locked writes are ignored and counted. The key register reads 1 while
//   unlocked.
// - Output, output-set and output-clear registers, output-enable with its set
//   and clear registers (set/clear registers read 0).
// - Pad level: a pad in the GPIO function drives its output bit in push-pull
//   mode, drives low for a 0 in open-drain mode, and drives its output bit in
//   tri-state mode while its output enable is set; otherwise the level is the
//   one applied from outside (setInput(), 0 at power-on).
// - The input register reads a pad's level while its input enable (pad byte
//   bit 1) is set, else 0.
// - Interrupts: an edge of a pad's input (as the input register sees it)
//   latches its status bit, rising edges when configuration bit 0 is 0,
//   falling edges when it is 1, whatever the enables. Status is
//   write-1-to-clear; the GPIO line is (status AND enable) of both words.
// - Observers are told about every change of a pad's level.
//
// What it approximates: the pad electrical options (pull-ups, drive
// strength) have no effect; a pad driven from outside and from the chip at
// once takes the chip's level; functions other than GPIO drive nothing
// (peripheral models drive their pads through setInput()).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "orvane2_regs.h"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class GpioModel final : public WordModel
{
  public:
    static constexpr unsigned kPads = ORVANE2_GPIO_PADS;
    using PadListener = std::function<void(unsigned pad, bool level)>;

    explicit GpioModel(Board &board, unsigned irq = ORVANE2_IRQ_GPIO);
    const char *name() const override { return "GPIO"; }
    void reset() override;

    // ---- Outside world: buttons, peripheral models and tests ----
    // The level applied to the pad from outside the chip.
    void setInput(unsigned pad, bool level);
    bool externalLevel(unsigned pad) const { return pad < kPads && external_[pad]; }
    // Level on the pad: the chip's drive or the outside level.
    bool padLevel(unsigned pad) const;
    bool padDriven(unsigned pad) const;
    void addPadListener(PadListener listener) { listeners_.push_back(std::move(listener)); }

    // ---- Register state by pad ----
    uint8_t padByte(unsigned pad) const;
    uint8_t configField(unsigned pad) const; // the pad's nibble
    uint8_t altByte(unsigned pad) const;
    unsigned padFunction(unsigned pad) const
    {
        return (padByte(pad) >> ORVANE2_GPIO_PAD_FNSEL_SHIFT) & 0x7u;
    }
    bool inputEnabled(unsigned pad) const { return (padByte(pad) & ORVANE2_GPIO_PAD_INPEN) != 0; }
    bool outputBit(unsigned pad) const;
    bool outputEnableBit(unsigned pad) const;
    uint64_t interruptStatus() const;
    uint64_t interruptEnable() const;
    bool keyUnlocked() const { return unlocked_; }
    unsigned lockedWrites() const { return lockedWrites_; }

  private:
    static constexpr unsigned kPadWords = (kPads + 3) / 4;
    static constexpr unsigned kCfgWords = (kPads + 7) / 8;

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    void writeKey(uint32_t value);
    void writeGuarded(uint32_t &reg, uint32_t value, uint32_t lanes);
    void writeInterruptClear(unsigned half, uint32_t value);
    bool driveLevel(unsigned pad, bool &level) const;
    uint64_t inputWord() const;
    // Recomputes levels after any change: tells observers, latches edges and
    // updates the interrupt line.
    void update();
    void updateLine();

    Board &board_;
    unsigned irq_;
    bool unlocked_ = false;
    unsigned lockedWrites_ = 0;
    std::array<uint32_t, kPadWords> pad_{};
    std::array<uint32_t, kCfgWords> cfg_{};
    std::array<uint32_t, kPadWords> alt_{};
    std::array<uint32_t, 2> out_{};
    std::array<uint32_t, 2> oe_{};
    std::array<uint32_t, 2> intEn_{};
    std::array<uint32_t, 2> intStat_{};
    std::array<bool, kPads> external_{};
    uint64_t lastLevels_ = 0;
    uint64_t lastInputs_ = 0;
    bool line_ = false;
    std::vector<PadListener> listeners_;
};

} // namespace sim::orvane2

// The pad side of the Orvane2 and Orvane3 GPIO blocks: pad key, pad,
// configuration and alternate registers, outputs and output enables, pad
// levels and their observers. Each chip's GPIO model supplies the register
// layout and key value and adds what only it has (interrupts).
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
// - The input register reads a pad's level while its input enable is set,
//   else 0.
// - Observers are told about every change of a pad's level.
//
// What it approximates: the pad electrical options have no effect; a pad
// driven from outside and from the chip at once takes the chip's level;
// functions other than GPIO drive nothing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "sim/word_model.hpp"

namespace sim
{

class GpioPadsModel : public WordModel
{
  public:
    static constexpr unsigned kMaxPads = 64;
    using PadListener = std::function<void(unsigned pad, bool level)>;

    struct Layout
    {
        unsigned pads; // at most kMaxPads
        // Block offsets; the two-word registers name their first word.
        uint32_t padRegs, cfgRegs, altRegs, padKeyReg;
        uint32_t rd, wt, wts, wtc, en, ens, enc;
        uint32_t padKey;
        // Pad byte: function field and input enable; configuration nibble:
        // output-mode field and its encodings.
        unsigned fnselShift;
        unsigned gpioFunction;
        uint8_t inputEnable;
        unsigned outModeShift;
        unsigned outPushPull, outOpenDrain, outTriState;
    };

    void reset() override;

    // ---- Outside world: buttons, peripheral models and tests ----
    // The level applied to the pad from outside the chip.
    void setInput(unsigned pad, bool level);
    bool externalLevel(unsigned pad) const { return pad < layout_.pads && external_[pad]; }
    // Level on the pad: the chip's drive or the outside level.
    bool padLevel(unsigned pad) const;
    bool padDriven(unsigned pad) const;
    void addPadListener(PadListener listener) { listeners_.push_back(std::move(listener)); }

    // ---- Register state by pad ----
    uint8_t padByte(unsigned pad) const;
    uint8_t configNibble(unsigned pad) const;
    uint8_t altByte(unsigned pad) const;
    unsigned padFunction(unsigned pad) const { return (padByte(pad) >> layout_.fnselShift) & 0x7u; }
    bool inputEnabled(unsigned pad) const { return (padByte(pad) & layout_.inputEnable) != 0; }
    bool outputBit(unsigned pad) const;
    bool outputEnableBit(unsigned pad) const;
    bool keyUnlocked() const { return unlocked_; }
    unsigned lockedWrites() const { return lockedWrites_; }

  protected:
    explicit GpioPadsModel(const Layout &layout);

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    // Registers outside the pad set; the defaults are plain storage. A write
    // that returns true has changed state the pads depend on.
    virtual uint32_t readOther(uint32_t offset) { return storageRead(offset); }
    virtual bool writeOther(uint32_t offset, uint32_t value, uint32_t lanes);
    // Edges of the input register, after every change and before observers
    // hear about levels.
    virtual void inputsChanged(uint64_t rose, uint64_t fell);

    uint64_t inputWord() const;
    // Recomputes levels after any change: reports input edges, then tells
    // observers.
    void update();

  private:
    static constexpr unsigned kPadWords = kMaxPads / 4;
    static constexpr unsigned kCfgWords = kMaxPads / 8;

    void writeGuarded(uint32_t &reg, uint32_t value, uint32_t lanes);
    bool driveLevel(unsigned pad, bool &level) const;
    uint64_t levelWord() const;

    Layout layout_;
    unsigned padWords_, cfgWords_;
    bool unlocked_ = false;
    unsigned lockedWrites_ = 0;
    std::array<uint32_t, kPadWords> pad_{};
    std::array<uint32_t, kCfgWords> cfg_{};
    std::array<uint32_t, kPadWords> alt_{};
    std::array<uint32_t, 2> out_{};
    std::array<uint32_t, 2> oe_{};
    std::array<bool, kMaxPads> external_{};
    uint64_t lastLevels_ = 0;
    uint64_t lastInputs_ = 0;
    std::vector<PadListener> listeners_;
};

} // namespace sim

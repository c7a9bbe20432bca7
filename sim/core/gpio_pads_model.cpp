// Shared pad logic of the Orvane2 and Orvane3 GPIO blocks; see
// gpio_pads_model.hpp.
#include "sim/gpio_pads_model.hpp"

namespace sim
{

namespace
{
constexpr uint64_t bit64(unsigned pad)
{
    // One bit per pad in the 64-bit level and input words.
    return uint64_t{1} << pad;
}
} // namespace

// Pad and alt registers hold one byte per pad, four to a word. The config registers hold one
// nibble per pad, eight to a word. For example, 20 pads need 5 pad words and 3 config words.
GpioPadsModel::GpioPadsModel(const Layout &layout)
    : layout_(layout), padWords_((layout.pads + 3) / 4), cfgWords_((layout.pads + 7) / 8)
{
}

void GpioPadsModel::reset()
{
    // The unlock and the registers return to zero. The external levels in external_ are kept.
    unlocked_ = false;
    lockedWrites_ = 0;
    pad_.fill(0);
    cfg_.fill(0);
    alt_.fill(0);
    out_.fill(0);
    oe_.fill(0);
    storageClear();
    // Levels applied from outside belong to the board, not the chip: they
    // survive a chip reset. Edges seen while the chip resets are not latched,
    // and listeners hear only changes from here on.
    lastInputs_ = inputWord();
    lastLevels_ = levelWord();
}

// ---- Pad state ------------------------------------------------------------

uint8_t GpioPadsModel::padByte(unsigned pad) const
{
    // Pad 5 is byte 1 of word 1 (bits 8..15). Pads past the layout read 0.
    return pad < layout_.pads ? static_cast<uint8_t>(pad_[pad / 4] >> (8 * (pad % 4))) : 0;
}

uint8_t GpioPadsModel::configNibble(unsigned pad) const
{
    // Pad 10 is word 1, bits 8..11.
    return pad < layout_.pads ? static_cast<uint8_t>((cfg_[pad / 8] >> (4 * (pad % 8))) & 0xFu)
                              : 0;
}

uint8_t GpioPadsModel::altByte(unsigned pad) const
{
    return pad < layout_.pads ? static_cast<uint8_t>(alt_[pad / 4] >> (8 * (pad % 4))) : 0;
}

bool GpioPadsModel::outputBit(unsigned pad) const
{
    // out_ and oe_ hold one bit per pad over two 32-bit words, so pad 33 is bit 1 of word 1.
    return pad < layout_.pads && ((out_[pad / 32] >> (pad % 32)) & 1u) != 0;
}

bool GpioPadsModel::outputEnableBit(unsigned pad) const
{
    return pad < layout_.pads && ((oe_[pad / 32] >> (pad % 32)) & 1u) != 0;
}

bool GpioPadsModel::driveLevel(unsigned pad, bool &level) const
{
    // Only pads set to the GPIO function can drive. The return value says whether the chip drives
    // the pad, and `level` says at what level.
    if (pad >= layout_.pads || padFunction(pad) != layout_.gpioFunction)
    {
        return false;
    }
    const unsigned mode = (configNibble(pad) >> layout_.outModeShift) & 0x3u;
    if (mode == layout_.outPushPull)
    {
        level = outputBit(pad);
        return true;
    }
    if (mode == layout_.outOpenDrain)
    {
        // Open drain only pulls low, when the output bit is 0. With the bit at 1 the pad is
        // released to its external level.
        level = false;
        return !outputBit(pad);
    }
    if (mode == layout_.outTriState)
    {
        // Tri-state drives the output bit only while the pad's enable bit is set.
        level = outputBit(pad);
        return outputEnableBit(pad);
    }
    return false;
}

bool GpioPadsModel::padDriven(unsigned pad) const
{
    bool level = false;
    return driveLevel(pad, level);
}

bool GpioPadsModel::padLevel(unsigned pad) const
{
    if (pad >= layout_.pads)
    {
        return false;
    }
    bool level = false;
    // A driven level wins. An undriven pad follows the level applied from outside.
    return driveLevel(pad, level) ? level : external_[pad];
}

uint64_t GpioPadsModel::levelWord() const
{
    uint64_t word = 0;
    for (unsigned p = 0; p < layout_.pads; p++)
    {
        if (padLevel(p))
        {
            word |= bit64(p);
        }
    }
    return word;
}

uint64_t GpioPadsModel::inputWord() const
{
    uint64_t word = 0;
    for (unsigned p = 0; p < layout_.pads; p++)
    {
        if (inputEnabled(p) && padLevel(p))
        {
            word |= bit64(p);
        }
    }
    return word;
}

void GpioPadsModel::setInput(unsigned pad, bool level)
{
    // Writing the same external level again skips update(), so listeners are not called.
    if (pad >= layout_.pads || external_[pad] == level)
    {
        return;
    }
    external_[pad] = level;
    update();
}

// ---- Change propagation -------------------------------------------------

void GpioPadsModel::inputsChanged(uint64_t, uint64_t) {}

void GpioPadsModel::update()
{
    // Edges use the input word, so only input-enabled pads count for inputsChanged(), while
    // listeners hear every pad level change. For example, lastInputs 0b01 and inputs 0b10 give
    // rose 0b10 and fell 0b01.
    const uint64_t levels = levelWord();
    const uint64_t inputs = inputWord();
    const uint64_t rose = inputs & ~lastInputs_;
    const uint64_t fell = lastInputs_ & ~inputs;
    const uint64_t changes = levels ^ lastLevels_;
    // The new words are stored before any callback, so a callback that calls update() again
    // compares against this state.
    lastInputs_ = inputs;
    lastLevels_ = levels;

    inputsChanged(rose, fell);

    // Pads are visited in ascending order, and each changed pad calls every listener in order.
    for (unsigned p = 0; p < layout_.pads && changes != 0; p++)
    {
        if ((changes & bit64(p)) != 0)
        {
            for (const PadListener &listener : listeners_)
            {
                listener(p, (levels & bit64(p)) != 0);
            }
        }
    }
}

// ---- Registers ----------------------------------------------------------

uint32_t GpioPadsModel::readWord(uint32_t offset)
{
    const Layout &l = layout_;
    // The pad, config and alt ranges are tested first, so they win over any other register at
    // those offsets.
    if (offset >= l.padRegs && offset < l.padRegs + 4 * padWords_)
    {
        return pad_[(offset - l.padRegs) / 4];
    }
    if (offset >= l.cfgRegs && offset < l.cfgRegs + 4 * cfgWords_)
    {
        return cfg_[(offset - l.cfgRegs) / 4];
    }
    if (offset >= l.altRegs && offset < l.altRegs + 4 * padWords_)
    {
        return alt_[(offset - l.altRegs) / 4];
    }
    if (offset == l.padKeyReg)
    {
        return unlocked_ ? 1u : 0u;
    }
    // The data registers come in pairs: one for pads 0..31 and the same offset + 4 for pads
    // 32..63. Reading l.rd + 4 gives the input bits of pads 32..63.
    for (unsigned w = 0; w < 2; w++)
    {
        const uint32_t at = offset - 4u * w;
        if (at == l.rd)
        {
            return static_cast<uint32_t>(inputWord() >> (32 * w));
        }
        if (at == l.wt)
        {
            return out_[w];
        }
        if (at == l.en)
        {
            return oe_[w];
        }
        if (at == l.wts || at == l.wtc || at == l.ens || at == l.enc)
        {
            // Set and clear registers read 0.
            return 0u;
        }
    }
    return readOther(offset);
}

void GpioPadsModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    const Layout &l = layout_;
    if (offset >= l.padRegs && offset < l.padRegs + 4 * padWords_)
    {
        writeGuarded(pad_[(offset - l.padRegs) / 4], value, lanes);
        return;
    }
    if (offset >= l.cfgRegs && offset < l.cfgRegs + 4 * cfgWords_)
    {
        writeGuarded(cfg_[(offset - l.cfgRegs) / 4], value, lanes);
        return;
    }
    if (offset >= l.altRegs && offset < l.altRegs + 4 * padWords_)
    {
        writeGuarded(alt_[(offset - l.altRegs) / 4], value, lanes);
        return;
    }
    // Only bytes enabled in `lanes` count for the key and the set/clear registers.
    const uint32_t bits = value & lanes;
    if (offset == l.padKeyReg)
    {
        // Only the exact key unlocks; any other value locks again.
        unlocked_ = bits == l.padKey;
        return;
    }
    for (unsigned w = 0; w < 2; w++)
    {
        const uint32_t at = offset - 4u * w;
        if (at == l.rd)
        {
            // Writes are ignored and update() is not called.
            return; // read-only
        }
        const bool output = at == l.wt || at == l.wts || at == l.wtc;
        const bool enable = at == l.en || at == l.ens || at == l.enc;
        if (output || enable)
        {
            uint32_t &reg = output ? out_[w] : oe_[w];
            // Plain writes merge by lanes. The set registers OR in their bits, and the clear
            // registers AND them out: writing 0x4 to wtc clears pad 2's output bit.
            if (at == l.wt || at == l.en)
            {
                reg = merge(reg, value, lanes);
            }
            else if (at == l.wts || at == l.ens)
            {
                reg |= bits;
            }
            else
            {
                reg &= ~bits;
            }
            // Called after every such write. update() only notifies pads whose level actually
            // changed.
            update();
            return;
        }
    }
    // The base writeOther() reports no pad change, so nothing is propagated.
    if (writeOther(offset, value, lanes))
    {
        update();
    }
}

bool GpioPadsModel::writeOther(uint32_t offset, uint32_t value, uint32_t lanes)
{
    // Offsets no register claims go to plain storage and never touch pad state.
    storageWrite(offset, value, lanes);
    return false;
}

void GpioPadsModel::writeGuarded(uint32_t &reg, uint32_t value, uint32_t lanes)
{
    // While locked, pad, config and alt writes are dropped and counted. An unlock lasts until the
    // key register gets another value or the chip resets.
    if (!unlocked_)
    {
        lockedWrites_++;
        return;
    }
    reg = merge(reg, value, lanes);
    update();
}

} // namespace sim

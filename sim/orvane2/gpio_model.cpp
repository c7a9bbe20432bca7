// Orvane2 GPIO model; see gpio_model.hpp for what it covers.
#include "sim/orvane2/gpio_model.hpp"

#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_GPIO_BASE;
}

constexpr uint32_t kPadRegs = off(ORVANE2_GPIO_PADREG(0));
constexpr uint32_t kCfgRegs = off(ORVANE2_GPIO_CFG(0));
constexpr uint32_t kAltRegs = off(ORVANE2_GPIO_ALTPADREG(0));

constexpr uint64_t bit64(unsigned pad)
{
    return uint64_t{1} << pad;
}
} // namespace

GpioModel::GpioModel(Board &board, unsigned irq) : board_(board), irq_(irq)
{
    reset();
}

void GpioModel::reset()
{
    unlocked_ = false;
    lockedWrites_ = 0;
    pad_.fill(0);
    cfg_.fill(0);
    alt_.fill(0);
    out_.fill(0);
    oe_.fill(0);
    intEn_.fill(0);
    intStat_.fill(0);
    storageClear();
    // Levels applied from outside belong to the board, not the chip: they
    // survive a chip reset. Edges seen while the chip resets are not latched.
    lastInputs_ = inputWord();
    lastLevels_ = 0;
    for (unsigned p = 0; p < kPads; p++)
    {
        if (padLevel(p))
        {
            lastLevels_ |= bit64(p);
        }
    }
    line_ = false;
    board_.cpu().setIrqLine(irq_, false);
}

// ---- Pad state ------------------------------------------------------------

uint8_t GpioModel::padByte(unsigned pad) const
{
    return pad < kPads ? static_cast<uint8_t>(pad_[pad / 4] >> (8 * (pad % 4))) : 0;
}

uint8_t GpioModel::configField(unsigned pad) const
{
    return pad < kPads ? static_cast<uint8_t>((cfg_[pad / 8] >> (4 * (pad % 8))) & 0xFu) : 0;
}

uint8_t GpioModel::altByte(unsigned pad) const
{
    return pad < kPads ? static_cast<uint8_t>(alt_[pad / 4] >> (8 * (pad % 4))) : 0;
}

bool GpioModel::outputBit(unsigned pad) const
{
    return pad < kPads && ((out_[pad / 32] >> (pad % 32)) & 1u) != 0;
}

bool GpioModel::outputEnableBit(unsigned pad) const
{
    return pad < kPads && ((oe_[pad / 32] >> (pad % 32)) & 1u) != 0;
}

bool GpioModel::driveLevel(unsigned pad, bool &level) const
{
    if (pad >= kPads || padFunction(pad) != ORVANE2_GPIO_FUNC_GPIO)
    {
        return false;
    }
    switch (configField(pad) & ORVANE2_GPIO_CFG_OUT_MASK)
    {
        case ORVANE2_GPIO_CFG_OUT_PUSHPULL:
            level = outputBit(pad);
            return true;
        case ORVANE2_GPIO_CFG_OUT_OPENDRAIN:
            level = false;
            return !outputBit(pad);
        case ORVANE2_GPIO_CFG_OUT_TRISTATE:
            level = outputBit(pad);
            return outputEnableBit(pad);
        default:
            return false;
    }
}

bool GpioModel::padDriven(unsigned pad) const
{
    bool level = false;
    return driveLevel(pad, level);
}

bool GpioModel::padLevel(unsigned pad) const
{
    if (pad >= kPads)
    {
        return false;
    }
    bool level = false;
    return driveLevel(pad, level) ? level : external_[pad];
}

uint64_t GpioModel::inputWord() const
{
    uint64_t word = 0;
    for (unsigned p = 0; p < kPads; p++)
    {
        if (inputEnabled(p) && padLevel(p))
        {
            word |= bit64(p);
        }
    }
    return word;
}

uint64_t GpioModel::interruptStatus() const
{
    return (uint64_t{intStat_[1]} << 32) | intStat_[0];
}

uint64_t GpioModel::interruptEnable() const
{
    return (uint64_t{intEn_[1]} << 32) | intEn_[0];
}

void GpioModel::setInput(unsigned pad, bool level)
{
    if (pad >= kPads || external_[pad] == level)
    {
        return;
    }
    external_[pad] = level;
    update();
}

// ---- Change propagation -------------------------------------------------

void GpioModel::update()
{
    uint64_t levels = 0;
    for (unsigned p = 0; p < kPads; p++)
    {
        if (padLevel(p))
        {
            levels |= bit64(p);
        }
    }
    const uint64_t inputs = inputWord();
    const uint64_t rose = inputs & ~lastInputs_;
    const uint64_t fell = lastInputs_ & ~inputs;
    const uint64_t levelChanges = levels ^ lastLevels_;
    lastInputs_ = inputs;
    lastLevels_ = levels;

    for (unsigned p = 0; p < kPads; p++)
    {
        const bool falling = (configField(p) & ORVANE2_GPIO_CFG_INT_FALLING) != 0;
        const uint64_t edges = falling ? fell : rose;
        if (edges & bit64(p))
        {
            intStat_[p / 32] |= 1u << (p % 32);
        }
    }
    updateLine();

    if (levelChanges != 0)
    {
        for (unsigned p = 0; p < kPads; p++)
        {
            if (levelChanges & bit64(p))
            {
                for (const PadListener &listener : listeners_)
                {
                    listener(p, (levels & bit64(p)) != 0);
                }
            }
        }
    }
}

void GpioModel::updateLine()
{
    const bool line = ((intStat_[0] & intEn_[0]) | (intStat_[1] & intEn_[1])) != 0;
    if (line != line_)
    {
        line_ = line;
        board_.cpu().setIrqLine(irq_, line);
    }
}

// ---- Registers ----------------------------------------------------------

uint32_t GpioModel::readWord(uint32_t offset)
{
    if (offset >= kPadRegs && offset < kPadRegs + 4 * kPadWords)
    {
        return pad_[(offset - kPadRegs) / 4];
    }
    if (offset >= kCfgRegs && offset < kCfgRegs + 4 * kCfgWords)
    {
        return cfg_[(offset - kCfgRegs) / 4];
    }
    if (offset >= kAltRegs && offset < kAltRegs + 4 * kPadWords)
    {
        return alt_[(offset - kAltRegs) / 4];
    }
    switch (offset)
    {
        case off(ORVANE2_GPIO_PADKEY_REG):
            return unlocked_ ? 1u : 0u;
        case off(ORVANE2_GPIO_RD(0)):
            return static_cast<uint32_t>(inputWord());
        case off(ORVANE2_GPIO_RD(32)):
            return static_cast<uint32_t>(inputWord() >> 32);
        case off(ORVANE2_GPIO_WT(0)):
            return out_[0];
        case off(ORVANE2_GPIO_WT(32)):
            return out_[1];
        case off(ORVANE2_GPIO_EN(0)):
            return oe_[0];
        case off(ORVANE2_GPIO_EN(32)):
            return oe_[1];
        case off(ORVANE2_GPIO_WTS(0)):
        case off(ORVANE2_GPIO_WTS(32)):
        case off(ORVANE2_GPIO_WTC(0)):
        case off(ORVANE2_GPIO_WTC(32)):
        case off(ORVANE2_GPIO_ENS(0)):
        case off(ORVANE2_GPIO_ENS(32)):
        case off(ORVANE2_GPIO_ENC(0)):
        case off(ORVANE2_GPIO_ENC(32)):
            return 0u;
        case off(ORVANE2_GPIO_INT0EN):
            return intEn_[0];
        case off(ORVANE2_GPIO_INT1EN):
            return intEn_[1];
        case off(ORVANE2_GPIO_INT0STAT):
            return intStat_[0];
        case off(ORVANE2_GPIO_INT1STAT):
            return intStat_[1];
        case off(ORVANE2_GPIO_INT0CLR):
        case off(ORVANE2_GPIO_INT1CLR):
            return 0u;
        default:
            return storageRead(offset);
    }
}

void GpioModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset >= kPadRegs && offset < kPadRegs + 4 * kPadWords)
    {
        writeGuarded(pad_[(offset - kPadRegs) / 4], value, lanes);
        return;
    }
    if (offset >= kCfgRegs && offset < kCfgRegs + 4 * kCfgWords)
    {
        writeGuarded(cfg_[(offset - kCfgRegs) / 4], value, lanes);
        return;
    }
    if (offset >= kAltRegs && offset < kAltRegs + 4 * kPadWords)
    {
        writeGuarded(alt_[(offset - kAltRegs) / 4], value, lanes);
        return;
    }
    const uint32_t bits = value & lanes;
    switch (offset)
    {
        case off(ORVANE2_GPIO_PADKEY_REG):
            writeKey(bits);
            return;
        case off(ORVANE2_GPIO_RD(0)):
        case off(ORVANE2_GPIO_RD(32)):
            return; // read-only
        case off(ORVANE2_GPIO_WT(0)):
            out_[0] = merge(out_[0], value, lanes);
            break;
        case off(ORVANE2_GPIO_WT(32)):
            out_[1] = merge(out_[1], value, lanes);
            break;
        case off(ORVANE2_GPIO_WTS(0)):
            out_[0] |= bits;
            break;
        case off(ORVANE2_GPIO_WTS(32)):
            out_[1] |= bits;
            break;
        case off(ORVANE2_GPIO_WTC(0)):
            out_[0] &= ~bits;
            break;
        case off(ORVANE2_GPIO_WTC(32)):
            out_[1] &= ~bits;
            break;
        case off(ORVANE2_GPIO_EN(0)):
            oe_[0] = merge(oe_[0], value, lanes);
            break;
        case off(ORVANE2_GPIO_EN(32)):
            oe_[1] = merge(oe_[1], value, lanes);
            break;
        case off(ORVANE2_GPIO_ENS(0)):
            oe_[0] |= bits;
            break;
        case off(ORVANE2_GPIO_ENS(32)):
            oe_[1] |= bits;
            break;
        case off(ORVANE2_GPIO_ENC(0)):
            oe_[0] &= ~bits;
            break;
        case off(ORVANE2_GPIO_ENC(32)):
            oe_[1] &= ~bits;
            break;
        case off(ORVANE2_GPIO_INT0EN):
            intEn_[0] = merge(intEn_[0], value, lanes);
            break;
        case off(ORVANE2_GPIO_INT1EN):
            intEn_[1] = merge(intEn_[1], value, lanes);
            break;
        case off(ORVANE2_GPIO_INT0STAT):
        case off(ORVANE2_GPIO_INT1STAT):
            return; // set by pad edges only
        case off(ORVANE2_GPIO_INT0CLR):
            writeInterruptClear(0, bits);
            return;
        case off(ORVANE2_GPIO_INT1CLR):
            writeInterruptClear(1, bits);
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
    update();
}

void GpioModel::writeKey(uint32_t value)
{
    unlocked_ = value == ORVANE2_GPIO_PADKEY;
}

void GpioModel::writeGuarded(uint32_t &reg, uint32_t value, uint32_t lanes)
{
    if (!unlocked_)
    {
        lockedWrites_++;
        return;
    }
    reg = merge(reg, value, lanes);
    update();
}

void GpioModel::writeInterruptClear(unsigned half, uint32_t value)
{
    intStat_[half] &= ~value;
    updateLine();
}

} // namespace sim::orvane2

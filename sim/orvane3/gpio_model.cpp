// Orvane3 GPIO model; see gpio_model.hpp for what it covers.
#include "sim/orvane3/gpio_model.hpp"

namespace sim::orvane3
{

namespace
{
constexpr uint32_t off(uint32_t address)
{
    return address - O3_GPIO_BASE;
}

constexpr uint32_t kPadRegs = off(O3_GPIO_PADREG(0));
constexpr uint32_t kCfgRegs = off(O3_GPIO_CFGREG(0));
constexpr uint32_t kAltRegs = off(O3_GPIO_ALTPADREG(0));

constexpr uint64_t bit64(unsigned pad)
{
    return uint64_t{1} << pad;
}
} // namespace

void GpioModel::reset()
{
    unlocked_ = false;
    lockedWrites_ = 0;
    pad_.fill(0);
    cfg_.fill(0);
    alt_.fill(0);
    out_.fill(0);
    oe_.fill(0);
    storageClear();
    // Levels applied from outside belong to the board and survive a chip
    // reset; listeners hear only changes from here on.
    lastLevels_ = 0;
    for (unsigned p = 0; p < kPads; p++)
    {
        if (padLevel(p))
        {
            lastLevels_ |= bit64(p);
        }
    }
}

uint8_t GpioModel::padByte(unsigned pad) const
{
    return pad < kPads ? static_cast<uint8_t>(pad_[pad / 4] >> (8 * (pad % 4))) : 0;
}

uint8_t GpioModel::configNibble(unsigned pad) const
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
    if (pad >= kPads || padFunction(pad) != O3_GPIO_FUNC_GPIO)
    {
        return false;
    }
    switch ((configNibble(pad) & O3_GPIO_CFG_OUTMODE_MASK) >> O3_GPIO_CFG_OUTMODE_SHIFT)
    {
        case O3_GPIO_OUTMODE_PUSHPULL:
            level = outputBit(pad);
            return true;
        case O3_GPIO_OUTMODE_OPENDRAIN:
            level = false;
            return !outputBit(pad);
        case O3_GPIO_OUTMODE_TRISTATE:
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

void GpioModel::setInput(unsigned pad, bool level)
{
    if (pad >= kPads || external_[pad] == level)
    {
        return;
    }
    external_[pad] = level;
    update();
}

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
    const uint64_t changes = levels ^ lastLevels_;
    lastLevels_ = levels;
    for (unsigned p = 0; p < kPads && changes != 0; p++)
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
        case off(O3_GPIO_PADKEY):
            return unlocked_ ? 1u : 0u;
        case off(O3_GPIO_RD(0)):
            return static_cast<uint32_t>(inputWord());
        case off(O3_GPIO_RD(32)):
            return static_cast<uint32_t>(inputWord() >> 32);
        case off(O3_GPIO_WT(0)):
            return out_[0];
        case off(O3_GPIO_WT(32)):
            return out_[1];
        case off(O3_GPIO_EN(0)):
            return oe_[0];
        case off(O3_GPIO_EN(32)):
            return oe_[1];
        case off(O3_GPIO_WTS(0)):
        case off(O3_GPIO_WTS(32)):
        case off(O3_GPIO_WTC(0)):
        case off(O3_GPIO_WTC(32)):
        case off(O3_GPIO_ENS(0)):
        case off(O3_GPIO_ENS(32)):
        case off(O3_GPIO_ENC(0)):
        case off(O3_GPIO_ENC(32)):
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
        case off(O3_GPIO_PADKEY):
            unlocked_ = bits == O3_GPIO_PADKEY_VALUE;
            return;
        case off(O3_GPIO_RD(0)):
        case off(O3_GPIO_RD(32)):
            return; // read-only
        case off(O3_GPIO_WT(0)):
            out_[0] = merge(out_[0], value, lanes);
            break;
        case off(O3_GPIO_WT(32)):
            out_[1] = merge(out_[1], value, lanes);
            break;
        case off(O3_GPIO_WTS(0)):
            out_[0] |= bits;
            break;
        case off(O3_GPIO_WTS(32)):
            out_[1] |= bits;
            break;
        case off(O3_GPIO_WTC(0)):
            out_[0] &= ~bits;
            break;
        case off(O3_GPIO_WTC(32)):
            out_[1] &= ~bits;
            break;
        case off(O3_GPIO_EN(0)):
            oe_[0] = merge(oe_[0], value, lanes);
            break;
        case off(O3_GPIO_EN(32)):
            oe_[1] = merge(oe_[1], value, lanes);
            break;
        case off(O3_GPIO_ENS(0)):
            oe_[0] |= bits;
            break;
        case off(O3_GPIO_ENS(32)):
            oe_[1] |= bits;
            break;
        case off(O3_GPIO_ENC(0)):
            oe_[0] &= ~bits;
            break;
        case off(O3_GPIO_ENC(32)):
            oe_[1] &= ~bits;
            break;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
    update();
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

} // namespace sim::orvane3

// Orvane2 GPIO model; see gpio_model.hpp for what it covers.
#include "sim/orvane2/gpio_model.hpp"

#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
// Turns a GPIO register address into the block-relative offset used by the layout and the switch
// cases.
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_GPIO_BASE;
}

// Tells the shared pad model where each register bank sits in this block and how the pad and
// config fields are encoded. The output-mode constants are stored shifted down by one, matching
// outModeShift, so they hold field values rather than bit positions within the nibble.
constexpr GpioPadsModel::Layout kLayout{
    .pads = ORVANE2_GPIO_PADS,
    .padRegs = off(ORVANE2_GPIO_PADREG(0)),
    .cfgRegs = off(ORVANE2_GPIO_CFG(0)),
    .altRegs = off(ORVANE2_GPIO_ALTPADREG(0)),
    .padKeyReg = off(ORVANE2_GPIO_PADKEY_REG),
    .rd = off(ORVANE2_GPIO_RD(0)),
    .wt = off(ORVANE2_GPIO_WT(0)),
    .wts = off(ORVANE2_GPIO_WTS(0)),
    .wtc = off(ORVANE2_GPIO_WTC(0)),
    .en = off(ORVANE2_GPIO_EN(0)),
    .ens = off(ORVANE2_GPIO_ENS(0)),
    .enc = off(ORVANE2_GPIO_ENC(0)),
    .padKey = ORVANE2_GPIO_PADKEY,
    .fnselShift = ORVANE2_GPIO_PAD_FNSEL_SHIFT,
    .gpioFunction = ORVANE2_GPIO_FUNC_GPIO,
    .inputEnable = ORVANE2_GPIO_PAD_INPEN,
    .outModeShift = 1,
    .outPushPull = ORVANE2_GPIO_CFG_OUT_PUSHPULL >> 1,
    .outOpenDrain = ORVANE2_GPIO_CFG_OUT_OPENDRAIN >> 1,
    .outTriState = ORVANE2_GPIO_CFG_OUT_TRISTATE >> 1,
};
} // namespace

GpioModel::GpioModel(Board &board, unsigned irq) : GpioPadsModel(kLayout), board_(board), irq_(irq)
{
    // Running reset here gives a new model the power-on state and a low interrupt line.
    reset();
}

void GpioModel::reset()
{
    intEn_.fill(0);
    intStat_.fill(0);
    GpioPadsModel::reset();
    line_ = false;
    board_.cpu().setIrqLine(irq_, false);
}

uint64_t GpioModel::interruptStatus() const
{
    // In the 64-bit view pad p is bit p: word 0 holds pads 0..31 and word 1 holds pads 32 and up.
    return (uint64_t{intStat_[1]} << 32) | intStat_[0];
}

uint64_t GpioModel::interruptEnable() const
{
    return (uint64_t{intEn_[1]} << 32) | intEn_[0];
}

// Each pad latches only one edge direction, falling when its config has the falling bit set and
// rising otherwise. Status is latched whether or not the pad is enabled, because enables only gate
// the line. Example: a rising edge on pad 40 sets bit 8 of intStat_[1].
void GpioModel::inputsChanged(uint64_t rose, uint64_t fell)
{
    for (unsigned p = 0; p < kPads; p++)
    {
        const bool falling = (configNibble(p) & ORVANE2_GPIO_CFG_INT_FALLING) != 0;
        const uint64_t edges = falling ? fell : rose;
        if ((edges >> p) & 1u)
        {
            // Status bits are sticky and stay set until software writes the matching bit to an
            // INTnCLR register.
            intStat_[p / 32] |= 1u << (p % 32);
        }
    }
    updateLine();
}

void GpioModel::updateLine()
{
    // The line is high while any latched status bit is also enabled, and the CPU is told only when
    // that changes.
    const bool line = ((intStat_[0] & intEn_[0]) | (intStat_[1] & intEn_[1])) != 0;
    if (line != line_)
    {
        line_ = line;
        board_.cpu().setIrqLine(irq_, line);
    }
}

uint32_t GpioModel::readOther(uint32_t offset)
{
    switch (offset)
    {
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
            // The clear registers hold no state and always read 0.
            return 0u;
        default:
            return storageRead(offset);
    }
}

bool GpioModel::writeOther(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(ORVANE2_GPIO_INT0EN):
            intEn_[0] = merge(intEn_[0], value, lanes);
            return true;
        case off(ORVANE2_GPIO_INT1EN):
            intEn_[1] = merge(intEn_[1], value, lanes);
            return true;
        case off(ORVANE2_GPIO_INT0STAT):
        case off(ORVANE2_GPIO_INT1STAT):
            // Writes to the status registers are dropped, because only pad edges set them.
            return false; // set by pad edges only
        case off(ORVANE2_GPIO_INT0CLR):
            // Only the written byte lanes take part in the clear.
            writeInterruptClear(0, value & lanes);
            return false;
        case off(ORVANE2_GPIO_INT1CLR):
            writeInterruptClear(1, value & lanes);
            return false;
        default:
            storageWrite(offset, value, lanes);
            return false;
    }
}

void GpioModel::writeInterruptClear(unsigned half, uint32_t value)
{
    // This is write-1-to-clear: each set bit in value clears that pad's status, and the line drops
    // once no enabled status remains.
    intStat_[half] &= ~value;
    updateLine();
}

} // namespace sim::orvane2

// Orvane2 clock generator model; see clkgen_model.hpp for what it covers.
#include "sim/orvane2/clkgen_model.hpp"

#include "orvane2_regs.h"
#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
// Turns a clock-generator register address into the block-relative offset used by the switch
// cases.
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_CLKGEN_BASE;
}
} // namespace

ClkgenModel::ClkgenModel(Board &board, uint32_t resetCoreClockHz)
    : board_(board), resetCoreClockHz_(resetCoreClockHz)
{
    // Running reset here pushes the starting system clock to the CPU as soon as the model is
    // built.
    reset();
}

void ClkgenModel::reset()
{
    // Reset locks the clock-control register again, so software has to write the key before
    // changing it.
    unlocked_ = false;
    lockedWrites_ = 0;
    // Only a reset clock equal to the 24 MHz value sets the select bit; any other configured value
    // leaves cctrl_ at 0, and sysclkHz reads that as 48 MHz. With the default config (48 MHz) this
    // gives 0.
    cctrl_ = resetCoreClockHz_ == ORVANE2_SYSCLK_24MHZ ? ORVANE2_CLKGEN_CCTRL_SYSCLK_24MHZ : 0u;
    octrl_ = 0;
    clkout_ = 0;
    uarten_ = 0;
    rtcctrl_ = 0;
    storageClear();
    // The CPU clock is taken from the register, so the CPU and CCTRL agree after every reset.
    board_.cpu().setCoreClockHz(sysclkHz());
}

uint32_t ClkgenModel::sysclkHz() const
{
    return (cctrl_ & ORVANE2_CLKGEN_CCTRL_SYSCLK_24MHZ) ? ORVANE2_SYSCLK_24MHZ
                                                        : ORVANE2_SYSCLK_48MHZ;
}

uint32_t ClkgenModel::uartClockField(unsigned n) const
{
    // Each UART has a two-bit field, and an index outside the UART count returns 0 instead of
    // shifting outside the register.
    return n < ORVANE2_UART_COUNT ? (uarten_ >> ORVANE2_CLKGEN_UARTEN_SHIFT(n)) & 0x3u : 0u;
}

uint32_t ClkgenModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(ORVANE2_CLKGEN_CLKKEY_REG):
            // The key register reads back only the lock state, 1 or 0, and never the key that was
            // written.
            return unlocked_ ? 1u : 0u;
        case off(ORVANE2_CLKGEN_CCTRL):
            return cctrl_;
        case off(ORVANE2_CLKGEN_OCTRL):
            return octrl_;
        case off(ORVANE2_CLKGEN_CLKOUT):
            return clkout_;
        case off(ORVANE2_CLKGEN_UARTEN):
            return uarten_;
        case off(ORVANE2_CLKGEN_RTCCTRL):
            return rtcctrl_;
        default:
            return storageRead(offset);
    }
}

void ClkgenModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(ORVANE2_CLKGEN_CLKKEY_REG):
            // Only the written byte lanes count toward the key, so a partial write can match the
            // key only if the key's other bytes are zero.
            writeKey(value & lanes);
            break;
        case off(ORVANE2_CLKGEN_CCTRL):
            writeClockControl(merge(cctrl_, value, lanes));
            break;
        case off(ORVANE2_CLKGEN_OCTRL):
            octrl_ = merge(octrl_, value, lanes);
            break;
        case off(ORVANE2_CLKGEN_CLKOUT):
            clkout_ = merge(clkout_, value, lanes);
            break;
        case off(ORVANE2_CLKGEN_UARTEN):
            uarten_ = merge(uarten_, value, lanes);
            break;
        case off(ORVANE2_CLKGEN_RTCCTRL):
            rtcctrl_ = merge(rtcctrl_, value, lanes);
            break;
        default:
            storageWrite(offset, value, lanes);
            break;
    }
}

void ClkgenModel::writeKey(uint32_t value)
{
    // Any write other than the key locks the register again; a correct key keeps it unlocked for
    // any number of CCTRL writes.
    unlocked_ = value == ORVANE2_CLKGEN_CLKKEY;
}

void ClkgenModel::writeClockControl(uint32_t value)
{
    // A CCTRL write made while locked is counted and dropped, and the register and the CPU clock
    // stay as they were.
    if (!unlocked_)
    {
        lockedWrites_++;
        return;
    }
    // Only the 24 MHz select bit is kept; every other CCTRL bit reads back as zero.
    cctrl_ = value & ORVANE2_CLKGEN_CCTRL_SYSCLK_24MHZ;
    board_.cpu().setCoreClockHz(sysclkHz());
}

} // namespace sim::orvane2

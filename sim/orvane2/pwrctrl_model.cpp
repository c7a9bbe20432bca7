// Orvane2 power controller model; see pwrctrl_model.hpp for what it covers.
#include "sim/orvane2/pwrctrl_model.hpp"

#include "orvane2_regs.h"
#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
// Turns an absolute register address from orvane2_regs.h into an offset within this block; because
// it is constexpr, readWord and writeWord can use it as case labels.
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_PWRCTRL_BASE;
}

// These are the memory enables in force after reset: the SRAM mask and both flash banks. Their
// power-on status bits are therefore set from the start.
constexpr uint32_t kResetMemoryEnable =
    ORVANE2_PWRCTRL_MEM_SRAM_MASK | ORVANE2_PWRCTRL_MEM_FLASH0 | ORVANE2_PWRCTRL_MEM_FLASH1;

// Maps DEVICEEN bits to the PWRONSTATUS domain bits that must be on. Devices share domains, so
// enabling only UART(1) yields PWRON_IOS_UART, and enabling IOM(0) and IOM(4) yields IOM012 plus
// IOM345. Bits outside the listed groups add nothing.
uint32_t domainsFor(uint32_t deviceEn)
{
    uint32_t s = 0;
    if (deviceEn &
        (ORVANE2_PWRCTRL_DEV_IOS | ORVANE2_PWRCTRL_DEV_UART(0) | ORVANE2_PWRCTRL_DEV_UART(1)))
    {
        s |= ORVANE2_PWRCTRL_PWRON_IOS_UART;
    }
    if (deviceEn &
        (ORVANE2_PWRCTRL_DEV_IOM(0) | ORVANE2_PWRCTRL_DEV_IOM(1) | ORVANE2_PWRCTRL_DEV_IOM(2)))
    {
        s |= ORVANE2_PWRCTRL_PWRON_IOM012;
    }
    if (deviceEn &
        (ORVANE2_PWRCTRL_DEV_IOM(3) | ORVANE2_PWRCTRL_DEV_IOM(4) | ORVANE2_PWRCTRL_DEV_IOM(5)))
    {
        s |= ORVANE2_PWRCTRL_PWRON_IOM345;
    }
    if (deviceEn & ORVANE2_PWRCTRL_DEV_PDM)
    {
        s |= ORVANE2_PWRCTRL_PWRON_PDM;
    }
    if (deviceEn & ORVANE2_PWRCTRL_DEV_ADC)
    {
        s |= ORVANE2_PWRCTRL_PWRON_ADC;
    }
    return s;
}

uint32_t memoriesFor(uint32_t memEn)
{
    // The SRAM enable field moves as one group to its status position, so the bank order is kept.
    uint32_t s = (memEn & ORVANE2_PWRCTRL_MEM_SRAM_MASK) << ORVANE2_PWRCTRL_PWRON_SRAM_SHIFT;
    if (memEn & ORVANE2_PWRCTRL_MEM_FLASH0)
    {
        s |= ORVANE2_PWRCTRL_PWRON_FLASH0;
    }
    if (memEn & ORVANE2_PWRCTRL_MEM_FLASH1)
    {
        s |= ORVANE2_PWRCTRL_PWRON_FLASH1;
    }
    // Cache memories: enable bits 29 and 31 report in status bits 19 and 21.
    if (memEn & (1u << 29))
    {
        s |= 1u << 19;
    }
    if (memEn & (1u << 31))
    {
        s |= 1u << 21;
    }
    return s;
}

// For a single enable bit this gives 0 when the bit belongs to no listed domain, and
// peripheralPowered treats that as unpowered.
uint32_t domainBitOf(uint32_t enableBit)
{
    return domainsFor(enableBit);
}
} // namespace

PwrctrlModel::PwrctrlModel(Board &board) : board_(board)
{
    reset();
}

void PwrctrlModel::reset()
{
    supply_ = ORVANE2_PWRCTRL_SUPPLY_BIT2;
    deviceEn_ = 0;
    memEn_ = kResetMemoryEnable;
    misc_ = 0;
    const uint32_t on = targetPowerOnStatus();
    // The power-on status starts already at its reset target rather than settling toward it, so
    // peripherals enabled by reset read as powered at once.
    pwrOn_ = {on, on, 0};
    bucks_ = {0, 0, 0};
    // Clearing the hold masks releases any status that was frozen before the reset.
    heldMask_ = 0;
    heldValue_ = 0;
    heldBuckMask_ = 0;
    heldBuckValue_ = 0;
    storageClear();
}

uint32_t PwrctrlModel::targetPowerOnStatus() const
{
    return domainsFor(deviceEn_) | memoriesFor(memEn_);
}

// Bits named in heldMask_ report the value captured by holdPowerOnStatus. The remaining bits
// follow the settling transition at the current simulated time.
uint32_t PwrctrlModel::powerOnStatus() const
{
    const uint32_t v = pwrOn_.value(board_.clock().now());
    return (v & ~heldMask_) | heldValue_;
}

// CLKREQ has no case in readWord, so this returns whatever was last written to plain storage, or 0
// if it was never written.
uint32_t PwrctrlModel::clockRequest() const
{
    return storageRead(off(ORVANE2_PWRCTRL_CLKREQ));
}

uint32_t PwrctrlModel::powerStatus() const
{
    return (bucks_.value(board_.clock().now()) & ~heldBuckMask_) | heldBuckValue_;
}

// Freezes the mask bits of POWERSTATUS at their current value, and a later call with mask 0
// releases them. The held value is captured once, so later settling does not show through those
// bits.
void PwrctrlModel::holdPowerStatus(uint32_t mask)
{
    heldBuckValue_ = bucks_.value(board_.clock().now()) & mask;
    heldBuckMask_ = mask;
}

bool PwrctrlModel::peripheralPowered(uint32_t enableBit) const
{
    const uint32_t domain = domainBitOf(enableBit);
    // All three conditions are needed: the device is enabled, its domain is known, and every bit
    // of that domain reads on, held bits included.
    return (deviceEn_ & enableBit) != 0 && domain != 0 && (powerOnStatus() & domain) == domain;
}

void PwrctrlModel::holdPowerOnStatus(uint32_t mask)
{
    heldValue_ = pwrOn_.value(board_.clock().now()) & mask;
    heldMask_ = mask;
}

// The new transition starts from the value reported now, so a write during an earlier transition
// continues from wherever that one had got to. It reaches target at now plus latency.
void PwrctrlModel::settle(Settling &s, uint32_t target, Time latency)
{
    const Time now = board_.clock().now();
    s.from = s.value(now);
    s.to = target;
    s.at = now + latency;
}

uint32_t PwrctrlModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(ORVANE2_PWRCTRL_SUPPLYSRC):
            return supply_;
        case off(ORVANE2_PWRCTRL_POWERSTATUS):
            return powerStatus();
        case off(ORVANE2_PWRCTRL_DEVICEEN):
            return deviceEn_;
        case off(ORVANE2_PWRCTRL_MEMEN):
            return memEn_;
        case off(ORVANE2_PWRCTRL_PWRONSTATUS):
            return powerOnStatus();
        case off(ORVANE2_PWRCTRL_MISC):
            return misc_;
        default:
            return storageRead(offset);
    }
}

// Partial writes are merged with the current field before the writer runs, so byte stores keep the
// other bytes of the register.
void PwrctrlModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(ORVANE2_PWRCTRL_SUPPLYSRC):
            writeSupplySource(merge(supply_, value, lanes));
            break;
        case off(ORVANE2_PWRCTRL_DEVICEEN):
            writeDeviceEnable(merge(deviceEn_, value, lanes));
            break;
        case off(ORVANE2_PWRCTRL_MEMEN):
            writeMemoryEnable(merge(memEn_, value, lanes));
            break;
        case off(ORVANE2_PWRCTRL_MISC):
            misc_ = merge(misc_, value, lanes);
            break;
        case off(ORVANE2_PWRCTRL_POWERSTATUS):
        case off(ORVANE2_PWRCTRL_PWRONSTATUS):
            break; // read-only
        default:
            storageWrite(offset, value, lanes);
            break;
    }
}

void PwrctrlModel::writeSupplySource(uint32_t value)
{
    supply_ = value;
    // Only the written bits at the MEMBUCK and COREBUCK status positions become the buck target,
    // so SUPPLYSRC bits must share those positions.
    settle(bucks_, value & (ORVANE2_PWRCTRL_STATUS_MEMBUCK | ORVANE2_PWRCTRL_STATUS_COREBUCK),
           kBuckSettleNs);
}

void PwrctrlModel::writeDeviceEnable(uint32_t value)
{
    deviceEn_ = value;
    // The whole target is recomputed from both enable registers, so a DEVICEEN write keeps the
    // memory bits and a MEMEN write keeps the device bits.
    settle(pwrOn_, targetPowerOnStatus(), kPowerOnSettleNs);
}

void PwrctrlModel::writeMemoryEnable(uint32_t value)
{
    memEn_ = value;
    settle(pwrOn_, targetPowerOnStatus(), kPowerOnSettleNs);
}

} // namespace sim::orvane2

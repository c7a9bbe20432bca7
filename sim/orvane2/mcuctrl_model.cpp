// Orvane2 MCU control model; see mcuctrl_model.hpp.
#include "sim/orvane2/mcuctrl_model.hpp"

namespace sim::orvane2
{

namespace
{
// Answers MCU control register reads from the fixed chip configuration and from bus-fault capture
// state. captureBusFault fills that state, and software clears it through the fault status
// register. off() turns an absolute register address into the block offset the bus passes in, so
// the case labels can use the address constants.
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_MCUCTRL_BASE;
}
// Limits status clears to the three fault bits; other bits written are ignored.
constexpr uint32_t kFaultMask =
    ORVANE2_MCUCTRL_FAULT_ICODE | ORVANE2_MCUCTRL_FAULT_DCODE | ORVANE2_MCUCTRL_FAULT_SYS;
} // namespace

McuctrlModel::McuctrlModel(const ChipConfig &config) : config_(config)
{
    reset();
}

void McuctrlModel::reset()
{
    // The chip configuration is not touched by reset, so the identity registers read the same
    // before and after.
    faultAddr_[0] = faultAddr_[1] = faultAddr_[2] = 0;
    faultStatus_ = 0;
    tpiuCtrl_ = 0;
    storageClear();
}

void McuctrlModel::captureBusFault(FaultBus bus, uint32_t address)
{
    // Bus index i picks the address slot read back in order as ICODE, DCODE and SYS, and sets
    // status bit 1 << i. A later fault on the same bus overwrites the address.
    const unsigned i = static_cast<unsigned>(bus);
    faultAddr_[i] = address;
    faultStatus_ |= 1u << i;
}

uint32_t McuctrlModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(ORVANE2_MCUCTRL_CHIP_PN):
            return config_.partNumber;
        case off(ORVANE2_MCUCTRL_CHIPID0):
            return config_.chipId0;
        case off(ORVANE2_MCUCTRL_CHIPID1):
            return config_.chipId1;
        case off(ORVANE2_MCUCTRL_CHIPREV):
            return config_.chipRevision;
        case off(ORVANE2_MCUCTRL_VENDORID):
            return config_.vendorId;
        case off(ORVANE2_MCUCTRL_ICODEFAULTADDR):
            return faultAddr_[0];
        case off(ORVANE2_MCUCTRL_DCODEFAULTADDR):
            return faultAddr_[1];
        case off(ORVANE2_MCUCTRL_SYSFAULTADDR):
            return faultAddr_[2];
        case off(ORVANE2_MCUCTRL_FAULTSTATUS):
            return faultStatus_;
        case off(ORVANE2_MCUCTRL_TPIUCTRL):
            return tpiuCtrl_;
        default:
            return storageRead(offset);
    }
}

void McuctrlModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(ORVANE2_MCUCTRL_CHIP_PN):
        case off(ORVANE2_MCUCTRL_CHIPID0):
        case off(ORVANE2_MCUCTRL_CHIPID1):
        case off(ORVANE2_MCUCTRL_CHIPREV):
        case off(ORVANE2_MCUCTRL_VENDORID):
        case off(ORVANE2_MCUCTRL_ICODEFAULTADDR):
        case off(ORVANE2_MCUCTRL_DCODEFAULTADDR):
        case off(ORVANE2_MCUCTRL_SYSFAULTADDR):
            // Identity registers and captured fault addresses ignore writes.
            break; // read-only
        case off(ORVANE2_MCUCTRL_FAULTSTATUS):
            // Writing 1 clears a bit, so two faults captured as 0b101 followed by a write of 0b001
            // leave 0b100.
            faultStatus_ &= ~(value & lanes & kFaultMask);
            break;
        case off(ORVANE2_MCUCTRL_TPIUCTRL):
            tpiuCtrl_ = merge(tpiuCtrl_, value, lanes);
            break;
        default:
            storageWrite(offset, value, lanes);
            break;
    }
}

} // namespace sim::orvane2

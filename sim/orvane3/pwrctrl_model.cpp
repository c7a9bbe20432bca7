// Orvane3 power controller model; see pwrctrl_model.hpp.
#include "sim/orvane3/pwrctrl_model.hpp"

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
// Maps a header address to the offset passed to readWord and writeWord; constexpr so it works as a
// case label.
constexpr uint32_t off(uint32_t address)
{
    return address - O3_PWRCTRL_BASE;
}

// Which domain each device enable powers (the chip's wiring).
struct Domain
{
    uint32_t enables;
    uint32_t status;
};
// domainsFor ORs the status bit of every row whose enable mask shares a bit with the device enable
// word. For example, 0x0006 hits only the second row and gives 0x008, while 0x0201 hits the first
// and fourth rows and gives 0x024.
constexpr Domain kDomains[] = {
    {0x0001u | 0x0080u | 0x0100u | 0x0400u, 0x004u},
    {0x0002u | 0x0004u | 0x0008u, 0x008u},
    {0x0010u | 0x0020u | 0x0040u, 0x010u},
    {0x0200u, 0x020u},
    {0x0800u, 0x040u},
    {0x1000u, 0x080u},
    {0x2000u, 0x100u},
};
} // namespace

PwrctrlModel::PwrctrlModel(Board &board) : board_(board)
{
    // Running reset() here gives the registers their reset values from construction.
    reset();
}

PwrctrlModel::~PwrctrlModel()
{
    board_.clock().cancel(settle_);
}

void PwrctrlModel::reset()
{
    board_.clock().cancel(settle_);
    settle_ = 0;
    storageClear();
    devEnable_ = 0;
    // No devices are enabled after reset, so only held-on domains report power.
    devStatus_ = heldOn_;
    memEnable_ = kResetMemoryEnable;
    // Memory status matches the reset enables at once, without waiting for the settle latency.
    memStatus_ = memEnable_ & O3_PWRCTRL_MEMPWRSTATUS_MASK;
    memWrites_ = 0;
}

uint32_t PwrctrlModel::domainsFor(uint32_t deviceEnable)
{
    uint32_t status = 0;
    for (const Domain &d : kDomains)
    {
        if ((deviceEnable & d.enables) != 0)
        {
            status |= d.status;
        }
    }
    return status;
}

void PwrctrlModel::holdDomainsOff(uint32_t statusMask)
{
    // Replaces the previous held-off mask rather than adding to it; takes effect now and again at
    // each later settle.
    heldOff_ = statusMask;
    devStatus_ &= ~statusMask;
}

void PwrctrlModel::holdDomainsOn(uint32_t statusMask)
{
    heldOn_ = statusMask;
    devStatus_ |= statusMask;
}

void PwrctrlModel::setSupplyStatus(uint32_t value)
{
    // SUPPLYSTATUS is read-only to the bus but lives in storage, so this is the only way it
    // changes and reads return it.
    storageWrite(off(O3_PWRCTRL_SUPPLYSTATUS), value, 0xFFFFFFFFu);
}

uint32_t PwrctrlModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(O3_PWRCTRL_DEVPWREN):
            return devEnable_;
        case off(O3_PWRCTRL_DEVPWRSTATUS):
            return devStatus_;
        case off(O3_PWRCTRL_MEMPWREN):
            return memEnable_;
        case off(O3_PWRCTRL_MEMPWRSTATUS):
            return memStatus_;
        default:
            return storageRead(offset);
    }
}

void PwrctrlModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(O3_PWRCTRL_DEVPWREN):
            devEnable_ = merge(devEnable_, value, lanes);
            // Every write restarts the single settle timer, so status reflects the enables only
            // latency_ after the last write; two writes closer together than that settle once.
            scheduleSettle();
            return;
        case off(O3_PWRCTRL_MEMPWREN):
            memEnable_ = merge(memEnable_, value, lanes);
            ++memWrites_;
            scheduleSettle();
            return;
        case off(O3_PWRCTRL_DEVPWRSTATUS):
        case off(O3_PWRCTRL_MEMPWRSTATUS):
        case off(O3_PWRCTRL_SUPPLYSTATUS):
            return; // read-only
        default:
            storageWrite(offset, value, lanes);
            return;
    }
}

void PwrctrlModel::scheduleSettle()
{
    board_.clock().cancel(settle_);
    settle_ = board_.clock().scheduleIn(latency_,
                                        [this]
                                        {
                                            settle_ = 0;
                                            // heldOn_ is ORed in last, so a domain that is in both
                                            // held masks reads as on.
                                            devStatus_ =
                                                (domainsFor(devEnable_) & ~heldOff_) | heldOn_;
                                            memStatus_ = memEnable_ & O3_PWRCTRL_MEMPWRSTATUS_MASK;
                                        });
}

} // namespace sim::orvane3

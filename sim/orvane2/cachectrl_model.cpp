// Orvane2 cache controller model; see cachectrl_model.hpp for what it covers.
#include "sim/orvane2/cachectrl_model.hpp"

#include "orvane2_regs.h"
#include "sim/orvane2/pwrctrl_model.hpp"

namespace sim::orvane2
{

namespace
{
// Turns a register address from the register header into the block-relative offset that readWord
// and writeWord receive, and it is constexpr so the switch cases can name registers by their
// header addresses.
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_CACHECTRL_BASE;
}
} // namespace

CachectrlModel::CachectrlModel(PwrctrlModel &pwrctrl) : pwrctrl_(pwrctrl)
{
    // The constructor runs reset so a new model starts in the same state that a power-on reset
    // leaves.
    reset();
}

void CachectrlModel::reset()
{
    config_ = 0;
    control_ = 0;
    holdNotReady_ = false;
    // Clearing the log on reset means configWrites() lists only the writes made since the last
    // reset.
    configWrites_.clear();
    storageClear();
}

bool CachectrlModel::ready() const
{
    // Ready needs every bit of the cache power mask set, so one cache memory powered on its own
    // still reads not ready.
    const bool memoriesOn = (pwrctrl_.powerOnStatus() & ORVANE2_PWRCTRL_PWRON_CACHE_MASK) ==
                            ORVANE2_PWRCTRL_PWRON_CACHE_MASK;
    return !holdNotReady_ && (config_ & ORVANE2_CACHECTRL_CACHECFG_ENABLE) != 0 && memoriesOn;
}

uint32_t CachectrlModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(ORVANE2_CACHECTRL_CACHECFG):
            return config_;
        case off(ORVANE2_CACHECTRL_CTRL):
            // The ready bit is never stored; each read recomputes it from ready() and places it
            // over the last written control bits.
            return (control_ & ~ORVANE2_CACHECTRL_CTRL_READY) |
                   (ready() ? ORVANE2_CACHECTRL_CTRL_READY : 0u);
        default:
            return storageRead(offset);
    }
}

void CachectrlModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(ORVANE2_CACHECTRL_CACHECFG):
            config_ = merge(config_, value, lanes);
            // The log records the merged register value, so a one-byte write appears as the full
            // word that results.
            configWrites_.push_back(config_);
            break;
        case off(ORVANE2_CACHECTRL_CTRL):
            // The ready bit is masked out here, so software cannot latch it by writing it.
            control_ = merge(control_, value, lanes) & ~ORVANE2_CACHECTRL_CTRL_READY;
            break;
        default:
            storageWrite(offset, value, lanes);
            break;
    }
}

} // namespace sim::orvane2

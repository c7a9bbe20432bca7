// Orvane3 cache and flash controller model; see cachectrl_model.hpp.
#include "sim/orvane3/cachectrl_model.hpp"

#include "mv_hal_orvane3_regs.h"

namespace sim::orvane3
{

namespace
{
// Keeps the cache controller's registers in word storage, except for two registers.
// Control-register writes are logged as commands and are never stored, so that register reads back
// 0. Flash-timing writes are stored, and the merged result is logged. reset reloads storage with
// the reset flash timing and empties both logs.
constexpr uint32_t off(uint32_t address)
{
    return address - O3_CACHECTRL_BASE;
}
} // namespace

void CachectrlModel::reset()
{
    storageClear();
    // The all-ones lane mask writes every byte of the reset timing word.
    storageWrite(off(O3_CACHECTRL_FLASHCFG), kResetFlashTiming, 0xFFFFFFFFu);
    clearLog();
}

void CachectrlModel::clearLog()
{
    commands_.clear();
    timingWrites_.clear();
}

uint32_t CachectrlModel::readWord(uint32_t offset)
{
    if (offset == off(O3_CACHECTRL_CTRL))
    {
        return 0;
    }
    return storageRead(offset);
}

void CachectrlModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(O3_CACHECTRL_CTRL):
            // Only bits inside the written byte lanes are recorded.
            commands_.push_back(value & lanes);
            return;
        case off(O3_CACHECTRL_FLASHCFG):
            storageWrite(offset, value, lanes);
            // The logged value is the merged register after the write, so a partial-lane write is
            // logged with the untouched bytes included.
            timingWrites_.push_back(storageRead(offset));
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
}

} // namespace sim::orvane3

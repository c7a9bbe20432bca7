// Orvane2 voltage comparator model; see vcomp_model.hpp for what it covers.
#include "sim/orvane2/vcomp_model.hpp"

#include "orvane2_regs.h"

namespace sim::orvane2
{

namespace
{
constexpr uint32_t kPwdKeyOffset = ORVANE2_VCOMP_PWDKEY_REG - ORVANE2_VCOMP_BASE;
}

void VcompModel::reset()
{
    poweredDown_ = false;
    storageClear();
}

uint32_t VcompModel::readWord(uint32_t offset)
{
    // The key register reads 1 while powered down, never the key itself.
    return offset == kPwdKeyOffset ? (poweredDown_ ? 1u : 0u) : storageRead(offset);
}

void VcompModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset == kPwdKeyOffset)
    {
        // Any write of a value other than the key, after masking to the written lanes, powers the
        // comparator back up.
        poweredDown_ = (value & lanes) == ORVANE2_VCOMP_PWDKEY;
        return;
    }
    storageWrite(offset, value, lanes);
}

} // namespace sim::orvane2

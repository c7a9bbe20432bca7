// Orvane3 voltage comparator model; see vcomp_model.hpp.
#include "sim/orvane3/vcomp_model.hpp"

namespace sim::orvane3
{

namespace
{
constexpr uint32_t off(uint32_t address)
{
    return address - O3_VCOMP_BASE;
}
// Only these two status bits can be enabled or set by software.
constexpr uint32_t kIntBits = O3_VCOMP_INT_OUTLOW | O3_VCOMP_INT_OUTHIGH;
} // namespace

void VcompModel::reset()
{
    config_ = 0;
    // The comparator starts powered down, so input changes latch no status until it is powered up.
    poweredDown_ = true;
    enable_ = 0;
    status_ = 0;
    storageClear();
    updateLine();
}

void VcompModel::setInputAbove(bool above)
{
    // The output is sampled before the change so outputChanged() can detect an edge.
    const bool before = output();
    above_ = above;
    outputChanged(before);
}

void VcompModel::outputChanged(bool before)
{
    const bool now = output();
    // An edge is latched only while powered up: a rising edge sets OUTHIGH and a falling edge sets
    // OUTLOW, and the bits stay set until cleared.
    if (now != before && !poweredDown_)
    {
        status_ |= now ? O3_VCOMP_INT_OUTHIGH : O3_VCOMP_INT_OUTLOW;
        updateLine();
    }
}

uint32_t VcompModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(O3_VCOMP_CFG):
            return config_;
        case off(O3_VCOMP_STAT):
            // STAT is computed live from the output and power state.
            return (output() ? O3_VCOMP_STAT_CMPOUT : 0u) |
                   (poweredDown_ ? O3_VCOMP_STAT_PWDSTAT : 0u);
        case off(O3_VCOMP_PWDKEY):
        case off(O3_VCOMP_INTCLR):
        case off(O3_VCOMP_INTSET):
            // Key, clear and set registers read as zero.
            return 0u;
        case off(O3_VCOMP_INTEN):
            return enable_;
        case off(O3_VCOMP_INTSTAT):
            return status_;
        default:
            return storageRead(offset);
    }
}

void VcompModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    const uint32_t bits = value & lanes;
    switch (offset)
    {
        case off(O3_VCOMP_CFG):
            config_ = merge(config_, value, lanes);
            return;
        case off(O3_VCOMP_STAT):
            return; // read-only
        case off(O3_VCOMP_PWDKEY):
        {
            const bool before = output();
            // Writing exactly the key value powers the comparator down; any other value powers it
            // up. Lanes are masked first, so a partial write compares only the written bytes.
            poweredDown_ = bits == O3_VCOMP_PWDKEY_VALUE;
            // A power change can itself change output(), which may latch an edge here.
            outputChanged(before);
            return;
        }
        case off(O3_VCOMP_INTEN):
            enable_ = merge(enable_, value, lanes) & kIntBits;
            break;
        case off(O3_VCOMP_INTSTAT):
            return; // set by the comparator and the set register only
        case off(O3_VCOMP_INTCLR):
            // INTCLR clears any written bit, while INTSET can set only the two comparator bits.
            status_ &= ~bits;
            break;
        case off(O3_VCOMP_INTSET):
            status_ |= bits & kIntBits;
            break;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
    updateLine();
}

} // namespace sim::orvane3

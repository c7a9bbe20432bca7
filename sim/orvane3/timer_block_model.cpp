// Orvane3 timer block routing; see timer_block_model.hpp.
#include "sim/orvane3/timer_block_model.hpp"

#include "mv_hal_orvane3_regs.h"

namespace sim::orvane3
{

void TimerBlockModel::reset()
{
    ctimer_.reset();
    stimer_.reset();
}

// The system timer owns offsets from STIMER_CFG up to 0x200 and everything from 0x300 up; all
// other offsets, including 0x200 to 0x2FF, go to the counter/timers.
bool TimerBlockModel::isSystemTimer(uint32_t offset)
{
    return (offset >= O3_STIMER_CFG - O3_CTIMER_BASE && offset < 0x200u) || offset >= 0x300u;
}

uint32_t TimerBlockModel::readWord(uint32_t offset)
{
    // Both models get the block-relative offset unchanged, so each decodes offsets against
    // O3_CTIMER_BASE.
    return isSystemTimer(offset) ? stimer_.readWord(offset) : ctimer_.readWord(offset);
}

void TimerBlockModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (isSystemTimer(offset))
    {
        stimer_.writeWord(offset, value, lanes);
    }
    else
    {
        ctimer_.writeWord(offset, value, lanes);
    }
}

} // namespace sim::orvane3

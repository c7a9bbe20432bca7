// Orvane2 timer block; see timer_block_model.hpp.
#include "sim/orvane2/timer_block_model.hpp"

#include "orvane2_regs.h"

namespace sim::orvane2
{

namespace
{
enum class Part
{
    Ctimer,
    Stimer,
    Storage
};

// Routes by bits 8 to 11 of the offset. The 0x000 and 0x200 pages go to the counter/timers, and
// 0x100 and 0x300 go to the system timer. Anything else, such as 0x400, goes to plain storage;
// offset 0x140, for example, reaches the system timer.
Part partOf(uint32_t offset)
{
    switch (offset & 0xF00u)
    {
        case 0x000u:
        case 0x200u:
            return Part::Ctimer;
        case 0x100u:
        case 0x300u:
            return Part::Stimer;
        default:
            return Part::Storage;
    }
}
} // namespace

// Each sub-model gets the board and the first IRQ number it drives.
TimerBlockModel::TimerBlockModel(Board &board)
    : ctimer_(board, ORVANE2_IRQ_CTIMER), stimer_(board, ORVANE2_IRQ_STIMER_CMPR0)
{
}

void TimerBlockModel::reset()
{
    ctimer_.reset();
    stimer_.reset();
    // Storage is cleared along with both sub-models, so a reset leaves no stale values at unrouted
    // offsets.
    storageClear();
}

uint32_t TimerBlockModel::readWord(uint32_t offset)
{
    switch (partOf(offset))
    {
        case Part::Ctimer:
            return ctimer_.readWord(offset);
        case Part::Stimer:
            return stimer_.readWord(offset);
        default:
            return storageRead(offset);
    }
}

void TimerBlockModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (partOf(offset))
    {
        case Part::Ctimer:
            ctimer_.writeWord(offset, value, lanes);
            break;
        case Part::Stimer:
            stimer_.writeWord(offset, value, lanes);
            break;
        default:
            storageWrite(offset, value, lanes);
            break;
    }
}

} // namespace sim::orvane2

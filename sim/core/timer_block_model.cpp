// Timer block routing; see timer_block_model.hpp.
#include "sim/timer_block_model.hpp"

namespace sim
{

TimerBlockModel::TimerBlockModel(Board &board, const Config &config)
    : name_(config.name), ctimer_(board, config.ctimer), stimer_(board, config.stimer)
{
    // The system timer constructor leaves its state to reset(), so the block resets both timers
    // once it has built them.
    reset();
}

void TimerBlockModel::reset()
{
    ctimer_.reset();
    stimer_.reset();
    storageClear();
}

// The system timer is asked first, so it wins any offset both timers decode. Other offsets read
// stored words, and 0 if never written.
uint32_t TimerBlockModel::readWord(uint32_t offset)
{
    if (stimer_.decodes(offset))
    {
        return stimer_.readWord(offset);
    }
    if (ctimer_.decodes(offset))
    {
        return ctimer_.readWord(offset);
    }
    return storageRead(offset);
}

// Routes writes in the same order as reads, so a register reads back from the model that took its
// writes.
void TimerBlockModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (stimer_.decodes(offset))
    {
        stimer_.writeWord(offset, value, lanes);
    }
    else if (ctimer_.decodes(offset))
    {
        ctimer_.writeWord(offset, value, lanes);
    }
    else
    {
        storageWrite(offset, value, lanes);
    }
}

} // namespace sim

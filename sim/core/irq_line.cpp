// Level interrupt line of a model.
#include "sim/irq_line.hpp"

#include "sim/board.hpp"

namespace sim
{

void IrqLine::set(bool high)
{
    if (high != level_)
    {
        level_ = high;
        board_.cpu().setIrqLine(irq_, high);
    }
}

} // namespace sim

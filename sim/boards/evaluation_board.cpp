// The part of the virtual evaluation boards both share; see
// evaluation_board.hpp.
#include "sim/boards/evaluation_board.hpp"

#include <cstdio>
#include <cstdlib>

namespace sim::boards
{

void EvaluationBoard::setButton(unsigned index, bool pressed)
{
    if (index >= kButtons)
    {
        std::fprintf(stderr, "board: there is no button %u (buttons 0..%u)\n", index, kButtons - 1);
        std::abort();
    }
    pressed_[index] = pressed;
    driveButtonPad(kButtonPads[index], !pressed);
}

bool EvaluationBoard::buttonPressed(unsigned index) const
{
    return index < kButtons && pressed_[index];
}

void EvaluationBoard::releaseAllButtons()
{
    for (unsigned i = 0; i < kButtons; i++)
    {
        setButton(i, false);
    }
}

const std::string &EvaluationBoard::trace() const
{
    return board_.console().text();
}

void EvaluationBoard::loadImage(const hw_vector_t *table, std::size_t entries, uint32_t linkBase)
{
    if (table == nullptr || entries < 2 || table[1] == nullptr)
    {
        std::fputs("board: an image needs a vector table with a reset handler\n", stderr);
        std::abort();
    }
    table_ = table;
    linkBase_ = linkBase;
    board_.cpu().registerVectorTableAt(linkBase, table, entries);
}

Outcome EvaluationBoard::runImage(Time deadline, unsigned maxRestarts)
{
    if (table_ == nullptr)
    {
        std::fputs("board: runImage() before loadImage()\n", stderr);
        std::abort();
    }
    const hw_vector_t reset = table_[1];
    return runChip([reset] { reset(); }, deadline, maxRestarts);
}

void EvaluationBoard::callInImage(std::function<void()> fn)
{
    calls_.push_back(std::move(fn));
    if (calls_.size() == 1)
    {
        offerCall();
    }
}

// The first queued call goes in at the loop's masked sleep; until the core
// is there, it is offered again every millisecond of virtual time.
void EvaluationBoard::offerCall()
{
    if (calls_.empty() || callArmed_)
    {
        return;
    }
    Cpu &cpu = board_.cpu();
    if (!cpu.sleeping() || cpu.primask() == 0)
    {
        board_.clock().schedule(board_.clock().now() + kNsPerMs, [this] { offerCall(); });
        return;
    }
    callArmed_ = true;
    // The hook stays installed; it acts only while a call is armed (the
    // hook object must outlive its own call).
    cpu.setThreadModeHook(
        [this]
        {
            if (!callArmed_ || calls_.empty())
            {
                return;
            }
            callArmed_ = false;
            std::function<void()> fn = std::move(calls_.front());
            calls_.pop_front();
            fn();
            if (!calls_.empty())
            {
                board_.clock().schedule(board_.clock().now(), [this] { offerCall(); });
            }
        });
    cpu.pendIrq(wakeIrq());
}

} // namespace sim::boards

// Model mapping, reset hooks and restarts shared by the chips; see chip_base.hpp.
#include "sim/chip_base.hpp"

#include <utility>

namespace sim
{

ChipBase::~ChipBase()
{
    detachAll();
}

void ChipBase::attach(uint32_t base, uint32_t size, Model &model, std::function<void()> onReset)
{
    board_.bus().map(base, size, model);
    mapped_.push_back(&model);
    if (onReset)
    {
        resetHooks_.push_back(std::move(onReset));
    }
}

void ChipBase::attachWord(uint32_t base, uint32_t size, WordModel &model)
{
    attach(base, size, model, [&model] { model.reset(); });
}

void ChipBase::detachAll()
{
    for (Model *m : mapped_)
    {
        board_.bus().unmap(*m);
    }
    mapped_.clear();
}

void ChipBase::resetModels()
{
    for (const auto &hook : resetHooks_)
    {
        hook();
    }
}

void ChipBase::resetCore()
{
    board_.cpu().reset();
}

Outcome ChipBase::run(const std::function<void()> &entry, Time deadline, unsigned maxRestarts)
{
    boots_ = 1;
    Outcome outcome = board_.run(entry, deadline);
    while (outcome == Outcome::Reset && boots_ <= maxRestarts)
    {
        // The firmware that requested the reset is let go before the chip
        // resets under it.
        board_.abandonRun();
        resetForRestart();
        boots_++;
        outcome = board_.run(entry, deadline);
    }
    return outcome;
}

} // namespace sim

// Orvane3 boot-ROM delay and word loader; see bootrom_model.hpp.
#include "sim/orvane3/bootrom_model.hpp"

#include <numeric>

#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
// Replaces the board's boot-ROM delay and word-load entry points with static functions that log
// each call and act on the simulated board, and puts the saved pointers back on destruction. The
// entry points are plain function pointers, so they reach the model through the static active_
// pointer that the constructor sets. delay turns its count into CPU cycles and advances board
// time. loadWord reads a 32-bit word over the bus.
constexpr uint64_t kCyclesPerCount = 3;
}

BootRomModel *BootRomModel::active_ = nullptr;

BootRomModel::BootRomModel(Board &board) : board_(board)
{
    hw_bootrom_t &rom = board_.bootrom();
    // The whole table is copied before the two pointers are overwritten, so the destructor can
    // restore whatever was installed before.
    saved_ = rom;
    rom.delay = &BootRomModel::delay;
    rom.load_word = &BootRomModel::loadWord;
    active_ = this;
}

BootRomModel::~BootRomModel()
{
    hw_bootrom_t &rom = board_.bootrom();
    rom.delay = saved_.delay;
    rom.load_word = saved_.load_word;
    // active_ is cleared only if it still points here, so destroying an older model after a newer
    // one took over leaves the newer one receiving calls.
    if (active_ == this)
    {
        active_ = nullptr;
    }
}

uint64_t BootRomModel::delayCountTotal() const
{
    return std::accumulate(delayCalls_.begin(), delayCalls_.end(), uint64_t{0});
}

void BootRomModel::clearLog()
{
    delayCalls_.clear();
    loadWordCalls_.clear();
}

void BootRomModel::delay(uint32_t count)
{
    // Requires a constructed model to have set active_ before the ROM calls in.
    BootRomModel &self = *active_;
    self.delayCalls_.push_back(count);
    Board &b = self.board_;
    const Time now = b.clock().now();
    // Each count costs three CPU cycles: a count of 10 is 30 cycles, and the board elapses the
    // span from now to 30 cycles later. Widening to 64 bits keeps large counts from overflowing.
    b.elapse(b.cpu().timeAfterCycles(now, uint64_t{count} * kCyclesPerCount) - now);
}

uint32_t BootRomModel::loadWord(uint32_t addr)
{
    BootRomModel &self = *active_;
    self.loadWordCalls_.push_back(addr);
    return self.board_.bus().read(addr, 4);
}

} // namespace sim::orvane3

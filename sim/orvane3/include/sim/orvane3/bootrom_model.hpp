// Orvane3 boot-ROM routines the chip support calls: the delay and the word
// loader, installed into the board's boot-ROM table.
//
// Approximations: the delay burns exactly three core cycles per count at
// the core clock of the moment it is called (a clock change during a delay
// does not stretch it); the word loader is one bus read that costs no time.
// Both record their calls for tests.
#pragma once

#include <cstdint>
#include <vector>

#include "hw/hw_bootrom.h"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class BootRomModel
{
  public:
    explicit BootRomModel(Board &board);
    ~BootRomModel();
    BootRomModel(const BootRomModel &) = delete;
    BootRomModel &operator=(const BootRomModel &) = delete;

    // Counts passed to each delay call, in call order.
    const std::vector<uint32_t> &delayCalls() const { return delayCalls_; }
    uint64_t delayCountTotal() const;
    // Addresses passed to each word-loader call.
    const std::vector<uint32_t> &loadWordCalls() const { return loadWordCalls_; }
    void clearLog();

  private:
    static void delay(uint32_t count);
    static uint32_t loadWord(uint32_t addr);

    Board &board_;
    hw_bootrom_t saved_{};
    std::vector<uint32_t> delayCalls_;
    std::vector<uint32_t> loadWordCalls_;
    static BootRomModel *active_;
};

} // namespace sim::orvane3

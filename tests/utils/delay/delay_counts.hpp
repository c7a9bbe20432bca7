// Records every boot-ROM delay call of the firmware, passing it on to the
// chip's own routine so that virtual time still passes.
#pragma once

#include <cstdint>
#include <vector>

#include "hw/hw_bootrom.h"
#include "sim/board.hpp"

namespace delay_test
{

class RomDelayLog
{
  public:
    explicit RomDelayLog(sim::Board &board) : rom_(board.bootrom()), saved_(rom_.delay)
    {
        current_ = this;
        rom_.delay = &RomDelayLog::record;
    }
    ~RomDelayLog()
    {
        rom_.delay = saved_;
        current_ = nullptr;
    }
    RomDelayLog(const RomDelayLog &) = delete;
    RomDelayLog &operator=(const RomDelayLog &) = delete;

    const std::vector<uint32_t> &counts() const { return counts_; }
    void clear() { counts_.clear(); }

  private:
    static void record(uint32_t count)
    {
        current_->counts_.push_back(count);
        current_->saved_(count);
    }

    static inline RomDelayLog *current_ = nullptr;
    hw_bootrom_t &rom_;
    void (*saved_)(uint32_t);
    std::vector<uint32_t> counts_;
};

// Runs one delay call (milliseconds or microseconds) and returns the virtual
// time it took.
template <typename DelayMs, typename DelayUs>
sim::Time timeDelay(sim::Board &board, bool milliseconds, uint32_t amount, DelayMs delayMs,
                    DelayUs delayUs)
{
    const sim::Time start = board.clock().now();
    if (milliseconds)
    {
        delayMs(amount);
    }
    else
    {
        delayUs(amount);
    }
    return board.clock().now() - start;
}

} // namespace delay_test

// Orvane2 timer block (0x40008000): the counter/timers (timers at 0x000,
// interrupts at 0x200) and the system timer (configuration, counter and
// compares at 0x100, interrupts at 0x300) behind one bus mapping. Other
// offsets are storage.
#pragma once

#include "sim/orvane2/ctimer_model.hpp"
#include "sim/orvane2/stimer_model.hpp"
#include "sim/word_model.hpp"

namespace sim::orvane2
{

class TimerBlockModel final : public WordModel
{
  public:
    explicit TimerBlockModel(Board &board);
    const char *name() const override { return "TIMERS"; }
    void reset() override;

    CtimerModel &ctimer() { return ctimer_; }
    StimerModel &stimer() { return stimer_; }

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    CtimerModel ctimer_;
    StimerModel stimer_;
};

} // namespace sim::orvane2

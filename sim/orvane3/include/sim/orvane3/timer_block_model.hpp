// The Orvane3 timer block at 0x40008000: the counter/timers (timer
// registers 0x000..0x0FF, interrupts 0x200..0x20F) and the system timer
// (0x140..0x16F, interrupts 0x300..0x30F) share one address range; this
// face routes each access to its owner. Other offsets read 0.
#pragma once

#include "sim/orvane3/ctimer_model.hpp"
#include "sim/orvane3/stimer_model.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class TimerBlockModel final : public WordModel
{
  public:
    static constexpr uint32_t kSize = 0x400;

    explicit TimerBlockModel(Board &board) : ctimer_(board), stimer_(board) {}
    const char *name() const override { return "orvane3.timers"; }
    void reset() override;

    CTimerModel &ctimer() { return ctimer_; }
    STimerModel &stimer() { return stimer_; }

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    static bool isSystemTimer(uint32_t offset);

    CTimerModel ctimer_;
    STimerModel stimer_;
};

} // namespace sim::orvane3

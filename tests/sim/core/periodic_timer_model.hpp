// A minimal timer peripheral for the board-run tests, and a small example of
// how a model is written.
//
// Register map (offsets from the base it is mapped at):
//   0x00 CTRL    bit 0 enable, bit 1 periodic, bit 2 interrupt enable
//   0x04 LOAD    period in microseconds (the counter runs at 1 MHz)
//   0x08 COUNT   microseconds since the period started (read-only)
//   0x0C STATUS  bit 0 expired; write 1 to clear
//
// Approximations: the counter is computed from the virtual time at which the
// period started; writing LOAD or CTRL restarts the period.
#pragma once

#include <cstdint>

#include "sim/board.hpp"
#include "sim/model.hpp"

namespace sim
{

class PeriodicTimerModel final : public Model
{
  public:
    static constexpr uint32_t kCtrl = 0x00, kLoad = 0x04, kCount = 0x08, kStatus = 0x0C;
    static constexpr uint32_t kCtrlEnable = 1u << 0, kCtrlPeriodic = 1u << 1, kCtrlIrqEnable = 1u << 2;
    static constexpr uint32_t kStatusExpired = 1u << 0;

    PeriodicTimerModel(Board &board, unsigned irq) : board_(board), irq_(irq) {}
    ~PeriodicTimerModel() override { board_.clock().cancel(event_); }

    const char *name() const override { return "periodic timer"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    unsigned expiries() const { return expiries_; }

  private:
    void restart();
    void expire();
    void updateIrq();

    Board &board_;
    unsigned irq_;
    uint32_t ctrl_ = 0, load_ = 0, status_ = 0;
    Time start_ = 0;
    EventId event_ = 0;
    unsigned expiries_ = 0;
};

} // namespace sim

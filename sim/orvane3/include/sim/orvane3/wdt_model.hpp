// Orvane3 watchdog (0x40024000): an 8-bit up-counter on a slow clock,
// restarted by the restart key, with an interrupt when it reaches the
// interrupt count (configuration bits 8..15) and a system reset when it
// reaches the reset count (bits 16..23) with both the watchdog's reset
// enable (bit 2) and the reset generator's watchdog reset enable set.
// The lock key starts it and locks the configuration until reset.
//
// Event-driven: one event at the next count of interest. Approximations:
// the counter wraps at 256 rather than stopping; clock edges are ideal.
// Tests can queue raw counter readings (a read that catches the counter
// mid-change).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "sim/clock.hpp"
#include "sim/irq_line.hpp"
#include "sim/timebase.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class ResetModel;

class WdtModel final : public WordModel
{
  public:
    WdtModel(Board &board, ResetModel &resetGen);
    ~WdtModel() override;
    const char *name() const override { return "orvane3.wdt"; }
    void reset() override;

    uint32_t count() const;
    uint32_t config() const { return config_; }
    bool locked() const { return locked_; }
    uint32_t intStatus() const { return intStatus_; }
    unsigned restarts() const { return restarts_; }
    void injectCounterReads(std::vector<uint32_t> words);

    static Rate clockRate(unsigned select);

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    bool running() const;
    void anchor();
    void restart();
    void reschedule();
    void reached();
    void updateLine();

    Board &board_;
    ResetModel &resetGen_;
    IrqLine line_;
    uint32_t config_ = 0;
    bool locked_ = false;
    uint32_t value_ = 0;
    uint64_t anchorTick_ = 0;
    Rate rate_{};
    uint32_t intEnable_ = 0;
    uint32_t intStatus_ = 0;
    unsigned restarts_ = 0;
    std::deque<uint32_t> injected_;
    EventId event_ = 0;
};

} // namespace sim::orvane3

// Orvane3 reset generator (0x40000000) and its reset status register
// (0x4FFFF000).
//
// A write of a request register's own key records the cause in the reset
// status and resets the system: the run ends with the board's Reset outcome
// (Chip::run() resets the chip and starts the image again). The reset status
// survives resets and is cleared by writing 0.
// A watchdog reset arrives the same way from the watchdog model.
//
// Approximations: the brown-out interrupt is raised only by a test hook; the
// trace-port reset is only counted. Status starts as a power-on reset.
#pragma once

#include <cstdint>

#include "sim/irq_line.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class ResetModel final : public WordModel
{
  public:
    explicit ResetModel(Board &board);
    const char *name() const override { return "orvane3.reset"; }
    void reset() override;

    // The status register, mapped at its own address.
    Model &statusFace() { return status_; }

    void setResetStatus(uint32_t value) { status_.value = value; }
    uint32_t resetStatus() const { return status_.value; }
    bool watchdogResetEnabled() const { return (config_ & 0x2u) != 0; }
    uint32_t config() const { return config_; }
    unsigned tpiuResets() const { return tpiuResets_; }
    // Request-register writes that carried a wrong key.
    unsigned refusedRequests() const { return refused_; }

    void watchdogReset();
    void raiseBrownout();

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    struct StatusFace final : Model
    {
        uint32_t value = 0;
        const char *name() const override { return "orvane3.reset.status"; }
        uint32_t read(uint32_t offset, unsigned size) override;
        void write(uint32_t offset, uint32_t value, unsigned size) override;
    };

    void systemReset(uint32_t cause);
    void updateLine();

    Board &board_;
    StatusFace status_;
    IrqLine line_;
    uint32_t config_ = 0;
    uint32_t intEnable_ = 0;
    uint32_t intStatus_ = 0;
    unsigned tpiuResets_ = 0;
    unsigned refused_ = 0;
};

} // namespace sim::orvane3

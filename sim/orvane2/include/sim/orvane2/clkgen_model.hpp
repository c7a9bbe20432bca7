// Orvane2 clock generator (0x40004000).
//
// What it models: the clock key register guards clock control (a write of
// the clock key unlocks it, any other value locks it; writes to clock control
// while locked are ignored and counted); clock-control bit 0 switches the
// core between 48 and 24 MHz, which the CPU model's cycle-based timing
// follows at once; the UART clock fields and the clock output are readable
// state for the UART model and tests. Reads of the key register return 1
// while unlocked, else 0.
//
// What it approximates: oscillator stop bits, the RTC oscillator select and
// stop bit, and the clock output select are storage with no effect on time.
#pragma once

#include <cstdint>

#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class ClkgenModel final : public WordModel
{
  public:
    ClkgenModel(Board &board, uint32_t resetCoreClockHz);
    const char *name() const override { return "CLKGEN"; }
    void reset() override;

    uint32_t sysclkHz() const;
    uint32_t clockControl() const { return cctrl_; }
    uint32_t oscillatorControl() const { return octrl_; }
    uint32_t clockOutput() const { return clkout_; }
    uint32_t rtcControl() const { return rtcctrl_; }
    // Two-bit clock field of UART n (0 = off).
    uint32_t uartClockField(unsigned n) const;
    bool unlocked() const { return unlocked_; }
    unsigned lockedWrites() const { return lockedWrites_; }

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    void writeKey(uint32_t value);
    void writeClockControl(uint32_t value);

    Board &board_;
    uint32_t resetCoreClockHz_;
    bool unlocked_ = false;
    unsigned lockedWrites_ = 0;
    uint32_t cctrl_ = 0, octrl_ = 0, clkout_ = 0, uarten_ = 0, rtcctrl_ = 0;
};

} // namespace sim::orvane2

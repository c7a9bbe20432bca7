// Orvane2 GPIO block (0x40010000): 50 pads.
//
// What it models: the pad side (pad key, pad/configuration/alternate
// registers, outputs, pad levels, input register, observers) is the shared
// GPIO pad model (sim/gpio_pads_model.hpp); the configuration nibble's bits
// 2..1 are the output mode. On top of it:
// - Interrupts: an edge of a pad's input (as the input register sees it)
//   latches its status bit, rising edges when configuration bit 0 is 0,
//   falling edges when it is 1, whatever the enables. Status is
//   write-1-to-clear; the GPIO line is (status AND enable) of both words.
//
// What it approximates: the pad electrical options (pull-ups, drive
// strength) have no effect; a pad driven from outside and from the chip at
// once takes the chip's level; functions other than GPIO drive nothing
// (peripheral models drive their pads through setInput()).
#pragma once

#include <array>
#include <cstdint>

#include "orvane2_regs.h"
#include "sim/gpio_pads_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class GpioModel final : public GpioPadsModel
{
  public:
    static constexpr unsigned kPads = ORVANE2_GPIO_PADS;

    explicit GpioModel(Board &board, unsigned irq = ORVANE2_IRQ_GPIO);
    const char *name() const override { return "GPIO"; }
    void reset() override;

    // The pad's configuration nibble.
    uint8_t configField(unsigned pad) const { return configNibble(pad); }
    uint64_t interruptStatus() const;
    uint64_t interruptEnable() const;

  private:
    uint32_t readOther(uint32_t offset) override;
    bool writeOther(uint32_t offset, uint32_t value, uint32_t lanes) override;
    void inputsChanged(uint64_t rose, uint64_t fell) override;

    void writeInterruptClear(unsigned half, uint32_t value);
    void updateLine();

    Board &board_;
    unsigned irq_;
    std::array<uint32_t, 2> intEn_{};
    std::array<uint32_t, 2> intStat_{};
    bool line_ = false;
};

} // namespace sim::orvane2

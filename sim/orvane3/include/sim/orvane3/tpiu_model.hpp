// Cortex-M4 trace port interface unit as the Orvane3 wires it (0xE0040000).
//
// What it models: supported port sizes (read-only, set by the test; the
// chip's single SWO pin by default), current port size, asynchronous clock
// prescaler, selected pin protocol, formatter and flush control and
// integration mode, with their architectural reset values; the serial-wire
// rate the settings give, from the trace clock (the 48 MHz system clock
// divided by 8) and the prescaler.
//
// What it approximates: no trace data is formatted or sent (the ITM text
// reaches the board console directly); the trace clock does not follow the
// core clock divider or burst mode.
#pragma once

#include <cstdint>

#include "mv_hal_orvane3_regs.h"
#include "sim/word_model.hpp"

namespace sim::orvane3
{

class TpiuModel final : public WordModel
{
  public:
    static constexpr uint32_t kTraceClockHz = 48'000'000 / O3_TPIU_CLOCK_DIVIDER;
    static constexpr uint32_t kDefaultSupportedSizes = 0x1u;

    TpiuModel() { reset(); }
    const char *name() const override { return "orvane3.tpiu"; }
    void reset() override;

    void setSupportedPortSizes(uint32_t sizes) { supported_ = sizes; }
    uint32_t portSize() const { return portSize_; }
    uint32_t prescaler() const { return prescaler_; }
    uint32_t protocol() const { return protocol_; }
    uint32_t formatterControl() const { return ffcr_; }
    uint32_t integrationMode() const { return itctrl_; }
    // Serial-wire output in NRZ on one pin; its rate in baud (0 when the
    // settings do not give serial-wire output).
    bool serialWire() const;
    uint32_t swoBaud() const;

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    uint32_t supported_ = kDefaultSupportedSizes;
    uint32_t portSize_ = 1;
    uint32_t prescaler_ = 0;
    uint32_t protocol_ = 1;
    uint32_t ffcr_ = 0x102;
    uint32_t itctrl_ = 0;
};

} // namespace sim::orvane3

// Orvane3 GPIO block (0x40010000): 50 pads.
//
// What it models: the shared GPIO pad model (sim/gpio_pads_model.hpp) with
// this chip's register layout and pad key; the configuration nibble's bits
// 2..1 are the output mode.
//
// What it approximates: pad options, drive strength and the selector bits
// have no electrical effect; a pad driven from outside and by the chip takes
// the chip's level; functions other than GPIO drive nothing; the block's
// interrupt registers are not modelled (plain storage).
#pragma once

#include <cstdint>

#include "mv_hal_orvane3_regs.h"
#include "sim/gpio_pads_model.hpp"

namespace sim::orvane3
{

class GpioModel final : public GpioPadsModel
{
  public:
    static constexpr unsigned kPads = O3_GPIO_PADS;

    GpioModel();
    const char *name() const override { return "orvane3.gpio"; }
};

} // namespace sim::orvane3

// The Orvane2 timer block (0x40008000): the shared counter/timer and system
// timer models (sim/ctimer_model.hpp, sim/stimer_model.hpp) with this chip's
// layout, interrupt lines and clocks.
//
// - Counter/timers: four timers 0x10 apart from 0x000; interrupt enable,
//   status and clear at 0x200 (no set register); compare 1 of timer n,
//   segment s sets status bit 8 + 2n + s; one line, IRQ 13. Clock selects
//   0x01..0x05: 12 MHz to 11.7 kHz from the 48 MHz oscillator; 0x06..0x09:
//   32768, 16384, 2048 and 128 Hz from the crystal; 0x0A 512 Hz, 0x0B 32 Hz,
//   0x0C 1 Hz from the low-frequency oscillator.
// - System timer: configuration and counter at 0x100, compares from 0x110,
//   interrupt enable, status and clear at 0x300 (no set register, no clear
//   bit); compare n on IRQ 19 + n. Clock selects 1: 3 MHz, 2: 187.5 kHz,
//   3: 32768 Hz, 4: 16384 Hz, 5 and 6: 1024 Hz.
#pragma once

#include "sim/timer_block_model.hpp"

namespace sim::orvane2
{

TimerBlockModel::Config timerBlockConfig();

} // namespace sim::orvane2

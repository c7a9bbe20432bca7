// The Orvane3 timer block (0x40008000): the shared counter/timer and system
// timer models (sim/ctimer_model.hpp, sim/stimer_model.hpp) with this chip's
// layout, interrupt lines and clocks.
//
// - Counter/timers: eight timers 0x20 apart from 0x000 (the words after a
//   timer's control register are storage); interrupt enable, status, clear
//   and set at 0x200; compare 1 of timer n, segment s sets status bit
//   16 + 2n + s; one line, IRQ 14. Clock selects 0x01..0x05: 12 MHz to
//   11.7 kHz from the 48 MHz oscillator; 0x06..0x09: 32768, 16384, 2048 and
//   256 Hz from the crystal; 0x0A 512 Hz, 0x0B 32 Hz, 0x0C 1 Hz, 0x0D
//   1024 Hz from the low-frequency oscillator; 0x0E 100 Hz from the RTC;
//   0x0F HCLK/4 (12 MHz whatever the core clock); 0x10..0x12: the crystal
//   divided by 4, 8 and 32. Timer pins, other timers' outputs and reserved
//   selects do not count.
// - System timer: configuration and counter at 0x140, compares from 0x150,
//   interrupt enable, status, clear and set at 0x300; configuration bit 30
//   clears the counter and holds it at 0; compare n on IRQ 23 + n, IRQ 22
//   carries status bits 8 and 9 (overflow and capture, set only by the set
//   register). Clock selects 1: 3 MHz, 2: 187.5 kHz, 3: 32768 Hz, 4:
//   16384 Hz, 5 and 6: 1024 Hz.
#pragma once

#include "sim/timer_block_model.hpp"

namespace sim::orvane3
{

TimerBlockModel::Config timerBlockConfig();

} // namespace sim::orvane3

// Clock edges for the counter models: a rate in Hz as a fraction, with
// edges at whole multiples of its period counted from time zero (the
// oscillators run from power-on, so every counter on the same clock ticks at
// the same instants; a counter counts the edges it sees).
#pragma once

#include <cstdint>

#include "sim/clock.hpp"

namespace sim
{

// A clock of num/den Hz (den > 1 for the divided RC clocks that are not whole
// hertz); num 0: no clock.
struct Rate
{
    uint64_t num = 0;
    uint64_t den = 1;
    bool running() const { return num != 0; }
};

constexpr Rate hz(uint64_t f, uint64_t divider = 1)
{
    return Rate{f, divider};
}

// Edges of `r` in (0, t].
uint64_t ticksAt(Rate r, Time t);
// The time of edge number `k` (the first edge is number 1): the first time at
// which ticksAt() >= k, rounded up to the nanosecond; kNever for no clock.
Time timeOfTick(Rate r, uint64_t k);

} // namespace sim

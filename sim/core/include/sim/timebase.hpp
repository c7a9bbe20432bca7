// Clock edges for the counter models: a rate in Hz as a fraction, with
// edges at whole multiples of its period counted from time zero (the
// oscillators run from power-on, so every counter on the same clock ticks at
// the same instants; a counter counts the edges it sees).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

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

// Rates by clock select, for a chip's configuration of a counter model: each
// listed select gets its rate, the others none.
template <std::size_t N>
constexpr std::array<Rate, N> rateTable(std::initializer_list<std::pair<unsigned, Rate>> entries)
{
    std::array<Rate, N> table{};
    for (const auto &[select, rate] : entries)
    {
        table[select] = rate;
    }
    return table;
}

// Edges of `r` in (0, t].
uint64_t ticksAt(Rate r, Time t);
// The time of edge number `k` (the first edge is number 1): the first time at
// which ticksAt() >= k, rounded up to the nanosecond; kNever for no clock.
Time timeOfTick(Rate r, uint64_t k);

} // namespace sim

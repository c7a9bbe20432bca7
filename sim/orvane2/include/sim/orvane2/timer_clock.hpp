// Clock edges of the Orvane2 timer models: a rate in Hz as a fraction, with
// edges at whole multiples of its period counted from time zero (the
// oscillators run from power-on; a counter counts the edges it sees).
#pragma once

#include <cstdint>

#include "sim/clock.hpp"

namespace sim::orvane2
{

struct TimerClock
{
    uint64_t num = 0; // rate = num / den Hz; num 0: no clock
    uint64_t den = 1;

    bool running() const { return num != 0; }

    // Edges at or before `t`.
    uint64_t edgesAt(Time t) const
    {
        if (num == 0)
        {
            return 0;
        }
        const unsigned __int128 n = static_cast<unsigned __int128>(t) * num;
        return static_cast<uint64_t>(n / (static_cast<unsigned __int128>(den) * kNsPerSec));
    }

    // Time of edge number `edge` (the first edge is number 1), rounded up to
    // the nanosecond so that edgesAt() of it counts the edge.
    Time timeOfEdge(uint64_t edge) const
    {
        const unsigned __int128 n = static_cast<unsigned __int128>(edge) * den * kNsPerSec;
        const unsigned __int128 t = (n + num - 1) / num;
        return t > kNever ? kNever : static_cast<Time>(t);
    }
};

} // namespace sim::orvane2

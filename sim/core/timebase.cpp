// Clock-edge arithmetic of the counter models; 128-bit products keep long
// runs on fast clocks exact.
#include "sim/timebase.hpp"

namespace sim
{

uint64_t ticksAt(Rate r, Time t)
{
    if (!r.running())
    {
        return 0;
    }
    const unsigned __int128 n = static_cast<unsigned __int128>(t) * r.num;
    return static_cast<uint64_t>(n / (static_cast<unsigned __int128>(r.den) * kNsPerSec));
}

Time timeOfTick(Rate r, uint64_t k)
{
    if (!r.running())
    {
        return kNever;
    }
    const unsigned __int128 d = static_cast<unsigned __int128>(k) * r.den * kNsPerSec;
    const unsigned __int128 t = (d + r.num - 1) / r.num;
    return t > static_cast<unsigned __int128>(kNever) ? kNever : static_cast<Time>(t);
}

} // namespace sim

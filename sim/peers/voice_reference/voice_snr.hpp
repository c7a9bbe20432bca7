// How close decoded audio is to what was encoded: the signal-to-noise
// ratio after aligning the two by the codec's delay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice_ref
{

struct SnrResult
{
    double snrDb = 0.0;
    int lag = 0; // samples by which `decoded` trails `reference`
};

// Signal-to-noise ratio of `decoded` against `reference`, after aligning the
// two by the lag in [0, maxLag] that gives the best ratio, over the samples
// from `skip` on (the codec's start-up is left out).
SnrResult snr(const std::vector<int16_t> &reference, const std::vector<int16_t> &decoded,
              std::size_t skip, int maxLag);

} // namespace voice_ref

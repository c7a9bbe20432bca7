// Test signals and measures for the voice encoders: a deterministic
// speech-like signal at 16 kHz and the signal-to-noise ratio of a decoded
// copy against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace voice_test
{

constexpr int kSampleRate = 16000;

// Voiced speech stand-in: harmonics of a pitch gliding between about 110 and
// 190 Hz, shaped by three moving formants, under a syllable envelope of about
// 4 per second, with a little breath noise. Peak level about -6 dBFS.
std::vector<int16_t> speechLike(std::size_t samples);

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

} // namespace voice_test

// Test signal of the voice encoders: a deterministic speech-like signal at
// 16 kHz (the measure of a decoded copy is voice_ref::snr).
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

} // namespace voice_test

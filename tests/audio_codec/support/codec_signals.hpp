// Test signals of the voice encoder that build for the host and the target
// alike (no heap, no library containers): the speech stand-in of the
// instruction-count benchmark and the hard signals of the encoder tests.
//
// The benchmark, the target regression test of the encoder's packets and the
// host tests share these generators, so all of them encode the same input.
#pragma once

#include <cstdint>

namespace voice_test
{

// Voiced speech stand-in: harmonics of a gliding pitch under two formants and
// a syllable envelope, in single precision (the core's FPU). Writes samples
// `start` .. `start + count - 1` of the 16 kHz signal.
void speechLikeFloat(short *out, int count, int start);

// Signals that push the encoder to its limits.
enum class HardSignal
{
    silence,
    fullScaleSquare,
    clicks,
    noise,
};
constexpr HardSignal kHardSignals[] = {HardSignal::silence, HardSignal::fullScaleSquare,
                                       HardSignal::clicks, HardSignal::noise};

const char *hardSignalName(HardSignal signal);

// Sample `n` of a hard signal.
int16_t hardSignalSample(HardSignal signal, int n);

// 32-bit FNV-1a digest of `size` bytes, continuing from `digest` (start with
// kDigestStart): a compact fingerprint of encoded packets.
constexpr uint32_t kDigestStart = 2166136261u;
uint32_t digestBytes(uint32_t digest, const unsigned char *data, int size);

} // namespace voice_test

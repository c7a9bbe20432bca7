/*
 * Builds a speech-like signal in double precision by additive synthesis. Each sample sums the
 * pitch harmonics below 7 kHz, each weighted by three drifting resonance peaks. It then adds small
 * pseudo-random breath noise, applies a syllable envelope, clamps to ±1 and rounds to int16.
 */
#include "voice_signal.hpp"

#include <algorithm>
#include <cmath>

namespace voice_test
{

namespace
{

constexpr double kPi = 3.14159265358979323846;

// Gain of a resonance at `f` (Hz) centred on `centre` with bandwidth `width`.
double resonance(double f, double centre, double width)
{
    const double d = (f - centre) / width;
    return 1.0 / (1.0 + d * d);
}

} // namespace

std::vector<int16_t> speechLike(std::size_t samples)
{
    std::vector<int16_t> out(samples);
    constexpr int kMaxHarmonics = 60;
    // Each harmonic keeps its own running phase, advanced by its current frequency, so the gliding
    // pitch changes smoothly instead of jumping.
    double phase[kMaxHarmonics] = {};
    uint32_t noise = 0x12345678u;

    for (std::size_t n = 0; n < samples; n++)
    {
        const double t = static_cast<double>(n) / kSampleRate;
        const double f0 =
            150.0 + 40.0 * std::sin(2.0 * kPi * 0.7 * t) + 10.0 * std::sin(2.0 * kPi * 3.1 * t);
        const double f1 = 600.0 + 150.0 * std::sin(2.0 * kPi * 1.3 * t);
        const double f2 = 1600.0 + 500.0 * std::sin(2.0 * kPi * 0.9 * t + 1.0);
        const double f3 = 2700.0 + 200.0 * std::sin(2.0 * kPi * 0.5 * t + 2.0);

        double voiced = 0.0;
        for (int k = 1; k <= kMaxHarmonics; k++)
        {
            const double f = f0 * k;
            if (f >= 7000.0)
            {
                // Harmonic frequencies rise with k, so every harmonic above the first one at or
                // past 7 kHz would be too; at f0 = 150 Hz the loop stops at k = 47.
                break;
            }
            phase[k - 1] += 2.0 * kPi * f / kSampleRate;
            if (phase[k - 1] > 2.0 * kPi)
            {
                phase[k - 1] -= 2.0 * kPi;
            }
            const double gain = resonance(f, f1, 120.0) + 0.5 * resonance(f, f2, 180.0) +
                                0.25 * resonance(f, f3, 250.0);
            voiced += gain * std::sin(phase[k - 1]) / std::sqrt(static_cast<double>(k));
        }

        noise = noise * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1), so once centred and scaled,
        // breath stays within ±0.01.
        const double breath = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;

        const double syllable = std::sin(kPi * 4.0 * t);
        const double envelope = 0.15 + 0.85 * syllable * syllable;
        const double v = 0.16 * envelope * voiced + breath;
        out[n] = static_cast<int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
    return out;
}

} // namespace voice_test

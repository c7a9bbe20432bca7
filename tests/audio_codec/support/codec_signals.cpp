/*
 * Generates deterministic encoder input and fingerprints encoder output. It provides a
 * single-precision speech-like waveform, fixed hard signals looked up by kind and sample index,
 * and a running byte digest. Each sample depends only on its index, so a signal built in chunks of
 * any size matches one built in a single pass.
 */
#include "codec_signals.hpp"

#include <cmath>

namespace voice_test
{

void speechLikeFloat(short *out, int count, int start)
{
    constexpr float kPi = 3.14159265f;
    constexpr int kRate = 16000;
    for (int n = 0; n < count; n++)
    {
        // Time comes from the absolute index start + n, so consecutive chunks join without a seam;
        // for example, start 16000 and n 0 give t = 1 s.
        const float t = static_cast<float>(start + n) / kRate;
        const float f0 = 150.0f + 40.0f * sinf(2.0f * kPi * 0.7f * t);
        float v = 0.0f;
        for (int k = 1; k <= 20; k++)
        {
            const float f = f0 * static_cast<float>(k);
            const float d1 = (f - 600.0f) / 150.0f;
            const float d2 = (f - 1700.0f) / 250.0f;
            const float gain = 1.0f / (1.0f + d1 * d1) + 0.5f / (1.0f + d2 * d2);
            v += gain * sinf(2.0f * kPi * f * t) / static_cast<float>(k);
        }
        // The squared sine peaks four times a second, which moves the gain between 0.2 and 1.0 of
        // full level.
        const float s = sinf(kPi * 4.0f * t);
        out[n] = static_cast<short>(6000.0f * (0.2f + 0.8f * s * s) * v);
    }
}

const char *hardSignalName(HardSignal signal)
{
    switch (signal)
    {
        case HardSignal::silence:
            return "silence";
        case HardSignal::fullScaleSquare:
            return "full-scale square";
        case HardSignal::clicks:
            return "clicks";
        case HardSignal::noise:
            return "noise";
    }
    return "?";
}

int16_t hardSignalSample(HardSignal signal, int n)
{
    switch (signal)
    {
        case HardSignal::silence:
            return 0;
        case HardSignal::fullScaleSquare:
            // (n / 20) % 2 flips every 20 samples, so the square has a 40-sample period and swings
            // between the two int16 extremes.
            return (n / 20) % 2 ? 32767 : -32768;
        case HardSignal::clicks:
            return n % 997 == 0 ? 30000 : 0;
        case HardSignal::noise:
        {
            uint32_t x = static_cast<uint32_t>(n) * 2654435761u;
            x ^= x >> 15;
            x *= 0x2C1B3C6Du;
            x ^= x >> 12;
            // Only the low 16 bits of the hash are kept, reinterpreted as a signed sample, so the
            // same n always gives the same value.
            return static_cast<int16_t>(x & 0xFFFFu);
        }
    }
    return 0;
}

uint32_t digestBytes(uint32_t digest, const unsigned char *data, int size)
{
    for (int i = 0; i < size; i++)
    {
        digest = (digest ^ data[i]) * 16777619u;
    }
    return digest;
}

} // namespace voice_test

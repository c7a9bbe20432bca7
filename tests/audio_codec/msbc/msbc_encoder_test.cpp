// The SDK's mSBC encoder judged by Debian's libsbc: every frame is one that
// libsbc's decoder accepts (sync word, header, CRC), the audio comes back
// as well as from libsbc's own encoder, and the CRC covers what the
// decoder checks.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "codec_signals.hpp"
#include "msbc_encoder.h"
#include "msbc_reference.hpp"
#include "test_bytes.hpp"
#include "voice_data.h"
#include "voice_signal.hpp"
#include "voice_snr.hpp"

namespace
{

constexpr std::size_t kSamples = MSBC_PCM_SAMPLES;
constexpr std::size_t kFrameBytes = MSBC_FRAME_BYTES;
using Frame = std::array<uint8_t, kFrameBytes>;

// Frames of the SDK's encoder, from a fresh start; or, with `reinitAfter`
// frames, from an init in the middle of the input.
std::vector<Frame> encodeOurs(const std::vector<int16_t> &pcm, std::size_t reinitAfter = 0)
{
    msbc_encoder_t encoder;
    msbc_encoder_init(&encoder);
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + kSamples <= pcm.size(); at += kSamples)
    {
        uint8_t bytes[MSBC_PCM_BYTES];
        for (std::size_t i = 0; i < kSamples; i++)
        {
            const auto v = static_cast<uint16_t>(pcm[at + i]);
            bytes[2 * i] = static_cast<uint8_t>(v);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        if (reinitAfter != 0 && frames.size() == reinitAfter)
        {
            msbc_encoder_init(&encoder);
            frames.clear();
        }
        Frame frame;
        frame.fill(0xEE);
        msbc_encoder_encode(&encoder, bytes, frame.data());
        frames.push_back(frame);
    }
    return frames;
}

std::vector<Frame> encodeLibsbc(const std::vector<int16_t> &pcm)
{
    voice_ref::MsbcEncoder encoder;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + kSamples <= pcm.size(); at += kSamples)
    {
        Frame frame{};
        EXPECT_TRUE(encoder.encode(&pcm[at], frame.data()));
        frames.push_back(frame);
    }
    return frames;
}

// libsbc's decoding of the frames; every frame must be accepted whole.
std::vector<int16_t> decodeLibsbc(const std::vector<Frame> &frames, const std::string &what)
{
    voice_ref::MsbcDecoder decoder;
    std::vector<int16_t> pcm;
    for (std::size_t i = 0; i < frames.size(); i++)
    {
        int16_t out[kSamples];
        EXPECT_EQ(decoder.decode(frames[i].data(), kFrameBytes, out),
                  static_cast<long>(kFrameBytes))
            << what << " frame " << i;
        pcm.insert(pcm.end(), out, out + kSamples);
    }
    return pcm;
}

std::vector<int16_t> hardSignal(voice_test::HardSignal signal, std::size_t samples)
{
    std::vector<int16_t> pcm(samples);
    for (std::size_t n = 0; n < samples; n++)
    {
        pcm[n] = voice_test::hardSignalSample(signal, static_cast<int>(n));
    }
    return pcm;
}

std::vector<int16_t> benchmarkInput(std::size_t samples)
{
    std::vector<int16_t> pcm(samples);
    voice_test::speechLikeFloat(pcm.data(), static_cast<int>(samples), 0);
    return pcm;
}

std::vector<int16_t> clip()
{
    std::vector<int16_t> pcm;
    for (std::size_t at = AUD_HEADER_LEN; at + 1 < VOICE_DATA_BYTES; at += 2)
    {
        pcm.push_back(static_cast<int16_t>(testsupport::get16(voice_data + at)));
    }
    return pcm;
}

struct Input
{
    std::string name;
    std::vector<int16_t> pcm;
    double minSnrDb; // the codec tests' floor for speech; none for the hard signals
};

std::vector<Input> inputs()
{
    constexpr std::size_t kTwoSeconds = 2 * voice_test::kSampleRate;
    std::vector<Input> list = {
        {"speech-like", voice_test::speechLike(kTwoSeconds), 15.0},
        {"Opus benchmark speech", benchmarkInput(kTwoSeconds), 15.0},
        {"the voice remote's clip", clip(), 15.0},
    };
    for (const auto signal : {voice_test::HardSignal::fullScaleSquare,
                              voice_test::HardSignal::clicks, voice_test::HardSignal::noise})
    {
        list.push_back(
            {voice_test::hardSignalName(signal), hardSignal(signal, kTwoSeconds), -99.0});
    }
    list.push_back({"full-scale negative", std::vector<int16_t>(kTwoSeconds, -32768), -99.0});
    return list;
}

TEST(MsbcEncoder, LibsbcDecodesEveryInputAsWellAsFromItsOwnEncoder)
{
    for (const Input &input : inputs())
    {
        const auto ours = decodeLibsbc(encodeOurs(input.pcm), input.name);
        const auto theirs = decodeLibsbc(encodeLibsbc(input.pcm), input.name + " (libsbc)");
        // Start-up (0.1 s) left out; the filter bank delays by 73 samples.
        const auto a = voice_ref::snr(input.pcm, ours, voice_test::kSampleRate / 10, 200);
        const auto b = voice_ref::snr(input.pcm, theirs, voice_test::kSampleRate / 10, 200);
        RecordProperty(input.name + " snr_db_x10", static_cast<int>(a.snrDb * 10));
        EXPECT_GE(a.snrDb, input.minSnrDb) << input.name;
        EXPECT_GE(a.snrDb, b.snrDb - 1.0) << input.name << ": libsbc's own " << b.snrDb;
        EXPECT_EQ(a.lag, b.lag) << input.name;
    }
}

TEST(MsbcEncoder, SpeechFramesMostlyEqualLibsbcs)
{
    // Both follow the same filter bank, scale factors, allocation and
    // quantiser; they differ only where libsbc's 16-bit filter arithmetic
    // rounds a subband sample across a quantisation step.
    const auto pcm = voice_test::speechLike(2 * voice_test::kSampleRate);
    const auto ours = encodeOurs(pcm);
    const auto theirs = encodeLibsbc(pcm);
    ASSERT_EQ(ours.size(), theirs.size());
    std::size_t sameFrames = 0;
    std::size_t sameScaleFactors = 0;
    for (std::size_t i = 0; i < ours.size(); i++)
    {
        sameFrames += ours[i] == theirs[i];
        sameScaleFactors += std::equal(ours[i].begin(), ours[i].begin() + 8, theirs[i].begin());
    }
    EXPECT_GE(sameFrames * 10, ours.size() * 7) << sameFrames << " of " << ours.size();
    EXPECT_GE(sameScaleFactors * 100, ours.size() * 97)
        << sameScaleFactors << " of " << ours.size();
}

TEST(MsbcEncoder, SilenceIsFramesOfZeroScaleFactorsThatDecodeToSilence)
{
    const auto frames = encodeOurs(std::vector<int16_t>(10 * kSamples, 0));
    for (const Frame &frame : frames)
    {
        EXPECT_EQ(frame[0], 0xAD);
        EXPECT_EQ(frame[1], 0x00);
        EXPECT_EQ(frame[2], 0x00);
        for (std::size_t i = 4; i < 8; i++)
        {
            EXPECT_EQ(frame[i], 0x00) << i;
        }
    }
    for (int16_t s : decodeLibsbc(frames, "silence"))
    {
        ASSERT_EQ(s, 0);
    }
}

TEST(MsbcEncoder, CrcCoversTheHeaderAndTheScaleFactorsAsTheDecoderChecks)
{
    const auto frames = encodeOurs(voice_test::speechLike(20 * kSamples));
    const Frame &good = frames.back();
    voice_ref::MsbcDecoder decoder;
    int16_t out[kSamples];
    ASSERT_EQ(decoder.decode(good.data(), kFrameBytes, out), static_cast<long>(kFrameBytes));
    // Any bit of the CRC byte or of the scale factors changed: refused.
    for (std::size_t byte = 3; byte < 8; byte++)
    {
        for (int bit = 0; bit < 8; bit++)
        {
            Frame bad = good;
            bad[byte] ^= static_cast<uint8_t>(1u << bit);
            EXPECT_LT(decoder.decode(bad.data(), kFrameBytes, out), 0)
                << "byte " << byte << " bit " << bit;
        }
    }
    // The audio samples are outside the CRC: a changed sample still decodes.
    Frame sample = good;
    sample[30] ^= 0x10;
    EXPECT_EQ(decoder.decode(sample.data(), kFrameBytes, out), static_cast<long>(kFrameBytes));
}

TEST(MsbcEncoder, InitRestartsFromSilentHistory)
{
    const auto a = voice_test::speechLike(5 * kSamples);
    const auto b = benchmarkInput(5 * kSamples);
    auto joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    const auto fresh = encodeOurs(b);
    // Running on, b's frames carry a's end in the filter history...
    const auto running = encodeOurs(joined);
    EXPECT_NE(std::vector<Frame>(running.begin() + 5, running.end()), fresh);
    // ...which a new init forgets.
    EXPECT_EQ(encodeOurs(joined, 5), fresh);
}

} // namespace

// mSBC wrappers: frame sizes, what libsbc's decoder gets back, and that a
// new speech request (a new init of the same codec) takes no more memory.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "vole_sbc.h"
#include "voice_signal.hpp"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface (its header is not always
// installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace
{

constexpr std::size_t kPcmBytes = VOLE_MSBC_PCM_BYTES;
constexpr std::size_t kFrameBytes = VOLE_MSBC_FRAME_BYTES;
constexpr std::size_t kSamples = kPcmBytes / 2;
constexpr uint8_t kGuard = 0x5A;

// Bytes the process has allocated on the heap right now.
std::size_t heapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// 16-bit little-endian PCM bytes of samples [first, first + count).
std::vector<uint8_t> pcmBytes(const std::vector<int16_t> &pcm, std::size_t first, std::size_t count)
{
    std::vector<uint8_t> out;
    for (std::size_t i = first; i < first + count; i++)
    {
        const auto v = static_cast<uint16_t>(pcm[i]);
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    }
    return out;
}

// An encoder that is given back when the test ends.
struct Codec
{
    Codec() = default;
    ~Codec() { sbc_finish(&sbc); }
    Codec(const Codec &) = delete;
    Codec &operator=(const Codec &) = delete;
    sbc_t sbc{};
};

std::vector<std::vector<uint8_t>> encodeFrames(sbc_t *sbc, const std::vector<int16_t> &pcm)
{
    std::vector<std::vector<uint8_t>> frames;
    for (std::size_t at = 0; at + kSamples <= pcm.size(); at += kSamples)
    {
        const auto in = pcmBytes(pcm, at, kSamples);
        std::vector<uint8_t> out(kFrameBytes);
        ssize_t written = -1;
        const ssize_t used =
            sbc_encoder_encode(sbc, in.data(), in.size(), out.data(), out.size(), &written);
        EXPECT_EQ(used, static_cast<ssize_t>(kPcmBytes));
        EXPECT_EQ(written, static_cast<ssize_t>(kFrameBytes));
        frames.push_back(out);
    }
    return frames;
}

TEST(VoleSbc, OneFrameOf57BytesFrom240Bytes)
{
    Codec codec;
    ASSERT_EQ(sbc_encode_init(&codec.sbc, 1), 0);
    const auto pcm = voice_test::speechLike(kSamples);
    const auto in = pcmBytes(pcm, 0, kSamples);
    std::array<uint8_t, 100> out;
    out.fill(kGuard);
    ssize_t written = -1;
    EXPECT_EQ(
        sbc_encoder_encode(&codec.sbc, in.data(), in.size(), out.data(), out.size(), &written),
        240);
    EXPECT_EQ(written, 57);
    EXPECT_EQ(out[0], 0xAD); // mSBC sync word
    EXPECT_TRUE(std::all_of(out.begin() + 57, out.end(), [](uint8_t b) { return b == kGuard; }));
}

TEST(VoleSbc, FewerThan240BytesGiveNothing)
{
    Codec codec;
    ASSERT_EQ(sbc_encode_init(&codec.sbc, 1), 0);
    const auto in = pcmBytes(voice_test::speechLike(kSamples), 0, kSamples);
    for (std::size_t len : {0u, 1u, 2u, 120u, 238u, 239u})
    {
        std::array<uint8_t, 57> out;
        out.fill(kGuard);
        ssize_t written = -1;
        EXPECT_EQ(sbc_encoder_encode(&codec.sbc, in.data(), len, out.data(), out.size(), &written),
                  0)
            << len;
        EXPECT_EQ(written, 0) << len;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; }))
            << len;
    }
    // More than one frame's worth still makes one frame per call.
    std::vector<uint8_t> twice(in);
    twice.insert(twice.end(), in.begin(), in.end());
    std::array<uint8_t, 57> out{};
    ssize_t written = -1;
    EXPECT_EQ(sbc_encoder_encode(&codec.sbc, twice.data(), twice.size(), out.data(), out.size(),
                                 &written),
              240);
    EXPECT_EQ(written, 57);
}

TEST(VoleSbc, DecoderGetsTheSpeechBack)
{
    Codec encoder;
    Codec decoder;
    ASSERT_EQ(sbc_encode_init(&encoder.sbc, 1), 0);
    ASSERT_EQ(sbc_init_msbc(&decoder.sbc, 0), 0);

    const auto pcm = voice_test::speechLike(2 * voice_test::kSampleRate);
    const auto frames = encodeFrames(&encoder.sbc, pcm);
    ASSERT_EQ(frames.size(), pcm.size() / kSamples);

    std::vector<int16_t> decoded;
    for (const auto &frame : frames)
    {
        std::array<uint8_t, kPcmBytes> out{};
        std::size_t produced = 0;
        ASSERT_EQ(
            sbc_decode(&decoder.sbc, frame.data(), frame.size(), out.data(), out.size(), &produced),
            static_cast<ssize_t>(kFrameBytes));
        ASSERT_EQ(produced, kPcmBytes);
        for (std::size_t i = 0; i < kPcmBytes; i += 2)
        {
            decoded.push_back(static_cast<int16_t>(out[i] | (out[i + 1] << 8)));
        }
    }
    // mSBC at bitpool 26 on a speech-like signal; start-up (0.1 s) left out.
    const auto result = voice_test::snr(pcm, decoded, voice_test::kSampleRate / 10, 400);
    RecordProperty("snr_db_x10", static_cast<int>(result.snrDb * 10));
    EXPECT_GE(result.snrDb, 15.0) << "lag " << result.lag;
    EXPECT_LT(result.lag, 200);
}

TEST(VoleSbc, ReinitialisingTheCodecTakesNoMoreMemory)
{
    Codec codec;
    ASSERT_EQ(sbc_encode_init(&codec.sbc, 1), 0);
    const auto pcm = voice_test::speechLike(4 * kSamples);
    encodeFrames(&codec.sbc, pcm);
    const std::size_t before = heapInUse();

    for (int request = 0; request < 100; request++)
    {
        ASSERT_EQ(sbc_encode_init(&codec.sbc, 1), 0);
        encodeFrames(&codec.sbc, pcm);
    }
    EXPECT_EQ(heapInUse(), before);
    EXPECT_NE(codec.sbc.priv, nullptr);
}

TEST(VoleSbc, AReinitialisedCodecEncodesLikeANewOne)
{
    const auto pcm = voice_test::speechLike(10 * kSamples);
    Codec fresh;
    ASSERT_EQ(sbc_encode_init(&fresh.sbc, 1), 0);
    const auto expected = encodeFrames(&fresh.sbc, pcm);

    Codec reused;
    ASSERT_EQ(sbc_encode_init(&reused.sbc, 1), 0);
    encodeFrames(&reused.sbc, voice_test::speechLike(7 * kSamples)); // leaves filter history behind
    ASSERT_EQ(sbc_encode_init(&reused.sbc, 1), 0);
    EXPECT_EQ(encodeFrames(&reused.sbc, pcm), expected);
}

TEST(VoleSbc, SwitchingModesTakesNoMoreMemory)
{
    Codec codec;
    ASSERT_EQ(sbc_encode_init(&codec.sbc, 1), 0);
    const std::size_t before = heapInUse();
    for (int i = 0; i < 20; i++)
    {
        ASSERT_EQ(sbc_encode_init(&codec.sbc, i % 2), 0);
        EXPECT_EQ(codec.sbc.frequency, i % 2 ? SBC_FREQ_16000 : SBC_FREQ_44100) << i;
    }
    EXPECT_EQ(heapInUse(), before);
    // Back in mSBC mode it makes mSBC frames.
    const auto frames = encodeFrames(&codec.sbc, voice_test::speechLike(kSamples));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][0], 0xAD);
}

TEST(VoleSbc, NoCodecIsRejected)
{
    EXPECT_LT(sbc_encode_init(nullptr, 1), 0);
}

} // namespace

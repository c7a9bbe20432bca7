// The voice remote's clip: a 16 kHz mono 16-bit WAV image of exactly the
// speech-like test signal the encoder tests use.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "test_bytes.hpp"
#include "voice_data.h"
#include "voice_signal.hpp"

namespace
{

uint32_t le32(std::size_t at)
{
    return testsupport::get32(voice_data + at);
}
uint16_t le16(std::size_t at)
{
    return testsupport::get16(voice_data + at);
}
std::string tag(std::size_t at)
{
    return std::string(reinterpret_cast<const char *>(voice_data) + at, 4);
}

TEST(VoiceData, IsA16kHzMono16BitWavImageOf85804Bytes)
{
    EXPECT_EQ(sizeof voice_data, 85804u);
    EXPECT_EQ(tag(0), "RIFF");
    EXPECT_EQ(le32(4), 85804u - 8u);
    EXPECT_EQ(tag(8), "WAVE");
    EXPECT_EQ(tag(12), "fmt ");
    EXPECT_EQ(le32(16), 16u);    // fmt chunk length
    EXPECT_EQ(le16(20), 1u);     // PCM
    EXPECT_EQ(le16(22), 1u);     // channels
    EXPECT_EQ(le32(24), 16000u); // sample rate
    EXPECT_EQ(le32(28), 32000u); // bytes per second
    EXPECT_EQ(le16(32), 2u);     // block align
    EXPECT_EQ(le16(34), 16u);    // bits per sample
    EXPECT_EQ(tag(36), "data");
    EXPECT_EQ(le32(40), 85760u);
    EXPECT_EQ(AUD_HEADER_LEN + le32(40), VOICE_DATA_BYTES);
}

TEST(VoiceData, PcmIsTheSpeechLikeTestSignal)
{
    const auto expected = voice_test::speechLike(VOICE_DATA_PCM_BYTES / 2);
    int differing = 0;
    for (std::size_t n = 0; n < expected.size(); n++)
    {
        const int got = static_cast<int16_t>(le16(AUD_HEADER_LEN + 2 * n));
        // The generator computes in Python with the same libm: equal, or at
        // most one step apart where the two roundings meet.
        ASSERT_LE(std::abs(got - expected[n]), 1) << "sample " << n;
        differing += got != expected[n];
    }
    EXPECT_LE(differing, 10);
}

} // namespace

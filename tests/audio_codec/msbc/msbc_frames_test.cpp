// The mSBC encoder's frames, byte for byte, against digests recorded from
// the host build. The same source runs on the host (msbc_frames_test) and on
// the emulated Cortex-M4F (qemu_msbc_frames): the encoder computes in
// integers only, so the board must write exactly the frames the host tests
// judge with Debian's decoder (msbc_encoder_test).
//
// The input is the instruction-count benchmark's: the voice remote's clip
// (voice_data, the same bytes in every build), and the encoder tests' hard
// signals.
//
// To record new digests after a deliberate change of the encoder's output,
// run the host test: every mismatch prints the frame and the digest found.
#include <gtest/gtest.h>

#include <cstdint>

#include "codec_signals.hpp"
#include "msbc_encoder.h"
#include "voice_data.h"

namespace
{

constexpr int kSamples = MSBC_PCM_SAMPLES;

// The whole clip: 357 frames of 7.5 ms (its last 40 samples make no frame).
constexpr int kClipFrames = VOICE_DATA_PCM_BYTES / MSBC_PCM_BYTES;
static_assert(kClipFrames == 357, "frames the voice remote streams");
constexpr uint32_t kClipDigests[kClipFrames] = {
#include "msbc_frames_clip.inc"
};

constexpr int kHardFrames = 40;
constexpr uint32_t kHardDigests[4][kHardFrames] = {
#include "msbc_frames_hard.inc"
};

msbc_encoder_t g_encoder;
short g_pcm[kSamples];
uint8_t g_bytes[MSBC_PCM_BYTES];
uint8_t g_frame[MSBC_FRAME_BYTES];

uint32_t encodeFrame()
{
    for (int i = 0; i < kSamples; i++)
    {
        g_bytes[2 * i] = static_cast<uint8_t>(g_pcm[i]);
        g_bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<unsigned short>(g_pcm[i]) >> 8);
    }
    msbc_encoder_encode(&g_encoder, g_bytes, g_frame);
    return voice_test::digestBytes(voice_test::kDigestStart, g_frame, MSBC_FRAME_BYTES);
}

TEST(MsbcFrames, TheClipEncodesAsRecorded)
{
    msbc_encoder_init(&g_encoder);
    for (int f = 0; f < kClipFrames; f++)
    {
        msbc_encoder_encode(&g_encoder, voice_data + AUD_HEADER_LEN + f * MSBC_PCM_BYTES, g_frame);
        EXPECT_EQ(voice_test::digestBytes(voice_test::kDigestStart, g_frame, MSBC_FRAME_BYTES),
                  kClipDigests[f])
            << "clip frame " << f;
    }
}

TEST(MsbcFrames, HardSignalsEncodeAsRecorded)
{
    int s = 0;
    for (const voice_test::HardSignal signal : voice_test::kHardSignals)
    {
        msbc_encoder_init(&g_encoder);
        for (int f = 0; f < kHardFrames; f++)
        {
            for (int i = 0; i < kSamples; i++)
            {
                g_pcm[i] = voice_test::hardSignalSample(signal, f * kSamples + i);
            }
            EXPECT_EQ(encodeFrame(), kHardDigests[s][f])
                << voice_test::hardSignalName(signal) << " frame " << f;
        }
        s++;
    }
}

} // namespace

// The Opus encoder's packets on the core, frame by frame, against digests
// recorded from the reference build of the codec (libopus built -Os with its
// double-precision libm calls, before any speed work).
//
// Speed work on the codec (build flags, float math, replacement routines)
// must leave what it encodes unchanged. The check runs on the target only:
// the emulated FPU computes exactly as the core does and the math library is
// the toolchain's, so the packets are a fixed function of the input. The host
// build links the host's libm, whose last bits may differ from the
// toolchain's; host tests judge the packets by the decoded audio instead.
//
// To record new digests after a deliberate change of the codec's output, run
// the image: every mismatch prints the frame and the digest found.
#include <gtest/gtest.h>

#include <cstdint>

#include "codec_signals.hpp"
#include "oct_opus_encoder.h"
#include "voice_enc_api.h"

namespace
{

constexpr int kFrame = 320;
constexpr int kPacket = 80;

// The benchmark's input: one second of the speech stand-in.
constexpr int kSpeechFrames = 50;
constexpr uint32_t kSpeechDigests[kSpeechFrames] = {
#include "opus_packets_speech.inc"
};

constexpr int kHardFrames = 25;
constexpr uint32_t kHardDigests[4][kHardFrames] = {
#include "opus_packets_hard.inc"
};

short g_pcm[kFrame];
unsigned char g_packet[VOICE_ENC_MAX_PACKET_BYTES];

class OpusPackets : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_EQ(audio_enc_init(0), 0);
        o_spl_opus_encoder.hp_mem[0] = 0.0f;
    }

    // Encodes g_pcm as one frame and returns its digest (0 on a wrong length).
    static uint32_t encodeFrame(int frame)
    {
        const int n = audio_enc_encode_frame(g_pcm, kFrame, g_packet);
        EXPECT_EQ(n, kPacket) << "frame " << frame;
        EXPECT_LE(opus_ram_peak, VOICE_ENC_SCRATCH_BYTES) << "frame " << frame;
        if (n != kPacket)
        {
            return 0;
        }
        return voice_test::digestBytes(voice_test::kDigestStart, g_packet, n);
    }
};

TEST_F(OpusPackets, SpeechOfTheBenchmarkEncodesAsRecorded)
{
    for (int f = 0; f < kSpeechFrames; f++)
    {
        voice_test::speechLikeFloat(g_pcm, kFrame, f * kFrame);
        EXPECT_EQ(encodeFrame(f), kSpeechDigests[f]) << "speech frame " << f;
    }
}

TEST_F(OpusPackets, HardSignalsEncodeAsRecorded)
{
    int s = 0;
    for (const voice_test::HardSignal signal : voice_test::kHardSignals)
    {
        ASSERT_EQ(audio_enc_init(0), 0);
        o_spl_opus_encoder.hp_mem[0] = 0.0f;
        for (int f = 0; f < kHardFrames; f++)
        {
            for (int i = 0; i < kFrame; i++)
            {
                g_pcm[i] = voice_test::hardSignalSample(signal, f * kFrame + i);
            }
            EXPECT_EQ(encodeFrame(f), kHardDigests[s][f])
                << voice_test::hardSignalName(signal) << " frame " << f;
        }
        s++;
    }
}

} // namespace

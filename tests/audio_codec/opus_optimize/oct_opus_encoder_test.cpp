// Opus front end: argument errors, packet format, the scratch area it runs
// in, and the audio that Debian's libopus decoder gets back from its packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "codec_signals.hpp"
#include "oct_opus_encoder.h"
#include "opus_reference_decoder.hpp"
#include "sim/board.hpp"
#include "test_bytes.hpp"
#include "voice_enc_api.h"
#include "voice_signal.hpp"
#include "voice_snr.hpp"

namespace
{

// One 20 ms frame at the 16 kHz rate the encoder is created with: 16000 / 50 = 320 samples.
constexpr int kFrame = 320;
// Fill byte placed in output buffers before encoding; any byte past the returned length that no
// longer holds it was written by the encoder.
constexpr unsigned char kGuard = 0x5A;

using Packet = std::vector<unsigned char>;

// octopus_encode runs in the scratch area that audio_enc_encode_frame resets
// for every frame; tests that call it directly reset it the same way.
int encodeDirect(spl_opus_encoder_t *st, const short *pcm, int frameSize, unsigned char *out,
                 int outBytes)
{
    // Resets the scratch area first, so each call starts from an empty window and spl_stack_check
    // can later confirm it was handed back.
    spl_stack_init(0);
    return octopus_encode(st, pcm, frameSize, out, outBytes);
}

// Each test starts from a fresh audio_enc_init on the one static encoder instance; the fixture's
// vectors gather per-frame scratch peaks and range-coder end states, in packet order, for
// comparison against the reference decoder.
class OpusFrontEnd : public ::testing::Test
{
  protected:
    // Audio_enc_init(0) selects no length/range header, so packets are the bare 80-byte Opus
    // packet.
    void SetUp() override
    {
        ASSERT_EQ(audio_enc_init(0), 0);
        // The API hands out the single global encoder, which the tests then read and change
        // directly.
        ASSERT_EQ(p_spl_opus_encoder, &o_spl_opus_encoder);
        // Creating the encoder keeps the DC filter memory (see
        // CreateSetsTheStateAndKeepsTheDcFilterMemory), so it is zeroed here; otherwise a value
        // left by an earlier test would change this test's packets.
        o_spl_opus_encoder.hp_mem[0] = 0.0f;
    }

    // Encodes `pcm` frame by frame through the encoder API; every packet is
    // checked to be the whole result and nothing is written past it.
    std::vector<Packet> encodeAll(const std::vector<int16_t> &pcm, int expectedLength)
    {
        std::vector<Packet> packets;
        for (std::size_t at = 0; at + kFrame <= pcm.size(); at += kFrame)
        {
            std::array<unsigned char, VOICE_ENC_MAX_PACKET_BYTES> out;
            out.fill(kGuard);
            std::vector<short> frame(pcm.begin() + static_cast<std::ptrdiff_t>(at),
                                     pcm.begin() + static_cast<std::ptrdiff_t>(at + kFrame));
            const int n = audio_enc_encode_frame(frame.data(), kFrame, out.data());
            EXPECT_EQ(n, expectedLength) << "frame " << packets.size();
            // Stops at the first wrong length so a bad n is never used to slice the buffer or
            // check the guard bytes.
            if (n != expectedLength)
            {
                break;
            }
            EXPECT_TRUE(std::all_of(out.begin() + n, out.end(),
                                    [](unsigned char b) { return b == kGuard; }))
                << "bytes written past the packet in frame " << packets.size();
            // Pushed only for accepted packets, so scratchPeaks_[i] and ranges_[i] belong to
            // packets[i]; the vectors are not cleared between calls, so a second encodeAll in one
            // test appends to them.
            scratchPeaks_.push_back(opus_ram_peak);
            // Kept as 32 bits to compare with the reference decoder's final range, or with the
            // big-endian value in the optional header.
            ranges_.push_back(static_cast<uint32_t>(o_spl_opus_encoder.rangeFinal));
            packets.emplace_back(out.begin(), out.begin() + n);
        }
        return packets;
    }

    sim::Board board_;
    std::vector<int> scratchPeaks_;
    std::vector<uint32_t> ranges_;
};

TEST_F(OpusFrontEnd, ArgumentErrors)
{
    std::vector<short> pcm(1600, 100);
    std::array<unsigned char, VOICE_ENC_MAX_PACKET_BYTES> out{};
    struct Case
    {
        int frameSize;
        int outBytes;
        int expected;
    };
    // Each case pairs frame_size and out_data_bytes with the error the front end must return; the
    // last three pass the argument checks and fail inside encoding.
    const Case cases[] = {
        {0, 320, OCT_OPUS_ERR_BAD_ARG},           {-320, 320, OCT_OPUS_ERR_BAD_ARG},
        {320, 0, OCT_OPUS_ERR_BAD_ARG},           {320, -1, OCT_OPUS_ERR_BAD_ARG},
        {1600, 1, OCT_OPUS_ERR_BUFFER_TOO_SMALL}, // one byte for a 100 ms frame
        {320, 1, OCT_OPUS_ERR_INTERNAL},          // no room for CELT data after the TOC
        {1600, 320, OCT_OPUS_ERR_INTERNAL},       // not a 20 ms frame
        {160, 320, OCT_OPUS_ERR_INTERNAL},        // would be mislabelled by the 20 ms TOC
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(
            encodeDirect(&o_spl_opus_encoder, pcm.data(), c.frameSize, out.data(), c.outBytes),
            c.expected)
            << "frame_size " << c.frameSize << ", out_data_bytes " << c.outBytes;
    }
    // Null state, input or output each give the bad-argument error before anything is encoded.
    EXPECT_EQ(encodeDirect(nullptr, pcm.data(), kFrame, out.data(), 320), OCT_OPUS_ERR_BAD_ARG);
    EXPECT_EQ(encodeDirect(&o_spl_opus_encoder, nullptr, kFrame, out.data(), 320),
              OCT_OPUS_ERR_BAD_ARG);
    EXPECT_EQ(encodeDirect(&o_spl_opus_encoder, pcm.data(), kFrame, nullptr, 320),
              OCT_OPUS_ERR_BAD_ARG);
    // The scratch area is handed back whatever the outcome.
    EXPECT_EQ(spl_stack_check(), 0);
    // And the encoder still works afterwards.
    EXPECT_EQ(encodeDirect(&o_spl_opus_encoder, pcm.data(), kFrame, out.data(), 320), 80);
}

TEST_F(OpusFrontEnd, CreateSetsTheStateAndKeepsTheDcFilterMemory)
{
    // Non-default values are planted first so that create's overwrites can be seen; hp_mem[0]
    // alone must survive.
    o_spl_opus_encoder.hp_mem[0] = 0.25f;
    o_spl_opus_encoder.header = 7;
    o_spl_opus_encoder.prev_HB_gain = 0.0f;
    spl_opus_encoder_t *st = octopus_encoder_create(0);
    ASSERT_EQ(st, &o_spl_opus_encoder);
    EXPECT_EQ(st->Fs, 16000);
    EXPECT_EQ(st->encoder_buffer, 160);
    EXPECT_EQ(st->arch, 0);
    EXPECT_EQ(st->header, 0);
    EXPECT_EQ(st->prev_HB_gain, 1.0f);
    EXPECT_EQ(static_cast<void *>(st->p_celt_enc), get_celt_handle());
    EXPECT_EQ(st->hp_mem[0], 0.25f);
}

// 80 bytes every 20 ms is 80 × 8 × 50 = 32 kbit/s, a constant rate for speech.
TEST_F(OpusFrontEnd, EveryPacketIs80BytesWithTheCeltOnlyWidebandToc)
{
    const auto pcm = voice_test::speechLike(3 * voice_test::kSampleRate);
    const auto packets = encodeAll(pcm, 80);
    ASSERT_EQ(packets.size(), 150u);
    for (std::size_t i = 0; i < packets.size(); i++)
    {
        ASSERT_EQ(packets[i][0], OCT_OPUS_TOC) << "frame " << i;
    }
}

TEST_F(OpusFrontEnd, HardSignalsStillFillTheBudget)
{
    for (const voice_test::HardSignal signal : voice_test::kHardSignals)
    {
        // 25 frames of 320 samples, half a second per signal, through the same API path as speech.
        std::vector<int16_t> pcm(25 * kFrame);
        for (std::size_t n = 0; n < pcm.size(); n++)
        {
            pcm[n] = voice_test::hardSignalSample(signal, static_cast<int>(n));
        }
        const auto packets = encodeAll(pcm, 80);
        const char *name = voice_test::hardSignalName(signal);
        ASSERT_EQ(packets.size(), 25u) << name;
        for (const Packet &p : packets)
        {
            ASSERT_EQ(p[0], OCT_OPUS_TOC) << name;
        }
    }
    // Every frame of every signal ran in the scratch area.
    ASSERT_FALSE(scratchPeaks_.empty());
    // The peak covers every frame of all hard signals, since scratchPeaks_ is never cleared inside
    // this test.
    EXPECT_LE(*std::max_element(scratchPeaks_.begin(), scratchPeaks_.end()),
              VOICE_ENC_SCRATCH_BYTES);
}

TEST_F(OpusFrontEnd, CodecTemporariesComeFromTheScratchAreaAndFitIt)
{
    const auto pcm = voice_test::speechLike(3 * voice_test::kSampleRate);
    const auto packets = encodeAll(pcm, 80);
    ASSERT_EQ(packets.size(), 150u);
    const int peak = *std::max_element(scratchPeaks_.begin(), scratchPeaks_.end());
    const int least = *std::min_element(scratchPeaks_.begin(), scratchPeaks_.end());
    // The front end's own float buffer is 1284 bytes; CELT's arrays are most
    // of the rest.
    EXPECT_GT(least, 10000);
    EXPECT_LE(peak, VOICE_ENC_SCRATCH_BYTES);
    // The cycle meter's record of the window agrees.
    EXPECT_LE(o_mips_info.stackmax, VOICE_ENC_SCRATCH_BYTES);
    EXPECT_GT(o_mips_info.stackmin, 10000);
    RecordProperty("scratch_peak_bytes", peak);
}

TEST_F(OpusFrontEnd, ReferenceDecoderGetsTheSpeechBack)
{
    voice_ref::ReferenceOpusDecoder decoder(voice_test::kSampleRate);
    ASSERT_EQ(decoder.error(), "");
    // Pins the decoder that the SNR floor and the final-range matches were judged against.
    EXPECT_EQ(decoder.version(), "libopus 1.3.1");
    EXPECT_NE(decoder.libraryFile().find("libopus.so"), std::string::npos) << decoder.libraryFile();

    const auto pcm = voice_test::speechLike(3 * voice_test::kSampleRate);
    const auto packets = encodeAll(pcm, 80);
    ASSERT_EQ(packets.size(), 150u);

    std::vector<int16_t> decoded;
    for (std::size_t i = 0; i < packets.size(); i++)
    {
        std::array<int16_t, kFrame> frame{};
        ASSERT_EQ(decoder.decode(packets[i].data(), static_cast<int>(packets[i].size()),
                                 frame.data(), kFrame),
                  kFrame)
            << "frame " << i;
        // Same range-coder end state on both sides: the decoder read exactly
        // the bitstream the encoder wrote.
        ASSERT_EQ(decoder.finalRange(), ranges_[i]) << "frame " << i;
        decoded.insert(decoded.end(), frame.begin(), frame.end());
    }
    // 32 kbit/s CELT on a speech-like signal; start-up (0.1 s) left out.
    const auto result = voice_ref::snr(pcm, decoded, voice_test::kSampleRate / 10, 400);
    RecordProperty("snr_db_x10", static_cast<int>(result.snrDb * 10));
    EXPECT_GE(result.snrDb, 12.0) << "lag " << result.lag;
    EXPECT_LT(result.lag, 100);
}

TEST_F(OpusFrontEnd, DcIsRejected)
{
    // 1 s of constant 8000 gives 50 packets.
    std::vector<int16_t> pcm(voice_test::kSampleRate, 8000); // 1 s of a constant
    const auto packets = encodeAll(pcm, 80);
    voice_ref::ReferenceOpusDecoder decoder(voice_test::kSampleRate);
    ASSERT_EQ(decoder.error(), "");
    double tailEnergy = 0.0;
    int tailSamples = 0;
    for (std::size_t i = 0; i < packets.size(); i++)
    {
        std::array<int16_t, kFrame> frame{};
        ASSERT_EQ(decoder.decode(packets[i].data(), 80, frame.data(), kFrame), kFrame);
        // The last 12 frames: 12 × 320 = 3840 samples, 0.24 s at 16 kHz.
        if (i >= packets.size() - 12) // the last quarter second
        {
            for (int16_t s : frame)
            {
                tailEnergy += static_cast<double>(s) * s;
                tailSamples++;
            }
        }
    }
    const double tailRms = std::sqrt(tailEnergy / tailSamples);
    // 1 % of 8000 is 80, so the tail RMS must fall below it once the DC filter has settled.
    EXPECT_LT(tailRms, 80.0);                      // under 1 % of the constant
    // 8000 / 32768 ≈ 0.244; past 0.2 shows the filter memory tracked the input level in normalised
    // units.
    EXPECT_GT(o_spl_opus_encoder.hp_mem[0], 0.2f); // the filter followed the level (8000/32768)
}

TEST_F(OpusFrontEnd, HeaderOptionPrefixesLengthAndFinalRange)
{
    // Header option on: each packet gains an 8-byte prefix, 8 + 80 = 88 bytes.
    ASSERT_EQ(audio_enc_init(1), 0);
    o_spl_opus_encoder.hp_mem[0] = 0.0f;
    const auto pcm = voice_test::speechLike(10 * kFrame);
    const auto packets = encodeAll(pcm, 88);
    ASSERT_EQ(packets.size(), 10u);
    voice_ref::ReferenceOpusDecoder decoder(voice_test::kSampleRate);
    ASSERT_EQ(decoder.error(), "");
    for (std::size_t i = 0; i < packets.size(); i++)
    {
        const Packet &p = packets[i];
        EXPECT_EQ(p[0], 0x00);
        EXPECT_EQ(p[1], 0x00);
        EXPECT_EQ(p[2], 0x00);
        // Bytes 0 to 3 hold the payload length big-endian: 0x00000050 = 80.
        EXPECT_EQ(p[3], 0x50);
        const uint32_t range =
            testsupport::getBe32(p, 4);
        EXPECT_EQ(range, ranges_[i]);
        EXPECT_EQ(p[8], OCT_OPUS_TOC);
        std::array<int16_t, kFrame> frame{};
        // The decoder is given only the bytes after the 8-byte prefix.
        ASSERT_EQ(decoder.decode(p.data() + 8, 80, frame.data(), kFrame), kFrame);
        EXPECT_EQ(decoder.finalRange(), range);
    }
}

TEST_F(OpusFrontEnd, SmallerBuffersGiveSmallerConstantPackets)
{
    const auto pcm = voice_test::speechLike(kFrame);
    std::vector<short> frame(pcm.begin(), pcm.end());
    voice_ref::ReferenceOpusDecoder decoder(voice_test::kSampleRate);
    ASSERT_EQ(decoder.error(), "");

    std::array<unsigned char, 128> out;
    out.fill(kGuard);
    // With 40 bytes offered the packet fills all 40, and out[40] must still hold the guard byte.
    ASSERT_EQ(encodeDirect(&o_spl_opus_encoder, frame.data(), kFrame, out.data(), 40), 40);
    EXPECT_EQ(out[0], OCT_OPUS_TOC);
    EXPECT_EQ(out[40], kGuard);
    std::array<int16_t, kFrame> decoded{};
    EXPECT_EQ(decoder.decode(out.data(), 40, decoded.data(), kFrame), kFrame);

    // With the header the packet takes what the header leaves of the buffer.
    o_spl_opus_encoder.header = 1;
    out.fill(kGuard);
    // With the header on, 48 bytes leave 48 − 8 = 40 for the Opus packet, so byte 3 of the length
    // reads 40.
    ASSERT_EQ(encodeDirect(&o_spl_opus_encoder, frame.data(), kFrame, out.data(), 48), 48);
    EXPECT_EQ(out[3], 40);
    EXPECT_EQ(out[8], OCT_OPUS_TOC);
    EXPECT_TRUE(
        std::all_of(out.begin() + 48, out.end(), [](unsigned char b) { return b == kGuard; }));
    // Eight bytes leave no room after the header, which counts as a bad argument.
    EXPECT_EQ(encodeDirect(&o_spl_opus_encoder, frame.data(), kFrame, out.data(), 8),
              OCT_OPUS_ERR_BAD_ARG);
    // Puts the shared encoder back to no header before the test ends.
    o_spl_opus_encoder.header = 0;
}

TEST_F(OpusFrontEnd, RecreatingStartsTheCeltStateAfresh)
{
    const auto pcm = voice_test::speechLike(20 * kFrame);
    const auto first = encodeAll(pcm, 80);
    // Re-initialising and zeroing hp_mem must bring back identical packets, so no CELT state may
    // carry over from the first run.
    ASSERT_EQ(audio_enc_init(0), 0);
    o_spl_opus_encoder.hp_mem[0] = 0.0f;
    const auto second = encodeAll(pcm, 80);
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first, second);
}

} // namespace

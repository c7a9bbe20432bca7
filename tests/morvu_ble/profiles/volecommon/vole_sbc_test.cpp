// mSBC wrappers: byte counts, refusals, and that each codec's state is its
// own sbc_t (a new speech request starts afresh, two codecs do not mix).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "vole_sbc.h"
#include "voice_signal.hpp"

namespace
{

// The tests below expect each call to take kPcmBytes (240) of PCM and to give kFrameBytes (57) of
// frame.
constexpr std::size_t kPcmBytes = VOLE_MSBC_PCM_BYTES;
constexpr std::size_t kFrameBytes = VOLE_MSBC_FRAME_BYTES;
// Samples are 16-bit, two bytes each, so 240 PCM bytes are 120 samples. speechBytes takes a sample
// count, not a byte count.
constexpr std::size_t kSamples = kPcmBytes / 2;
// Output buffers are filled with this byte first, so any byte still equal to it afterwards is one
// the encoder did not write.
constexpr uint8_t kGuard = 0x5A;
using Frame = std::array<uint8_t, kFrameBytes>;

// 16-bit little-endian PCM bytes of the speech stand-in's first samples.
std::vector<uint8_t> speechBytes(std::size_t samples)
{
    std::vector<uint8_t> out;
    for (int16_t s : voice_test::speechLike(samples))
    {
        // The low byte goes first. The high byte is shifted from the value cast to uint16_t, so a
        // negative sample such as -2 (0xFFFE) gives 0xFE and then 0xFF, with no sign bits shifted
        // in.
        out.push_back(static_cast<uint8_t>(s));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(s) >> 8));
    }
    return out;
}

// Encodes pcm one 240-byte slice per call and returns one frame per slice. A tail shorter than a
// slice is never passed: 500 bytes give two frames and leave 20 bytes unused. EXPECT rather than
// ASSERT keeps the loop going and still pushes the frame, so a wrong count also shows up in the
// caller's frame comparison.
std::vector<Frame> encodeFrames(sbc_t *sbc, const std::vector<uint8_t> &pcm)
{
    std::vector<Frame> frames;
    for (std::size_t at = 0; at + kPcmBytes <= pcm.size(); at += kPcmBytes)
    {
        // Zeroed so that frames compared later hold defined bytes even if the encoder wrote fewer.
        Frame out{};
        ssize_t written = -1;
        EXPECT_EQ(sbc_encoder_encode(sbc, &pcm[at], kPcmBytes, out.data(), out.size(), &written),
                  static_cast<ssize_t>(kPcmBytes));
        EXPECT_EQ(written, static_cast<ssize_t>(kFrameBytes));
        frames.push_back(out);
    }
    return frames;
}

TEST(VoleSbc, OneFrameOf57BytesFrom240Bytes)
{
    sbc_t codec{};
    ASSERT_EQ(sbc_encode_init(&codec, 1), 0);
    const auto in = speechBytes(2 * kSamples); // more than a frame's worth: still one frame
    std::array<uint8_t, 100> out;
    out.fill(kGuard);
    ssize_t written = -1;
    // Only the first 240 of the 480 bytes are consumed, and that count is returned, so a caller
    // must pass the rest in later calls.
    EXPECT_EQ(sbc_encoder_encode(&codec, in.data(), in.size(), out.data(), out.size(), &written),
              240);
    EXPECT_EQ(written, 57);
    EXPECT_EQ(out[0], 0xAD); // mSBC sync word
    // Bytes 57 to 99 of the 100-byte buffer must still hold kGuard: the encoder writes no more
    // than one frame, even with room to spare.
    EXPECT_TRUE(std::all_of(out.begin() + 57, out.end(), [](uint8_t b) { return b == kGuard; }));

    // The encoder's own frame for the same samples.
    msbc_encoder_t encoder;
    // A freshly initialised msbc_encoder_t given the same input start must give the identical 57
    // bytes. So the wrapper adds nothing to the frame and starts from the same state.
    msbc_encoder_init(&encoder);
    Frame direct{};
    msbc_encoder_encode(&encoder, in.data(), direct.data());
    EXPECT_TRUE(std::equal(direct.begin(), direct.end(), out.begin()));
}

TEST(VoleSbc, FewerThan240BytesGiveNothing)
{
    sbc_t codec{};
    ASSERT_EQ(sbc_encode_init(&codec, 1), 0);
    const auto in = speechBytes(kSamples);
    // These lengths cover empty input and sizes just below one slice. Each must return 0, report 0
    // written and leave the output untouched.
    for (std::size_t len : {0u, 1u, 2u, 120u, 238u, 239u})
    {
        Frame out;
        out.fill(kGuard);
        ssize_t written = -1;
        EXPECT_EQ(sbc_encoder_encode(&codec, in.data(), len, out.data(), out.size(), &written), 0)
            << len;
        EXPECT_EQ(written, 0) << len;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; }))
            << len;
    }
}

TEST(VoleSbc, RefusalsWriteNothing)
{
    const auto in = speechBytes(kSamples);
    sbc_t codec{};
    // A null codec is refused with -EIO, while a non-mSBC request on a real codec gets -EINVAL
    // below.
    EXPECT_EQ(sbc_encode_init(nullptr, 1), -EIO);

    struct Case
    {
        const char *what;
        int msbc;
        bool input;
        bool output;
        std::size_t outputLen;
        ssize_t result;
    };
    const Case cases[] = {
        {"SBC other than mSBC", 0, true, true, kFrameBytes, -EIO},
        {"no input", 1, false, true, kFrameBytes, -EIO},
        {"no output", 1, true, false, kFrameBytes, -EIO},
        {"output of 56 bytes", 1, true, true, kFrameBytes - 1, -ENOSPC},
    };
    for (const Case &c : cases)
    {
        // The codec is re-initialised per case, so each refusal meets a codec in the state its
        // case names. In the first case the init itself fails, and the encode that follows gets
        // -EIO.
        EXPECT_EQ(sbc_encode_init(&codec, c.msbc), c.msbc ? 0 : -EINVAL) << c.what;
        Frame out;
        out.fill(kGuard);
        ssize_t written = -1;
        EXPECT_EQ(sbc_encoder_encode(&codec, c.input ? in.data() : nullptr, in.size(),
                                     c.output ? out.data() : nullptr, c.outputLen, &written),
                  c.result)
            << c.what;
        // written starts at -1, so this proves that each refusal sets it to 0 rather than leaving
        // it alone.
        EXPECT_EQ(written, 0) << c.what;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == kGuard; }))
            << c.what;
    }
    // A codec that never was set up.
    sbc_t never{};
    ssize_t written = -1;
    Frame out{};
    // A zeroed sbc_t that never went through sbc_encode_init is refused with -EIO.
    EXPECT_EQ(sbc_encoder_encode(&never, in.data(), in.size(), out.data(), out.size(), &written),
              -EIO);
}

TEST(VoleSbc, AReinitialisedCodecEncodesLikeANewOne)
{
    // Ten slices give ten reference frames from a codec with no history.
    const auto pcm = speechBytes(10 * kSamples);
    sbc_t fresh{};
    ASSERT_EQ(sbc_encode_init(&fresh, 1), 0);
    const auto expected = encodeFrames(&fresh, pcm);

    sbc_t reused{};
    ASSERT_EQ(sbc_encode_init(&reused, 1), 0);
    encodeFrames(&reused, speechBytes(7 * kSamples)); // leaves filter history behind
    // This second init must clear the history left by the seven earlier frames, or the first
    // frames below would differ from expected.
    ASSERT_EQ(sbc_encode_init(&reused, 1), 0);
    EXPECT_EQ(encodeFrames(&reused, pcm), expected);
}

TEST(VoleSbc, TwoCodecsKeepTheirOwnHistory)
{
    const auto a = speechBytes(6 * kSamples);
    // b holds a's bytes in reverse order: a different signal of the same length. The frames would
    // change if one codec's history leaked into the other.
    std::vector<uint8_t> b(a.rbegin(), a.rend());
    sbc_t first{};
    sbc_t second{};
    ASSERT_EQ(sbc_encode_init(&first, 1), 0);
    ASSERT_EQ(sbc_encode_init(&second, 1), 0);
    const auto aloneA = encodeFrames(&first, a);
    const auto aloneB = encodeFrames(&second, b);

    ASSERT_EQ(sbc_encode_init(&first, 1), 0);
    ASSERT_EQ(sbc_encode_init(&second, 1), 0);
    std::vector<Frame> mixedA;
    std::vector<Frame> mixedB;
    // a holds six whole slices (1440 bytes), so each step takes exactly one slice and each
    // encodeFrames call returns one frame. at(0) throws rather than reading an empty result.
    for (std::size_t at = 0; at < a.size(); at += kPcmBytes)
    {
        const auto fa = encodeFrames(&first, std::vector<uint8_t>(&a[at], &a[at] + kPcmBytes));
        const auto fb = encodeFrames(&second, std::vector<uint8_t>(&b[at], &b[at] + kPcmBytes));
        mixedA.push_back(fa.at(0));
        mixedB.push_back(fb.at(0));
    }
    EXPECT_EQ(mixedA, aloneA);
    EXPECT_EQ(mixedB, aloneB);
}

} // namespace

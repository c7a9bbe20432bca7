/*
 * Wraps libsbc's mSBC codec. Each MsbcDecoder and MsbcEncoder owns an sbc_t through a private
 * Codec, which sets it up for mSBC when built and finishes it when destroyed. The codec takes and
 * gives PCM as little-endian bytes, so decode and encode convert between those bytes and int16_t
 * samples, one frame at a time.
 */
#include "msbc_reference.hpp"

#include <sbc/sbc.h>

namespace voice_ref
{

namespace
{

// libsbc's mSBC state, given back when its owner goes.
struct MsbcCodec
{
    MsbcCodec() { sbc_init_msbc(&sbc, 0); }
    ~MsbcCodec() { sbc_finish(&sbc); }
    MsbcCodec(const MsbcCodec &) = delete;
    MsbcCodec &operator=(const MsbcCodec &) = delete;
    sbc_t sbc{};
};

// Each sample goes low byte first. The cast to uint16_t keeps the two's-complement bits of
// negative samples.
void toBytes(const int16_t *pcm, uint8_t *bytes)
{
    for (std::size_t i = 0; i < kMsbcSamples; i++)
    {
        const auto v = static_cast<uint16_t>(pcm[i]);
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

} // namespace

struct MsbcDecoder::Codec : MsbcCodec
{
};

MsbcDecoder::MsbcDecoder() : codec_(std::make_unique<Codec>()) {}
MsbcDecoder::~MsbcDecoder() = default;

long MsbcDecoder::decode(const uint8_t *frame, std::size_t length, int16_t *pcm)
{
    uint8_t out[2 * kMsbcSamples];
    std::size_t written = 0;
    const ssize_t used = sbc_decode(&codec_->sbc, frame, length, out, sizeof out, &written);
    if (used < 0)
    {
        return used;
    }
    // A frame that does not yield exactly kMsbcSamples samples counts as an error.
    if (written != sizeof out)
    {
        return -1;
    }
    for (std::size_t i = 0; i < kMsbcSamples; i++)
    {
        pcm[i] = static_cast<int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
    }
    return used;
}

struct MsbcEncoder::Codec : MsbcCodec
{
};

MsbcEncoder::MsbcEncoder() : codec_(std::make_unique<Codec>()) {}
MsbcEncoder::~MsbcEncoder() = default;

bool MsbcEncoder::encode(const int16_t *pcm, uint8_t *frame)
{
    uint8_t in[2 * kMsbcSamples];
    toBytes(pcm, in);
    ssize_t written = 0;
    const ssize_t used = sbc_encode(&codec_->sbc, in, sizeof in, frame, kMsbcFrameBytes, &written);
    // Succeeds only when all input bytes were consumed and exactly one full frame was written.
    return used == static_cast<ssize_t>(sizeof in) &&
           written == static_cast<ssize_t>(kMsbcFrameBytes);
}

} // namespace voice_ref

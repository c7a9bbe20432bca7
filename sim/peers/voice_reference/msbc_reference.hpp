// Debian's libsbc in mSBC mode: the reference that judges the SDK's own
// mSBC encoder, in the codec tests and in the accessory-protocol phone.
//
// libsbc's types stay inside msbc_reference.cpp: the SDK's mSBC wrappers
// have an sbc_t of their own, and both may live in one program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace voice_ref
{

constexpr std::size_t kMsbcSamples = 120;   // per frame, 16 kHz mono
constexpr std::size_t kMsbcFrameBytes = 57; // one mSBC frame

class MsbcDecoder
{
  public:
    MsbcDecoder();
    ~MsbcDecoder();
    MsbcDecoder(const MsbcDecoder &) = delete;
    MsbcDecoder &operator=(const MsbcDecoder &) = delete;

    // Decodes the frame at the start of `frame` into kMsbcSamples samples.
    // Returns the frame bytes read, or libsbc's negative error (bad sync
    // word or header, CRC mismatch, too short).
    long decode(const uint8_t *frame, std::size_t length, int16_t *pcm);

  private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};

class MsbcEncoder
{
  public:
    MsbcEncoder();
    ~MsbcEncoder();
    MsbcEncoder(const MsbcEncoder &) = delete;
    MsbcEncoder &operator=(const MsbcEncoder &) = delete;

    // Encodes kMsbcSamples samples into one kMsbcFrameBytes-byte frame;
    // false when libsbc made none.
    bool encode(const int16_t *pcm, uint8_t *frame);

  private:
    struct Codec;
    std::unique_ptr<Codec> codec_;
};

} // namespace voice_ref

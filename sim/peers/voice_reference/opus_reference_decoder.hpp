// Debian's libopus decoder: the reference that judges the SDK's Opus
// packets, in the codec tests and in the accessory-protocol phone.
//
// The shared library is opened at run time and its symbols are looked up in
// it alone: a test executable may also link the SDK's own libopus build,
// and an ordinary link would let one stand in for the other.
#pragma once

#include <cstdint>
#include <string>

namespace voice_ref
{

class ReferenceOpusDecoder
{
  public:
    explicit ReferenceOpusDecoder(int sampleRate);
    ~ReferenceOpusDecoder();
    ReferenceOpusDecoder(const ReferenceOpusDecoder &) = delete;
    ReferenceOpusDecoder &operator=(const ReferenceOpusDecoder &) = delete;

    // Empty when the decoder is ready; otherwise why it is not.
    const std::string &error() const { return error_; }
    // The library's version text and the file it was loaded from.
    const std::string &version() const { return version_; }
    const std::string &libraryFile() const { return libraryFile_; }

    // Decodes one packet; returns samples per channel or a negative error.
    int decode(const uint8_t *packet, int length, int16_t *pcm, int maxSamples);
    // Final range-coder state of the last decoded packet.
    uint32_t finalRange();

  private:
    void *library_ = nullptr;
    void *decoder_ = nullptr;
    std::string error_;
    std::string version_;
    std::string libraryFile_;
    int (*decode_)(void *, const unsigned char *, int32_t, int16_t *, int, int) = nullptr;
    int (*ctl_)(void *, int, ...) = nullptr;
    void (*destroy_)(void *) = nullptr;
};

} // namespace voice_ref

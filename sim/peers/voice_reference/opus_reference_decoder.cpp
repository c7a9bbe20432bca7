/*
 * Loads libopus at run time and drives one mono decoder through function pointers found in that
 * library. The constructor stops at the first failure and records it in error_. Callers therefore
 * need error() to be empty before calling decode or finalRange, which use those pointers and the
 * decoder without checking them. The destructor frees the decoder through the library before
 * closing the library.
 */
#include "opus_reference_decoder.hpp"

#include <dlfcn.h>

namespace voice_ref
{

namespace
{

constexpr const char *kLibrary = "libopus.so.0"; // Debian package libopus0
constexpr int kGetFinalRangeRequest = 4031;      // OPUS_GET_FINAL_RANGE

// Returns the symbol, or null. Only the first missing symbol's name is kept, because later lookups
// leave a non-empty error alone.
template <typename Fn> Fn lookup(void *library, const char *name, std::string &error)
{
    void *symbol = dlsym(library, name);
    if (symbol == nullptr && error.empty())
    {
        error = std::string("symbol ") + name + " missing in " + kLibrary;
    }
    return reinterpret_cast<Fn>(symbol);
}

} // namespace

ReferenceOpusDecoder::ReferenceOpusDecoder(int sampleRate)
{
    library_ = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr)
    {
        const char *why = dlerror();
        error_ = std::string("cannot open ") + kLibrary + ": " + (why ? why : "?");
        return;
    }
    auto create = lookup<void *(*)(int32_t, int, int *)>(library_, "opus_decoder_create", error_);
    auto versionString = lookup<const char *(*)()>(library_, "opus_get_version_string", error_);
    decode_ = lookup<decltype(decode_)>(library_, "opus_decode", error_);
    ctl_ = lookup<decltype(ctl_)>(library_, "opus_decoder_ctl", error_);
    destroy_ = lookup<decltype(destroy_)>(library_, "opus_decoder_destroy", error_);
    if (!error_.empty())
    {
        return;
    }
    version_ = versionString();
    Dl_info info{};
    // The address of opus_decode names the file the library was actually loaded from.
    if (dladdr(reinterpret_cast<void *>(decode_), &info) != 0 && info.dli_fname != nullptr)
    {
        libraryFile_ = info.dli_fname;
    }
    int status = 0;
    decoder_ = create(sampleRate, 1, &status);
    if (decoder_ == nullptr || status != 0)
    {
        error_ = "opus_decoder_create failed with " + std::to_string(status);
    }
}

ReferenceOpusDecoder::~ReferenceOpusDecoder()
{
    if (decoder_ != nullptr)
    {
        destroy_(decoder_);
    }
    if (library_ != nullptr)
    {
        dlclose(library_);
    }
}

int ReferenceOpusDecoder::decode(const uint8_t *packet, int length, int16_t *pcm, int maxSamples)
{
    // The last argument, 0, asks for normal decoding rather than forward error correction.
    return decode_(decoder_, packet, length, pcm, maxSamples, 0);
}

uint32_t ReferenceOpusDecoder::finalRange()
{
    uint32_t range = 0;
    ctl_(decoder_, kGetFinalRangeRequest, &range);
    return range;
}

} // namespace voice_ref

// mSBC wrappers over libsbc.
//
// libsbc allocates its codec state in sbc_init and sbc_init_msbc and gives
// it back only in sbc_finish. The voice profile initialises the codec for
// every speech request, so this module remembers the codec it set up and
// finishes it before initialising it again: one state block at any time.
// (libsbc's reinit calls would keep the block, but after a first encode they
// leave an mSBC codec that no longer encodes.)
#include "vole_sbc.h"

#include <cerrno>

namespace
{

sbc_t *g_codec = nullptr; // the codec set up here last; compared, never followed

} // namespace

extern "C" int sbc_encode_init(sbc_t *sbc, int msbc)
{
    if (sbc == nullptr)
    {
        return -EIO;
    }
    if (sbc == g_codec && sbc->priv != nullptr)
    {
        sbc_finish(sbc);
    }
    g_codec = nullptr;
    const int result = (msbc != 0) ? sbc_init_msbc(sbc, 0) : sbc_init(sbc, 0);
    if (result == 0)
    {
        g_codec = sbc;
    }
    return result;
}

extern "C" ssize_t sbc_encoder_encode(sbc_t *sbc, const void *input, size_t input_len, void *output,
                                      size_t output_len, ssize_t *written)
{
    return sbc_encode(sbc, input, input_len, output, output_len, written);
}

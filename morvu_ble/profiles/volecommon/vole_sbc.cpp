// mSBC wrappers over the SDK's mSBC encoder: argument checks and the
// encode call's byte counts; the codec state is the sbc_t itself.
#include "vole_sbc.h"

#include <cerrno>

extern "C" int sbc_encode_init(sbc_t *sbc, int msbc)
{
    if (sbc == nullptr)
    {
        return -EIO;
    }
    sbc->ready = 0;
    if (msbc == 0)
    {
        return -EINVAL;
    }
    msbc_encoder_init(&sbc->encoder);
    sbc->ready = 1;
    return 0;
}

extern "C" ssize_t sbc_encoder_encode(sbc_t *sbc, const void *input, size_t input_len, void *output,
                                      size_t output_len, ssize_t *written)
{
    if (written != nullptr)
    {
        *written = 0;
    }
    if (sbc == nullptr || sbc->ready == 0 || input == nullptr || output == nullptr)
    {
        return -EIO;
    }
    if (input_len < MSBC_PCM_BYTES)
    {
        return 0;
    }
    if (output_len < MSBC_FRAME_BYTES)
    {
        return -ENOSPC;
    }
    msbc_encoder_encode(&sbc->encoder, static_cast<const uint8_t *>(input),
                        static_cast<uint8_t *>(output));
    if (written != nullptr)
    {
        *written = MSBC_FRAME_BYTES;
    }
    return MSBC_PCM_BYTES;
}

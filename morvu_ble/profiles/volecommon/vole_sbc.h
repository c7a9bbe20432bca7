/*
 * mSBC wrappers of the voice profile over the SDK's mSBC encoder
 * (audio_codec/msbc).
 *
 * One encode call turns 240 bytes (120 samples of 16 kHz mono 16-bit
 * little-endian PCM) into one 57-byte frame, and produces nothing for fewer
 * than 240 bytes. The codec state lives inside sbc_t, so a static sbc_t is
 * all the memory an encoder takes.
 *
 * The encoder writes mSBC only: the wrappers refuse the other SBC settings
 * (msbc 0), which no voice profile of this SDK uses.
 */
#ifndef VOLE_SBC_H
#define VOLE_SBC_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "msbc_encoder.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* PCM bytes and frame bytes of one mSBC frame. */
#define VOLE_MSBC_PCM_BYTES MSBC_PCM_BYTES
#define VOLE_MSBC_FRAME_BYTES MSBC_FRAME_BYTES

    /* An mSBC codec. Set it up with sbc_encode_init before encoding. */
    typedef struct vole_sbc_s
    {
        msbc_encoder_t encoder;
        uint8_t ready; /* set up as an mSBC encoder */
    } sbc_t;

    /*
     * Sets up `sbc` as an mSBC encoder with a silent filter history (a new
     * speech request starts afresh). Returns 0; -EINVAL for msbc 0 (other SBC
     * settings are not supported; the codec is left unusable), -EIO for a
     * NULL codec.
     */
    int sbc_encode_init(sbc_t *sbc, int msbc);

    /*
     * Encodes the first 240 bytes of `input` into one 57-byte frame at
     * `output`: returns the input bytes consumed (240), *written the frame
     * bytes produced (57). Fewer than 240 input bytes: returns 0, *written 0,
     * nothing is written. Errors (nothing written, *written 0): -EIO for a
     * codec not set up or a NULL pointer, -ENOSPC when `output_len` is below
     * 57.
     */
    ssize_t sbc_encoder_encode(sbc_t *sbc, const void *input, size_t input_len, void *output,
                               size_t output_len, ssize_t *written);

#ifdef __cplusplus
}
#endif

#endif /* VOLE_SBC_H */

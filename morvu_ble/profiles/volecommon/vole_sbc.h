/*
 * mSBC wrappers of the voice profile over libsbc.
 *
 * In mSBC mode one encode call turns 240 bytes (120 samples of 16 kHz mono
 * 16-bit little-endian PCM) into one 57-byte frame, and produces nothing for
 * fewer than 240 bytes.
 *
 * VOLE_HAVE_MSBC is 0 in builds without libsbc (the target without a libsbc
 * source tree); the wrappers do not exist there.
 */
#ifndef VOLE_SBC_H
#define VOLE_SBC_H

#ifndef VOLE_HAVE_MSBC
#define VOLE_HAVE_MSBC 0
#endif

#if VOLE_HAVE_MSBC

#include <stddef.h>
#include <sys/types.h>

#include <sbc/sbc.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* PCM bytes and frame bytes of one mSBC frame. */
#define VOLE_MSBC_PCM_BYTES 240u
#define VOLE_MSBC_FRAME_BYTES 57u

    /*
     * Sets up `sbc` as an mSBC encoder (non-zero `msbc`) or as a default SBC
     * codec. Calling it again for the same codec gives that codec's state back
     * before setting it up afresh, so a new speech request does not take more
     * memory. Returns 0, or libsbc's negative error.
     */
    int sbc_encode_init(sbc_t *sbc, int msbc);

    /* libsbc's sbc_encode: returns the input bytes consumed (or a negative
     * error); *written receives the frame bytes produced. */
    ssize_t sbc_encoder_encode(sbc_t *sbc, const void *input, size_t input_len, void *output,
                               size_t output_len, ssize_t *written);

#ifdef __cplusplus
}
#endif

#endif /* VOLE_HAVE_MSBC */

#endif /* VOLE_SBC_H */

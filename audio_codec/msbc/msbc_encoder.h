/*
 * mSBC encoder: wideband speech in SBC frames as the hands-free profile
 * defines them (16 kHz mono, 8 subbands, 15 blocks, loudness allocation,
 * bitpool 26), one 57-byte frame from 120 samples (7.5 ms).
 *
 * The encoder is integer-only, so a frame is a fixed function of the input
 * on every build: the board, the virtual board and the host tests produce
 * the same bytes. Its whole state is the filter history inside
 * msbc_encoder_t; nothing is allocated.
 */
#ifndef MSBC_ENCODER_H
#define MSBC_ENCODER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Samples, PCM bytes (16-bit little-endian) and frame bytes of one frame. */
#define MSBC_PCM_SAMPLES 120u
#define MSBC_PCM_BYTES 240u
#define MSBC_FRAME_BYTES 57u

/* Input samples the analysis filter keeps from one frame to the next. */
#define MSBC_HISTORY_SAMPLES 72u

    /* Encoder state: the analysis filter's last samples. */
    typedef struct
    {
        int16_t history[MSBC_HISTORY_SAMPLES];
    } msbc_encoder_t;

    /* Starts `enc` afresh (silent history). */
    void msbc_encoder_init(msbc_encoder_t *enc);

    /*
     * Encodes MSBC_PCM_BYTES bytes of 16-bit little-endian PCM (any
     * alignment) into one MSBC_FRAME_BYTES-byte frame at `frame`: sync word
     * 0xAD, two zero bytes, CRC-8, eight 4-bit scale factors, then the
     * quantised subband samples, block by block, padded with zero bits.
     */
    void msbc_encoder_encode(msbc_encoder_t *enc, const uint8_t *pcm, uint8_t *frame);

#ifdef __cplusplus
}
#endif

#endif /* MSBC_ENCODER_H */

/*
 * Opus front end over the CELT layer of libopus: what libopus's own encoder
 * does for a CELT-only, constant-bitrate, wideband mono stream, without the
 * mode decisions, the analysis and the heap.
 *
 * Written in C: it uses libopus's internal CELT headers, which are C only.
 */
#include "oct_opus_encoder.h"

#include <stdint.h>

#include "celt.h"
#include "entenc.h"
#include "opus.h"
#include "voice_enc_api.h"

/* Every packet describes one 20 ms frame (configuration 23), so only that
 * frame length can be encoded under the fixed TOC. */
#define OCT_OPUS_FRAME_RATE 50
/* Constant bitrate of the stream; 80 bytes per 20 ms. */
#define OCT_OPUS_BITRATE 32000
/* Largest Opus frame payload (RFC 6716, 3.2.1). */
#define OCT_OPUS_MAX_PACKET 1276
/* CELT end band of the wideband (8 kHz) bandwidth. */
#define OCT_OPUS_WIDEBAND_END_BAND 17
/* DC rejection below 3 Hz, as libopus's encoder does. */
#define OCT_OPUS_DC_CUTOFF_HZ 3
#define OCT_OPUS_VERY_SMALL 1e-30f

spl_opus_encoder_t o_spl_opus_encoder;

#if UINTPTR_MAX == 0xFFFFFFFFu
_Static_assert(sizeof(spl_opus_encoder_t) == 3888, "front-end state of the 32-bit core");
#endif

/* Holds the CELT encoder state, which contains pointers on the host. */
static _Alignas(16) unsigned char oCELTEncoder_mem[OCT_OPUS_CELT_STATE_BYTES];

void *get_celt_handle(void)
{
    return oCELTEncoder_mem;
}

spl_opus_encoder_t *octopus_encoder_create(int option)
{
    spl_opus_encoder_t *st = &o_spl_opus_encoder;

    st->arch = 0;
    st->encoder_buffer = OCT_OPUS_FS / 100;
    st->Fs = OCT_OPUS_FS;
    st->p_celt_enc = (struct OpusCustomEncoder *)get_celt_handle();

    /* celt_encoder_init clears as many bytes as the state needs: it must fit. */
    if (celt_encoder_get_size(1) > (int)sizeof(oCELTEncoder_mem))
    {
        return NULL;
    }
    if (celt_encoder_init(st->p_celt_enc, st->Fs, 1, st->arch) != OPUS_OK)
    {
        return NULL;
    }
    celt_encoder_ctl(st->p_celt_enc, CELT_SET_SIGNALLING(0));
    celt_encoder_ctl(st->p_celt_enc, OPUS_SET_COMPLEXITY(4));

    st->prev_HB_gain = 1.0f;
    st->header = option;
    return st;
}

/* One-pole DC rejection; the filter memory carries across frames. */
static void dc_reject(const short *pcm, float *out, int n, float *mem, int fs)
{
    const float coef = 6.3f * OCT_OPUS_DC_CUTOFF_HZ / (float)fs;
    const float coef2 = 1.0f - coef;
    float m = mem[0];
    for (int i = 0; i < n; i++)
    {
        const float x = (1.0f / 32768.0f) * (float)pcm[i];
        out[i] = x - m;
        m = coef * x + OCT_OPUS_VERY_SMALL + coef2 * m;
    }
    mem[0] = m;
}

static void put_be32(unsigned char *p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

static int encode_packet(spl_opus_encoder_t *st, const short *pcm, int frame_size,
                         unsigned char *p_out_data, int out_data_bytes)
{
    if (st == NULL || pcm == NULL || p_out_data == NULL || frame_size <= 0 || out_data_bytes <= 0)
    {
        return OCT_OPUS_ERR_BAD_ARG;
    }
    st->rangeFinal = 0;
    if (out_data_bytes == 1 && (int64_t)st->Fs == 10 * (int64_t)frame_size)
    {
        return OCT_OPUS_ERR_BUFFER_TOO_SMALL;
    }

    /* With the header the packet starts 8 bytes in, and only what is left of
     * the caller's buffer is the packet's room. */
    unsigned char *data = p_out_data;
    int room = out_data_bytes;
    if (st->header != 0)
    {
        data += OCT_OPUS_HEADER_BYTES;
        room -= OCT_OPUS_HEADER_BYTES;
        if (room <= 0)
        {
            return OCT_OPUS_ERR_BAD_ARG;
        }
    }

    if ((int64_t)frame_size * OCT_OPUS_FRAME_RATE != (int64_t)st->Fs)
    {
        return OCT_OPUS_ERR_INTERNAL;
    }

    /* Budget of a fixed 20 ms frame at the constant bitrate, rounded. */
    const int max_data_bytes = (room < OCT_OPUS_MAX_PACKET) ? room : OCT_OPUS_MAX_PACKET;
    const int frame_rate_x12 = 12 * st->Fs / OCT_OPUS_FRAME_SAMPLES;
    const int cbr_bytes = (12 * OCT_OPUS_BITRATE / 8 + frame_rate_x12 / 2) / frame_rate_x12;
    int nb = (cbr_bytes < max_data_bytes) ? cbr_bytes : max_data_bytes;
    if (nb < 1)
    {
        nb = 1;
    }

    struct OpusCustomEncoder *celt = st->p_celt_enc;
    celt_encoder_ctl(celt, OPUS_SET_LSB_DEPTH(16));

    /* The range coder writes the CELT data after the TOC byte. */
    ec_enc enc;
    ec_enc_init(&enc, data + 1, (opus_uint32)(nb - 1));

    float *pcm_buf = (float *)alloca(frame_size * (int)sizeof(float));
    if (pcm_buf == NULL)
    {
        return OCT_OPUS_ERR_INTERNAL;
    }
    dc_reject(pcm, pcm_buf, frame_size, st->hp_mem, st->Fs);

    celt_encoder_ctl(celt, CELT_SET_END_BAND(OCT_OPUS_WIDEBAND_END_BAND));
    celt_encoder_ctl(celt, CELT_SET_CHANNELS(1));
    celt_encoder_ctl(celt, OPUS_SET_BITRATE(OPUS_BITRATE_MAX));
    /* Pitch pre-filter off, inter-frame prediction kept. */
    celt_encoder_ctl(celt, CELT_SET_PREDICTION(1));
    celt_encoder_ctl(celt, CELT_SET_START_BAND(0));
    celt_encoder_ctl(celt, OPUS_SET_VBR(0));

    const int celt_bytes = celt_encode_with_ec(celt, pcm_buf, frame_size, NULL, nb - 1, &enc);
    if (celt_bytes < 0)
    {
        return OCT_OPUS_ERR_INTERNAL;
    }
    const int packet_len = celt_bytes + 1;

    data[0] = OCT_OPUS_TOC;
    st->rangeFinal = (int)enc.rng;

    int result = nb;
    if (st->header != 0)
    {
        put_be32(p_out_data, (uint32_t)nb);
        put_be32(p_out_data + 4, (uint32_t)st->rangeFinal);
        result = nb + OCT_OPUS_HEADER_BYTES;
    }

    /* Constant bitrate: every packet is exactly nb bytes. */
    if (opus_packet_pad(data, packet_len, nb) != OPUS_OK)
    {
        return OCT_OPUS_ERR_INTERNAL;
    }
    return result;
}

int octopus_encode(spl_opus_encoder_t *st, const short *pcm, int frame_size,
                   unsigned char *p_out_data, int out_data_bytes)
{
    save_stack();
    const int result = encode_packet(st, pcm, frame_size, p_out_data, out_data_bytes);
    restore_stack();
    return result;
}

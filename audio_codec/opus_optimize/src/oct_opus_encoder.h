/*
 * Opus front end: a CELT-only Opus packet encoder over the CELT layer of
 * libopus. 16 kHz mono, 20 ms frames, constant 32 kbit/s: every packet is
 * 80 bytes with the TOC byte 0xB8 (CELT-only, wideband, 20 ms, mono, one
 * frame), optionally preceded by an 8-byte header (packet length and final
 * range, both big-endian).
 *
 * One static encoder state; the CELT state lives in a static 6000-byte area.
 * Temporary arrays come from the voice encoder's scratch area.
 */
#ifndef OCT_OPUS_ENCODER_H
#define OCT_OPUS_ENCODER_H

#ifdef __cplusplus
extern "C"
{
#endif

#define OCT_OPUS_FS 16000
#define OCT_OPUS_FRAME_SAMPLES 320
#define OCT_OPUS_PACKET_BYTES 80
#define OCT_OPUS_HEADER_BYTES 8
#define OCT_OPUS_TOC 0xB8
#define OCT_OPUS_CELT_STATE_BYTES 6000

/* Results of octopus_encode besides the packet length. */
#define OCT_OPUS_ERR_BAD_ARG (-1)
#define OCT_OPUS_ERR_BUFFER_TOO_SMALL (-2)
#define OCT_OPUS_ERR_INTERNAL (-3)

    struct OpusCustomEncoder;

    typedef struct spl_opus_encoder_s
    {
        struct OpusCustomEncoder *p_celt_enc; /* CELT encoder state */
        int rangeFinal;                       /* final range-coder state of the last packet */
        int Fs;                               /* 16000 */
        float delay_buffer[960];
        int encoder_buffer;        /* 160 */
        int variable_HP_smth2_Q15; /* not used by the CELT-only path */
        float hp_mem[4];           /* DC-rejection filter memory, kept across re-creations */
        float prev_HB_gain;        /* 1.0 */
        int arch;                  /* 0: plain C */
        int header;                /* non-zero: 8-byte packet header */
    } spl_opus_encoder_t;

    extern spl_opus_encoder_t o_spl_opus_encoder;

    /* Address of the static CELT encoder area. */
    void *get_celt_handle(void);

    /* (Re)initialises the encoder; returns the state record, or NULL when the
     * CELT encoder cannot be set up. */
    spl_opus_encoder_t *octopus_encoder_create(int option);

    /* Encodes one 20 ms frame of `frame_size` samples. Returns the packet length
     * (80, or 88 with the header), OCT_OPUS_ERR_BAD_ARG when an argument is
     * unusable, OCT_OPUS_ERR_BUFFER_TOO_SMALL when only one output byte is allowed
     * for a 100 ms frame, OCT_OPUS_ERR_INTERNAL when encoding or padding fails. */
    int octopus_encode(spl_opus_encoder_t *st, const short *pcm, int frame_size,
                       unsigned char *p_out_data, int out_data_bytes);

#ifdef __cplusplus
}
#endif

#endif /* OCT_OPUS_ENCODER_H */

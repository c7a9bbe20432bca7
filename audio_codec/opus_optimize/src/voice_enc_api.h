/*
 * Voice encoder API: encoder creation, per-frame Opus encoding, the scratch
 * area the codec takes its temporary arrays from, and a cycle meter on the
 * core's DWT cycle counter.
 *
 * Everything lives in static memory. The scratch area is a bump allocator
 * that every frame starts afresh; libopus is built so that its ALLOC,
 * SAVE_STACK and RESTORE_STACK go through alloca(), save_stack() and
 * restore_stack() below (see cmake/deps/opus.cmake).
 *
 * Two builds of the same source: the image build (library `voice_enc`) and
 * the object module `voice_enc_api` (VOICE_ENC_API_OBJECT_BUILD), which adds
 * the functions marked "object module only".
 *
 * `alloca` here is this API's scratch allocator, not the C library's stack
 * allocator. C++ translation units see the C library's declaration and
 * macro through <cstdlib> (the C++ library always enables them), so the
 * allocator is declared for C only; call it from C.
 */
#ifndef VOICE_ENC_API_H
#define VOICE_ENC_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Bytes in the scratch area; one frame's temporaries must fit. */
#define VOICE_ENC_SCRATCH_BYTES 20480
/* Frames in the cycle meter's window (one second of 20 ms frames). */
#define VOICE_ENC_MIPS_WINDOW 50
/* Output buffer bytes audio_enc_encode_frame may write (the encoder's limit). */
#define VOICE_ENC_MAX_PACKET_BYTES 320

    /* Cycle meter. */
    typedef struct
    {
        int mips_mips[VOICE_ENC_MIPS_WINDOW]; /* cycle counts of recent frames */
        int ptr_w;                            /* next slot */
        int ptr_r;                            /* not touched by the meter */
        int len;                              /* window */
        float ave;                            /* average of the last complete window */
        int min;                              /* cycle extremes in the current window */
        int max;
        int stackmin; /* scratch bytes in the current window */
        int stackmax;
    } t_mips_info;

    extern t_mips_info o_mips_info;

    /* The encoder handle audio_enc_init created (NULL if creation failed). */
    extern struct spl_opus_encoder_s *p_spl_opus_encoder;

    /* Scratch area state. opus_ram_peak is the most taken at once since the
     * last reset: the figure the cycle meter's stackmin/stackmax record, since
     * the single save slot lets the count go up and down within a frame. */
    extern char opus_mem_ram1[VOICE_ENC_SCRATCH_BYTES];
    extern char *opus_ram_ptr;
    extern int opus_ram_count;
    extern int opus_ram_peak;
    extern char *opus_ram_ptr_save;
    extern int opus_ram_count_save;

    /* Creates the Opus encoder; `option` non-zero adds the 8-byte packet header.
     * Returns 0. */
    int audio_enc_init(int option);

    /* Encodes one frame of 16 kHz mono PCM into `p_encoded_buffer`, which must
     * hold VOICE_ENC_MAX_PACKET_BYTES. Returns the packet length (80, or 88 with
     * the header) or a negative error of octopus_encode. */
    int audio_enc_encode_frame(short *p_pcm_buffer, int n_pcm_samples,
                               unsigned char *p_encoded_buffer);

    /* Cycle counter: points the meter at the DWT registers, enables trace,
     * clears the counter and stops it. */
    void reset_timer(void);

    /* Records the last frame's cycles and scratch use; returns the window
     * average. */
    float mips_update(void);

#ifndef __cplusplus
    /* Scratch allocator: takes (size & ~3) + 4 bytes, NULL once more than
     * VOICE_ENC_SCRATCH_BYTES are taken in this frame. */
    void *alloca(int size);
#endif
    /* One save slot: nested save/restore pairs release only down to the
     * innermost save. */
    void save_stack(void);
    void restore_stack(void);
    int alloc_stack(void);

    /* ---- object module only ---- */

    /* option 0: resets the scratch area and returns its size; otherwise 0. */
    int spl_stack_init(int option);
    /* Bytes taken from the scratch area. */
    int spl_stack_check(void);
    /* Gives back the last allocation of `size` bytes; returns the scratch
     * pointer as it was, or NULL once nothing remains taken. */
    void *spl_free(int size);
    /* Copies `n` bytes (word-wise where the areas allow); returns 0. */
    int spl_memcpy(char *dst, const char *src, int n);
    void start_timer(void);
    void stop_timer(void);
    uint32_t getCycles(void);

#ifdef __cplusplus
}
#endif

#endif /* VOICE_ENC_API_H */

/*
 * Routines of libopus replaced by our own versions (force-included into every
 * libopus source by cmake/deps/opus.cmake).
 *
 * libopus lets a platform supply its own version of some inner routines: the
 * library's call goes through a macro unless OVERRIDE_<name> is defined. The
 * versions here (audio_codec/opus_optimize/lib/src) compute exactly what the
 * library's C code computes, in the same float operations and order, laid out
 * for a core with a single-precision FPU and no fused multiply-add in use:
 * the encoded packets stay bit-identical (target test qemu_opus_packets).
 *
 * Float build only: celt_norm and opus_val16 are float there.
 */
#ifndef OPUS_OVERRIDES_H
#define OPUS_OVERRIDES_H

/* Pulse vector search of the band quantiser (vq.c). Same contract as
 * op_pvq_search_c: X (N values) becomes its magnitudes, iy receives the K
 * signed pulses, and the result is the squared norm of the pulse vector. */
float opus_pvq_search_fast(float *X, int *iy, int K, int N);
#define OVERRIDE_OP_PVQ_SEARCH 1
#define op_pvq_search(x, iy, K, N, arch) ((void)(arch), opus_pvq_search_fast(x, iy, K, N))

/* Forward MDCT (mdct.h). `lookup` is the mode's const mdct_lookup *, a type
 * this header cannot name before mdct.h defines it. The backward MDCT (the
 * decoder's) stays the library's. */
void opus_mdct_forward_fast(const void *lookup, float *in, float *out, const float *window,
                            int overlap, int shift, int stride);
#define OVERRIDE_OPUS_MDCT 1
#define clt_mdct_forward(_l, _in, _out, _window, _overlap, _shift, _stride, _arch)                 \
    ((void)(_arch), opus_mdct_forward_fast(_l, _in, _out, _window, _overlap, _shift, _stride))
#define clt_mdct_backward(_l, _in, _out, _window, _overlap, _shift, _stride, _arch)                \
    clt_mdct_backward_c(_l, _in, _out, _window, _overlap, _shift, _stride, _arch)

/* Copies, moves and clears of arrays (os_support.h). Arrays of 4-byte
 * elements (float, int, complex float; always 4-byte aligned) go word by
 * word through routines that need no alignment or size checks; others go to
 * the C library as before. The 0 * (dst - src) term keeps libopus's type
 * check of the two pointers. */
#include <string.h>
void opus_copy_words(void *dst, const void *src, unsigned words);
void opus_move_words(void *dst, const void *src, unsigned words);
void opus_clear_words(void *dst, unsigned words);
#define OPUS_WORDS_OF_(dst, n) ((unsigned)((n) * (sizeof(*(dst)) / 4u)))
#define OVERRIDE_OPUS_COPY 1
#define OPUS_COPY(dst, src, n)                                                                     \
    ((sizeof(*(dst)) % 4u == 0u)                                                                   \
         ? opus_copy_words((dst), (src), OPUS_WORDS_OF_(dst, n) + 0 * ((dst) - (src)))             \
         : (void)memcpy((dst), (src), (n) * sizeof(*(dst)) + 0 * ((dst) - (src))))
#define OVERRIDE_OPUS_MOVE 1
#define OPUS_MOVE(dst, src, n)                                                                     \
    ((sizeof(*(dst)) % 4u == 0u)                                                                   \
         ? opus_move_words((dst), (src), OPUS_WORDS_OF_(dst, n) + 0 * ((dst) - (src)))             \
         : (void)memmove((dst), (src), (n) * sizeof(*(dst)) + 0 * ((dst) - (src))))
#define OVERRIDE_OPUS_CLEAR 1
#define OPUS_CLEAR(dst, n)                                                                         \
    ((sizeof(*(dst)) % 4u == 0u) ? opus_clear_words((dst), OPUS_WORDS_OF_(dst, n))                 \
                                 : (void)memset((dst), 0, (n) * sizeof(*(dst))))

#endif /* OPUS_OVERRIDES_H */

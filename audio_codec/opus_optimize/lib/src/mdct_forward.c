/*
 * Forward MDCT of the CELT encoder, the float build's clt_mdct_forward_c
 * computed the same way, operation for operation.
 *
 * The library folds the windowed input into a buffer of N/2 values and then
 * reads it back to rotate it into the FFT's input. Here each pair of folded
 * values goes straight into the rotation: the same products, sums and
 * rounding, without the intermediate buffer, its stores and loads, and its
 * own loop.
 */
#include "opus_overrides.h"

#include "kiss_fft.h"
#include "mdct.h"
#include "stack_alloc.h"

/* One pre-rotated value into the FFT's input (bit-reversed order). */
static inline void rotate_into(kiss_fft_cpx *f2, const opus_int16 *bitrev, int i, float re,
                               float im, float t0, float t1, float scale)
{
    const float yr = re * t0 - im * t1;
    const float yi = im * t0 + re * t1;
    kiss_fft_cpx *const y = &f2[bitrev[i]];
    y->r = scale * yr;
    y->i = scale * yi;
}

void opus_mdct_forward_fast(const void *lookup, float *in, float *out, const float *window,
                            int overlap, int shift, int stride)
{
    const mdct_lookup *l = (const mdct_lookup *)lookup;
    const kiss_fft_state *st = l->kfft[shift];
    const kiss_twiddle_scalar *trig = l->trig;
    const opus_int16 *bitrev = st->bitrev;
    const float scale = st->scale;
    int N = l->n;
    int i;
    VARDECL(kiss_fft_cpx, f2);
    SAVE_STACK;

    for (i = 0; i < shift; i++)
    {
        N >>= 1;
        trig += N;
    }
    const int N2 = N >> 1;
    const int N4 = N >> 2;
    const float *const t = trig;
    const int edge = (overlap + 3) >> 2;

    ALLOC(f2, N4, kiss_fft_cpx);

    /* Consider the input as four blocks [a, b, c, d]: window, shuffle and
     * fold them, and rotate each folded pair at once. */
    {
        const float *OPUS_RESTRICT xp1 = in + (overlap >> 1);
        const float *OPUS_RESTRICT xp2 = in + N2 - 1 + (overlap >> 1);
        const float *OPUS_RESTRICT wp1 = window + (overlap >> 1);
        const float *OPUS_RESTRICT wp2 = window + (overlap >> 1) - 1;
        for (i = 0; i < edge; i++)
        {
            /* Real part arranged as -d-cR, imaginary part as -b+aR. */
            const float re = (*wp2 * xp1[N2]) + (*wp1 * *xp2);
            const float im = (*wp1 * *xp1) - (*wp2 * xp2[-N2]);
            rotate_into(f2, bitrev, i, re, im, t[i], t[N4 + i], scale);
            xp1 += 2;
            xp2 -= 2;
            wp1 += 2;
            wp2 -= 2;
        }
        wp1 = window;
        wp2 = window + overlap - 1;
        for (; i < N4 - edge; i++)
        {
            /* Real part arranged as a-bR, imaginary part as -c-dR. */
            rotate_into(f2, bitrev, i, *xp2, *xp1, t[i], t[N4 + i], scale);
            xp1 += 2;
            xp2 -= 2;
        }
        for (; i < N4; i++)
        {
            /* Real part arranged as a-bR, imaginary part as -c-dR. */
            const float re = -(*wp1 * xp1[-N2]) + (*wp2 * *xp2);
            const float im = (*wp2 * *xp1) + (*wp1 * xp2[N2]);
            rotate_into(f2, bitrev, i, re, im, t[i], t[N4 + i], scale);
            xp1 += 2;
            xp2 -= 2;
            wp1 += 2;
            wp2 -= 2;
        }
    }

    /* N/4 complex FFT, no scaling. */
    opus_fft_impl(st, f2);

    /* Post-rotation. */
    {
        const kiss_fft_cpx *OPUS_RESTRICT fp = f2;
        float *OPUS_RESTRICT yp1 = out;
        float *OPUS_RESTRICT yp2 = out + stride * (N2 - 1);
        for (i = 0; i < N4; i++)
        {
            const float yr = (fp->i * t[N4 + i]) - (fp->r * t[i]);
            const float yi = (fp->r * t[N4 + i]) + (fp->i * t[i]);
            *yp1 = yr;
            *yp2 = yi;
            fp++;
            yp1 += 2 * stride;
            yp2 -= 2 * stride;
        }
    }
    RESTORE_STACK;
}

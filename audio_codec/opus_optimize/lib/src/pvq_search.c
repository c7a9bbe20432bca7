/*
 * Pulse vector search of the CELT band quantiser, the float build's
 * op_pvq_search_c computed the same way, operation for operation.
 *
 * Where the time goes: for each pulse left after the projection, every
 * position j is scored by (xy + X[j])^2 against yy + y[j] and compared with
 * the best so far by cross-multiplication. A new best is rare, so the scan
 * keeps the best in registers and leaves the loop only to record one; the
 * compiler's if-converted version spends most of its instructions on
 * conditional moves.
 *
 * The projection's floor(rcp * X[j]) is a conversion towards zero: both
 * factors are non-negative there.
 */
#include "opus_overrides.h"

#include "arch.h"
#include "stack_alloc.h"

/* One search step: the position from 0 to N - 1 whose score num/den beats
 * every position before it, that is the first with the greatest score, where
 * for position j num = (xy + X[j])^2 and den = yy + y[j]. Scores are compared
 * as best_den * num > den * best_num, without a division. */
#if defined(__thumb2__) && defined(__ARM_FP) && !defined(__SOFTFP__)

/* One position: score it and compare with the best; the flags then say
 * whether it beats the best (greater; not when unordered). */
#define PVQ_SCORE_NEXT                                                                             \
    "vldmia %[xp]!, {%[num]}\n\t"                                                                  \
    "vldmia %[yp]!, {%[den]}\n\t"                                                                  \
    "vadd.f32 %[num], %[xy], %[num]\n\t"                                                           \
    "vadd.f32 %[den], %[yy], %[den]\n\t"                                                           \
    "vmul.f32 %[num], %[num], %[num]\n\t"                                                          \
    "vmul.f32 %[t0], %[bden], %[num]\n\t"                                                          \
    "vmul.f32 %[t1], %[den], %[bnum]\n\t"                                                          \
    "vcmpe.f32 %[t0], %[t1]\n\t"                                                                   \
    "vmrs APSR_nzcv, fpscr\n\t"

/* A new best: the position just loaded. */
#define PVQ_TAKE_BEST                                                                              \
    "vmov.f32 %[bden], %[den]\n\t"                                                                 \
    "vmov.f32 %[bnum], %[num]\n\t"                                                                 \
    "sub %[best], %[xp], #4\n\t"

/* The core's version: two positions a round, each 10 instructions while it
 * does not beat the best (two loads, the five float operations of the
 * comparison, the compare, its flags and a branch not taken); a new best
 * leaves the round to be recorded. The compiler turns the C loop into
 * conditional moves on every position instead. */
static int pvq_best_position(const float *X, const float *y, int N, float xy, float yy)
{
    const float *xp = X + 1;
    const float *yp = y + 1;
    const float *best = X;
    const float *const last = X + N - 1;
    const float *const end = X + N;
    float best_num = (xy + X[0]) * (xy + X[0]);
    float best_den = yy + y[0];
    float num, den, t0, t1;
    __asm__(
        "b 3f\n"
        "1:\n\t" PVQ_SCORE_NEXT "bgt 5f\n"
        "2:\n\t" PVQ_SCORE_NEXT "bgt 6f\n"
        "3:\n\t"
        /* Two positions left while xp < last, then maybe one. */
        "cmp %[xp], %[last]\n\t"
        "blo 1b\n\t"
        "cmp %[xp], %[end]\n\t"
        "bhs 8f\n\t" PVQ_SCORE_NEXT "ble 8f\n\t"
        /* The last position: only its index matters now. */
        "sub %[best], %[xp], #4\n\t"
        "b 8f\n"
        "5:\n\t" PVQ_TAKE_BEST "b 2b\n"
        "6:\n\t" PVQ_TAKE_BEST "b 3b\n"
        "8:\n"
        : [xp] "+r"(xp), [yp] "+r"(yp), [best] "+r"(best), [bnum] "+t"(best_num),
          [bden] "+t"(best_den), [num] "=&t"(num), [den] "=&t"(den), [t0] "=&t"(t0), [t1] "=&t"(t1)
        : [last] "r"(last), [end] "r"(end), [xy] "t"(xy), [yy] "t"(yy)
        : "cc", "memory");
    return (int)(best - X);
}

#else

static int pvq_best_position(const float *X, const float *y, int N, float xy, float yy)
{
    int best = 0;
    float best_num = (xy + X[0]) * (xy + X[0]);
    float best_den = yy + y[0];
    for (int j = 1; j < N; j++)
    {
        float num = xy + X[j];
        const float den = yy + y[j];
        num = num * num;
        if (best_den * num > den * best_num)
        {
            best_den = den;
            best_num = num;
            best = j;
        }
    }
    return best;
}

#endif

float opus_pvq_search_fast(float *X, int *iy, int K, int N)
{
    VARDECL(float, y);
    VARDECL(int, signx);
    int i, j;
    int pulsesLeft;
    float sum;
    float xy;
    float yy;
    SAVE_STACK;

    ALLOC(y, N, float);
    ALLOC(signx, N, int);

    xy = yy = 0;
    pulsesLeft = K;
    sum = 0;

    /* Get rid of the sign. With the projection below, which sets every
     * pulse, the magnitudes are summed on the way instead of zeroing the
     * pulses (the same sum: the same values in the same order). */
    if (K > (N >> 1))
    {
        float rcp;
        for (j = 0; j < N; j++)
        {
            signx[j] = X[j] < 0;
            X[j] = fabsf(X[j]);
            sum += X[j];
        }
        /* If X is too small, just replace it with a pulse at 0 (this also
         * keeps infinities and NaNs from allocating too many pulses). */
        if (!(sum > EPSILON && sum < 64))
        {
            X[0] = 1.f;
            for (j = 1; j < N; j++)
            {
                X[j] = 0;
            }
            sum = 1.f;
        }
        /* K + e with e < 1 guarantees no more than K pulses. */
        rcp = (K + 0.8f) * (1.f / sum);
        for (j = 0; j < N; j++)
        {
            /* rcp * X[j] >= 0: truncation is the floor. */
            const int p = (int)(rcp * X[j]);
            const float yj = (float)p;
            iy[j] = p;
            yy = yy + yj * yj;
            xy = xy + X[j] * yj;
            y[j] = yj * 2;
            pulsesLeft -= p;
        }
    }
    else
    {
        for (j = 0; j < N; j++)
        {
            signx[j] = X[j] < 0;
            X[j] = fabsf(X[j]);
            iy[j] = 0;
            y[j] = 0;
        }
    }

    /* Should never happen, but just in case (e.g. on silence) the first bin
     * takes the pulses. */
    if (pulsesLeft > N + 3)
    {
        const float tmp = (float)pulsesLeft;
        yy = yy + tmp * tmp;
        yy = yy + tmp * y[0];
        iy[0] += pulsesLeft;
        pulsesLeft = 0;
    }

    for (i = 0; i < pulsesLeft; i++)
    {
        int best_id;
        /* The squared magnitude term gets added anyway: add it outside. y[]
         * holds twice the pulses, so yy + y[j] is the new squared norm less
         * that constant. */
        yy = yy + 1;
        best_id = pvq_best_position(X, y, N, xy, yy);

        xy = xy + X[best_id];
        yy = yy + y[best_id];
        y[best_id] += 2;
        iy[best_id]++;
    }

    /* Put the original sign back. */
    for (j = 0; j < N; j++)
    {
        iy[j] = (iy[j] ^ -signx[j]) + signx[j];
    }
    RESTORE_STACK;
    return yy;
}

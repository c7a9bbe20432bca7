/*
 * Single-precision math for libopus's float build (force-included into every
 * libopus source by cmake/deps/opus.cmake, after the C library's <math.h>).
 *
 * libopus's float code calls the double-precision functions (sqrt, log, exp,
 * cos, floor, ...) on float values and casts the result back to float. The
 * Cortex-M4F has a single-precision FPU only: every double operation runs in
 * software and costs tens of instructions. Here each of those functions is
 * mapped to its float version.
 *
 * sqrt, floor, ceil and fabs of a float give the same float either way (the
 * float result is exact, or the double result rounds to it). The
 * approximated functions (log, log10, exp, pow, cos, sin) may differ in the
 * last bit of the float: the target test qemu_opus_packets holds the encoded
 * packets equal to those of the double-precision build.
 *
 * Together with -fsingle-precision-constant (unsuffixed constants are float)
 * and -fno-math-errno (sqrtf becomes the FPU's square root instruction).
 */
#ifndef OPUS_FLOAT_MATH_H
#define OPUS_FLOAT_MATH_H

#include <math.h>

/* floorf without a library call: the core has no rounding instruction of its
 * own, but converts to integer (towards zero) and back in two instructions.
 * Exactly floorf: magnitudes from 2^23 up (and NaN, infinities) are already
 * whole; below, the truncated value is the floor for x >= 0 and one more
 * than it for negative x with a fraction; a whole x (-0 too) comes back as
 * it is. */
static inline float opus_floor_f32(float x)
{
    if (!(fabsf(x) < 8388608.0f))
    {
        return x;
    }
    const float t = (float)(int)x;
    if (t == x)
    {
        return x;
    }
    return (t > x) ? t - 1.0f : t;
}

#define sqrt(x) sqrtf(x)
#define floor(x) opus_floor_f32(x)
#define ceil(x) ceilf(x)
#define fabs(x) fabsf(x)
#define log(x) logf(x)
#define log10(x) log10f(x)
#define exp(x) expf(x)
#define pow(x, y) powf(x, y)
#define cos(x) cosf(x)
#define sin(x) sinf(x)

#endif /* OPUS_FLOAT_MATH_H */

/* libopus's single-precision math header defines macros over the C math
 * names, so it is reached from C, as libopus itself does. */
#include "opus_float_math.h"

float test_opus_floor(float x)
{
    return floor(x);
}

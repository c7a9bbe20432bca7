/* libopus's internal CELT types are C only: the C++ tests reach the forward
 * MDCT of the 48 kHz / 960-sample mode (the one the encoder uses) through
 * this file, in the library's version and in ours. */
/* First, as libopus's own sources have it (a forced include there). */
#include "opus_overrides.h"

#include "modes.h"
#include "opus_custom.h"

/* Samples per MDCT at `shift` (1920 at 0 down to 240 at 3); 0 without mode. */
int test_mdct_size(int shift)
{
    int err = 0;
    const CELTMode *mode = opus_custom_mode_create(48000, 960, &err);
    return (mode != NULL) ? mode->mdct.n >> shift : 0;
}

int test_mdct_overlap(void)
{
    int err = 0;
    const CELTMode *mode = opus_custom_mode_create(48000, 960, &err);
    return (mode != NULL) ? mode->overlap : 0;
}

/* Both MDCTs of `in` (N/2 + overlap samples, left as they are) into
 * outputs of N/2 * stride values. */
void test_mdct_forward_both(int shift, int stride, float *in, float *out_lib, float *out_ours)
{
    int err = 0;
    const CELTMode *mode = opus_custom_mode_create(48000, 960, &err);
    clt_mdct_forward_c(&mode->mdct, in, out_lib, mode->window, mode->overlap, shift, stride, 0);
    opus_mdct_forward_fast(&mode->mdct, in, out_ours, mode->window, mode->overlap, shift, stride);
}

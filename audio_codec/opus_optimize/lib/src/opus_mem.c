/*
 * Word copies, moves and clears of libopus's arrays: the portable versions,
 * over the C library (the Cortex-M4F has its own, opus_mem_m4f.S).
 */
#include <string.h>

#include "opus_overrides.h"

void opus_copy_words(void *dst, const void *src, unsigned words)
{
    memcpy(dst, src, (size_t)words * 4u);
}

void opus_move_words(void *dst, const void *src, unsigned words)
{
    memmove(dst, src, (size_t)words * 4u);
}

void opus_clear_words(void *dst, unsigned words)
{
    memset(dst, 0, (size_t)words * 4u);
}

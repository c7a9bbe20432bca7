/*
 * Word copies, moves and clears of libopus's arrays on the Cortex-M4F
 * (OPUS_COPY, OPUS_MOVE and OPUS_CLEAR of arrays with 4-byte elements; see
 * include/opus_overrides.h).
 *
 * Eight words per load-multiple/store-multiple pair: the encoder moves about
 * 20 KB of samples per frame between its buffers, and the C library's
 * routines spend one instruction per word on it (plus their size and
 * alignment checks, which these callers do not need).
 *
 *   void opus_copy_words(void *dst, const void *src, unsigned words);
 *   void opus_move_words(void *dst, const void *src, unsigned words);
 *   void opus_clear_words(void *dst, unsigned words);
 *
 * dst and src are 4-byte aligned. opus_move_words allows the areas to
 * overlap: it copies upwards when dst is below src (every source word is
 * read before the store that could reach it) and downwards otherwise.
 */
    .syntax unified
    .thumb
    .text

/* Moves r2 words from r1 to r0, eight at a time with the load/store-multiple
 * pair `ldm`/`stm`, then one at a time with the single load and store
 * `tail_ld`/`tail_st` (upwards with post-increment, or downwards with
 * pre-decrement). */
    .macro MOVE_WORDS ldm, stm, tail_ld, tail_st
    subs    r2, r2, #8
    blo     2f
    push    {r4-r10}
1:  \ldm   r1!, {r3-r10}
    \stm   r0!, {r3-r10}
    subs    r2, r2, #8
    bhs     1b
    pop     {r4-r10}
2:  adds    r2, r2, #8
    beq     4f
3:  \tail_ld
    \tail_st
    subs    r2, r2, #1
    bne     3b
4:  bx      lr
    .endm

    .global opus_copy_words
    .type opus_copy_words, %function
    .thumb_func
opus_copy_words:
    MOVE_WORDS ldmia, stmia, "ldr r3, [r1], #4", "str r3, [r0], #4"
    .size opus_copy_words, . - opus_copy_words

    .global opus_move_words
    .type opus_move_words, %function
    .thumb_func
opus_move_words:
    cmp     r0, r1
    bls     opus_copy_words
    add     r0, r0, r2, lsl #2
    add     r1, r1, r2, lsl #2
    MOVE_WORDS ldmdb, stmdb, "ldr r3, [r1, #-4]!", "str r3, [r0, #-4]!"
    .size opus_move_words, . - opus_move_words

    .global opus_clear_words
    .type opus_clear_words, %function
    .thumb_func
opus_clear_words:
    movs    r2, #0
    subs    r1, r1, #8
    blo     2f
    push    {r4-r9}
    movs    r3, #0
    movs    r4, #0
    movs    r5, #0
    movs    r6, #0
    movs    r7, #0
    movs    r8, #0
    movs    r9, #0
1:  stmia   r0!, {r2-r9}
    subs    r1, r1, #8
    bhs     1b
    pop     {r4-r9}
2:  adds    r1, r1, #8
    beq     4f
3:  str     r2, [r0], #4
    subs    r1, r1, #1
    bne     3b
4:  bx      lr
    .size opus_clear_words, . - opus_clear_words

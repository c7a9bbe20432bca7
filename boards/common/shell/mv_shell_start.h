/*
 * Between the shell's common part and each board's part: what main does
 * once the stack is up, and the board part's own statics.
 */
#ifndef MV_SHELL_START_H
#define MV_SHELL_START_H

#include "mv_shell.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Button set-up (images with buttons), the start function, the loop.
     * Never returns. */
    __attribute__((noreturn)) void mv_shell_start_image(const mv_shell_image_t *psImage);

    /* The board part's statics back to their power-on values. */
    void mv_shell_board_reset_state(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_START_H */

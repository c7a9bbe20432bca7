/*
 * Between the bare-metal shell's common part and each board's part: what
 * main does once the stack is up.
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

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_START_H */

/*
 * TEST APPLICATION, not a product: the smallest application the shell test
 * images run on their board's shell. It takes the place an application
 * takes in a product image (a handler of its own after the framework's,
 * an initialiser, a start function) and shows that the stack came up: it
 * resets the device and prints when the reset completes, and prints each
 * button code the shell's button polling reports.
 */
#ifndef SHELL_TEST_APP_H
#define SHELL_TEST_APP_H

#include "wsf_os.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Prints "ShellTestHandlerInit\n" and keeps the id. */
    void ShellTestHandlerInit(wsfHandlerId_t handlerId);
    /* Prints "Shell test: reset complete\n" on the device manager's reset
     * complete. */
    void ShellTestHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);
    /* Registers the callbacks, then resets the device. */
    void ShellTestStart(void);

#ifdef __cplusplus
}
#endif

#endif /* SHELL_TEST_APP_H */

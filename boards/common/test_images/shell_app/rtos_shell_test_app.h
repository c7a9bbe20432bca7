/*
 * TEST APPLICATION, not a product: what the RTOS shell test images run in
 * their radio task. It is the proximity tag (tag_api.h) with one scheduler
 * timer of its own: a 1 s timer, started with the tag and restarted at
 * every expiry, whose expiries are printed with the kernel ticks since the
 * timer was started, "Shell test: 1 s timer after %u kernel ticks\n". Its
 * handler takes the tag's place in the bring-up row and passes everything
 * else to the tag's handler.
 */
#ifndef RTOS_SHELL_TEST_APP_H
#define RTOS_SHELL_TEST_APP_H

#include "wsf_os.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The test timer's message event (the tag's own timer is 0xA0). */
#define RTOS_SHELL_TEST_TIMER_IND 0xAF

    /* TagHandlerInit, and the test timer bound to the handler. */
    void RtosShellTestHandlerInit(wsfHandlerId_t handlerId);
    /* The test timer's expiry, or TagHandler. */
    void RtosShellTestHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);
    /* TagStart, then the test timer for 1 s. */
    void RtosShellTestStart(void);
    /* As at power-on (test fixture). */
    void RtosShellTestResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* RTOS_SHELL_TEST_APP_H */

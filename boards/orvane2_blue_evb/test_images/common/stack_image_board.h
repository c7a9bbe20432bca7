/*
 * What the host stack's test images share on the virtual orvane2_blue_evb:
 * start-up as the Orvane2 bare-metal images do it (vectors, clock, trace
 * output, the EM9304 boot) and the main loop that sleeps until the next
 * event, on the bare-metal shell's scheduler time (counter/timer 0, which
 * the bring-up starts); the pools and the EM9304's data-ready handler are
 * em9304_image_runtime.h's. Each image brings up its own stack and
 * application between stack_image_start() and stack_image_run().
 */
#ifndef STACK_IMAGE_BOARD_H
#define STACK_IMAGE_BOARD_H

#include <stdbool.h>
#include <stdint.h>

#include "dm_api.h"
#include "em9304_image_runtime.h"
#include "wsf_os.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Vectors, 48 MHz, trace output with a first line, the radio's cold boot. */
    void stack_image_start(const char *pBanner);

    /* The controller's interrupt on, DmDevReset, then the scheduler until
     * *pDone. */
    void stack_image_run(volatile bool *pDone);

    /* As the applications do: a DM event copied into a message for appId. */
    void stack_image_forward(dmEvt_t *pDmEvt, wsfHandlerId_t appId);

#ifdef __cplusplus
}
#endif

#endif /* STACK_IMAGE_BOARD_H */

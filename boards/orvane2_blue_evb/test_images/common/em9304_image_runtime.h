/*
 * What the EM9304 test images share on the virtual orvane2_blue_evb:
 * start-up as the Orvane2 bare-metal images do it (vectors, clock, trace
 * output, the EM9304 boot), the images' pool table and the EM9304's
 * data-ready path: the bare-metal shell's (mv_shell_orvane2.h), whose ready
 * line interrupt posts a handler that moves the controller's data in slices
 * between other handlers.
 */
#ifndef EM9304_IMAGE_RUNTIME_H
#define EM9304_IMAGE_RUNTIME_H

#include "hw/hw_reg.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Every vector to the unexpected-interrupt trap but the EM9304's SPI master,
     * its ready line and the shell's counter/timer; the image adds its own and
     * installs the table. */
    void em9304_image_vectors(hw_vector_t *pTable, unsigned count);

    /* 48 MHz, trace output with a first line, the radio's cold boot. */
    void em9304_image_start(const char *pBanner);

    /* The scheduler timers on the bare-metal shell's time base (counter/timer
     * 0, as the stack bring-up starts it) and the pools of the images (2928 of
     * 2944 bytes). */
    void em9304_image_pools(void);

    /* Registers the EM9304's data-ready handler (at the bring-up's place for
     * it). */
    void em9304_image_register_data_ready(void);

#ifdef __cplusplus
}
#endif

#endif /* EM9304_IMAGE_RUNTIME_H */

/*
 * A test image of orvane2_blue_evb (not a product image): boots the EM9304
 * with HciDrvRadioBoot(TRUE), brings up the scheduler and the HCI layer,
 * runs the HCI reset sequence over the SPI link to its reset-complete
 * record, prints what the controller reported and returns.
 */
#ifndef EM9304_BOOT_IMAGE_H
#define EM9304_BOOT_IMAGE_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The image's main. */
void em9304_boot_main(void);

/* TRUE once the reset sequence delivered its reset-complete record. */
bool em9304_boot_reset_complete(void);

#ifdef __cplusplus
}
#endif

#endif /* EM9304_BOOT_IMAGE_H */

/*
 * OTA descriptor list for the secure bootloader: one flash page of up to
 * eight image entries (image address OR status bits, 0xFFFFFFFF ends the
 * list) and the OTA pointer register that hands it to the bootloader at the
 * next reset.
 *
 * Call mv_hal_ota_init once per list, then mv_hal_ota_add once per image.
 */
#ifndef MV_HAL_SECURE_OTA_H
#define MV_HAL_SECURE_OTA_H

#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_OTA_MAX_ENTRIES 8u
#define MV_HAL_OTA_ALIGNMENT 0x2000u
#define MV_HAL_OTA_STATUS_PENDING 3u
#define MV_HAL_OTA_END_MARKER 0xFFFFFFFFu

typedef struct
{
    uint32_t pImage; /* image address (bits 0..1 cleared); 0xFFFFFFFF ends */
    uint8_t status;  /* the entry's two status bits */
} mv_hal_ota_status_t;

typedef struct
{
    uint32_t ui32FlashSize;
    uint32_t pOtaDescriptor;
    uint32_t numOta; /* entries added */
} mv_hal_ota_state_t;

extern mv_hal_ota_state_t gSOtaState;
/* No list, as at reset (for host programs that run the firmware many times in
 * one process). */
void mv_hal_ota_reset_state(void);

/* INVALID_ARG for an address beyond the flash, not 8 KB-aligned, inside the
 * secure bootloader or inside the running image; HW_ERR when the page could
 * not be erased (no list then). */
uint32_t mv_hal_ota_init(uint32_t programKey, uint32_t descriptorAddr);
/* INVALID_OPERATION without a list from a successful mv_hal_ota_init;
 * INVALID_ARG for a bad image address; OUT_OF_RANGE with eight entries;
 * HW_ERR when the entry could not be programmed (pointer bits untouched). */
uint32_t mv_hal_ota_add(uint32_t programKey, uint8_t imageMagic, uint32_t imageAddr);
/* Reads up to maxEntries entries of the list at pDescriptor (a flash
 * address), plus a terminator entry when the list ends before that. */
uint32_t mv_hal_get_ota_status(const uint32_t *pDescriptor, uint32_t maxEntries,
                               mv_hal_ota_status_t *pStatus);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_SECURE_OTA_H */

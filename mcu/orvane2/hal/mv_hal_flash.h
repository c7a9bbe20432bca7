/*
 * Boot-ROM services: busy-wait delays, bounded register polls, flash page
 * erase and main-flash programming.
 */
#ifndef MV_HAL_FLASH_H
#define MV_HAL_FLASH_H

#include <stdint.h>

#include "orvane2_regs.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Write-guard key the boot ROM requires for erase and program. */
#define MV_HAL_FLASH_PROGRAM_KEY ORVANE2_FLASH_PROGRAM_KEY

/* Flash geometry. */
#define MV_HAL_FLASH_PAGE_SIZE ORVANE2_FLASH_PAGE_SIZE
#define MV_HAL_FLASH_INSTANCE_SIZE ORVANE2_FLASH_INSTANCE_SIZE

    /* Burns ui32Iterations x 3 core clock cycles. */
    void mv_hal_flash_delay(uint32_t ui32Iterations);

    /* Returns 1 as soon as (register AND mask) == value, checking at most
     * ui32Iterations times with a 12-count delay after each failed check;
     * 0 when it never matched. */
    uint32_t mv_hal_flash_delay_status_change(uint32_t ui32Iterations, uint32_t ui32Address,
                                              uint32_t ui32Mask, uint32_t ui32Value);

    /* Erases one 8 KB page of a flash instance; 0 on success. */
    int mv_hal_flash_page_erase(uint32_t ui32Value, uint32_t ui32FlashInst, uint32_t ui32PageNum);

    /* Programs ui32NumWords words from pui32Src to the flash address ui32Dst;
     * 0 on success (nothing to do for zero words). */
    int mv_hal_flash_program_main(uint32_t ui32Value, uint32_t *pui32Src, uint32_t ui32Dst,
                                  uint32_t ui32NumWords);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_FLASH_H */

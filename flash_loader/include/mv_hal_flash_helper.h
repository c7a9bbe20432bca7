/*
 * Flash helpers of the first-generation Orvane boot ROM, and the chip-level
 * values that the flash algorithm and the virtual board's flash model share:
 * the flash geometry and the write-guard keys.
 *
 * The algorithm calls the helpers only through g_mv_hal_flash. The table lives
 * in the algorithm's data, so a debugger that loads the algorithm loads the
 * entry addresses with it.
 */
#ifndef MV_HAL_FLASH_HELPER_H
#define MV_HAL_FLASH_HELPER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- First-generation flash geometry ---------------------------------------- */
#define ORVANE_FLASH_BASE 0x00000000u
#define ORVANE_FLASH_INSTANCES 2u
#define ORVANE_FLASH_INSTANCE_SIZE 0x00040000u /* 256 KB per instance */
#define ORVANE_FLASH_SIZE (ORVANE_FLASH_INSTANCES * ORVANE_FLASH_INSTANCE_SIZE)
#define ORVANE_FLASH_PAGE_SIZE 0x00000800u /* 2 KB, the erase and programming unit */
#define ORVANE_FLASH_PAGES_PER_INSTANCE (ORVANE_FLASH_INSTANCE_SIZE / ORVANE_FLASH_PAGE_SIZE)
#define ORVANE_FLASH_ERASED_BYTE 0xFFu

/* ---- Write-guard keys the ROM helpers check before they act (32 bits) ------- */
/* Main-flash erase and program. */
#define MV_HAL_FLASH_PROGRAM_KEY 0x3B9D6E41u
/* OTP program. */
#define MV_HAL_FLASH_OTP_KEY 0x5C71A2E8u

/*
 * The eight flash entry points of the boot ROM, in ROM order. Each helper
 * takes its key first and returns 0 on success. The algorithm calls the first
 * three; the signatures of the SRAM-resident variants follow their
 * flash-resident counterparts.
 */
typedef struct mv_hal_flash_helper_struct
{
    /* Erases one whole instance. */
    int (*mv_hal_flash_mass_erase)(uint32_t ui32Value, uint32_t ui32FlashInst);
    /* Erases one 2 KB page of an instance. */
    int (*mv_hal_flash_page_erase)(uint32_t ui32Value, uint32_t ui32FlashInst,
                                   uint32_t ui32PageNum);
    /* Programs ui32NumWords words from pui32Src to the flash address pui32Dst. */
    int (*mv_hal_flash_program_main)(uint32_t ui32Value, uint32_t *pui32Src, uint32_t *pui32Dst,
                                     uint32_t ui32NumWords);
    int (*mv_hal_flash_program_otp)(uint32_t ui32Value, uint32_t ui32FlashInst,
                                    uint32_t *pui32Src, uint32_t ui32Offset,
                                    uint32_t ui32NumWords);
    int (*mv_hal_flash_program_main_sram)(uint32_t ui32Value, uint32_t *pui32Src,
                                          uint32_t *pui32Dst, uint32_t ui32NumWords);
    int (*mv_hal_flash_program_otp_sram)(uint32_t ui32Value, uint32_t ui32FlashInst,
                                         uint32_t *pui32Src, uint32_t ui32Offset,
                                         uint32_t ui32NumWords);
    int (*mv_hal_flash_erase_main_pages_sram)(uint32_t ui32Value, uint32_t ui32FlashInst,
                                              uint32_t ui32PageNum);
    int (*mv_hal_flash_mass_erase_sram)(uint32_t ui32Value, uint32_t ui32FlashInst);
} g_mv_hal_flash_t;

extern g_mv_hal_flash_t g_mv_hal_flash;

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_FLASH_HELPER_H */

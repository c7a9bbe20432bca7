/*
 * Boot-ROM entry points. Every routine the firmware calls in a chip's boot ROM
 * is a member of one table: on silicon each member is the routine's fixed
 * Thumb entry address, on the host the virtual board's model routine.
 *
 * Drivers call through hw_bootrom()->member, never through a literal address.
 */
#ifndef HW_BOOTROM_H
#define HW_BOOTROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fixed Thumb entry addresses shared by the second- and third-generation ROMs. */
#define HW_BOOTROM_FLASH_MASS_ERASE 0x0800004Du
#define HW_BOOTROM_FLASH_PAGE_ERASE 0x08000051u
#define HW_BOOTROM_FLASH_PROGRAM_MAIN 0x08000055u
#define HW_BOOTROM_FLASH_PROGRAM_OTP 0x08000059u
#define HW_BOOTROM_FLASH_PROGRAM_MAIN_SRAM 0x0800005Du
#define HW_BOOTROM_FLASH_PROGRAM_OTP_SRAM 0x08000061u
#define HW_BOOTROM_FLASH_ERASE_MAIN_PAGES_SRAM 0x08000065u
#define HW_BOOTROM_FLASH_MASS_ERASE_SRAM 0x08000069u
#define HW_BOOTROM_LOAD_WORD 0x08000075u
#define HW_BOOTROM_DELAY 0x0800009Du

typedef struct hw_bootrom_t
{
    /* Burns three core clock cycles per count. */
    void (*delay)(uint32_t count);
    /* Flash helpers; each takes the flash write-guard key first, 0 is success. */
    int (*flash_mass_erase)(uint32_t key, uint32_t instance);
    int (*flash_page_erase)(uint32_t key, uint32_t instance, uint32_t page);
    int (*flash_program_main)(uint32_t key, uint32_t *src, uint32_t *dst, uint32_t words);
    int (*flash_program_otp)(uint32_t key, uint32_t instance, uint32_t *src, uint32_t offset,
                             uint32_t words);
    /* Word loader: reads one word of flash while flash timing may change. */
    uint32_t (*load_word)(uint32_t addr);
} hw_bootrom_t;

const hw_bootrom_t *hw_bootrom(void);

#ifdef __cplusplus
}
#endif

#endif /* HW_BOOTROM_H */

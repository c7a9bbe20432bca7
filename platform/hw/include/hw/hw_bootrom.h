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

/* Fixed Thumb entry addresses, the same in every generation's boot ROM. */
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
/* Not in the boot ROM: the Orvane3 secure bootloader's version routine, at a
 * fixed Thumb entry in the flash the bootloader occupies. */
#define HW_BOOTROM_SBL_VERSION 0x000001D1u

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
    /* Orvane3 secure bootloader version: stores its version word, 0 is success. */
    uint32_t (*sbl_version)(uint32_t *version);
} hw_bootrom_t;

const hw_bootrom_t *hw_bootrom(void);

/*
 * Entry pointer of the boot-ROM routine at a fixed Thumb address, for code
 * that carries its own table of ROM entry points in its image (the flash
 * algorithm, whose table the debugger loads together with its code).
 *
 * On silicon it is the address itself, a constant the compiler places in the
 * image. On the host it is a routine that forwards to the routine installed in
 * hw_bootrom() at the time of the call, so a table filled before any virtual
 * board exists still reaches the chip model of the board that is live when it
 * is called; entries the board has no routine for give 0.
 */
#if defined(__arm__)
#define HW_BOOTROM_ENTRY(addr) ((uintptr_t)(addr))
#else
static inline void hw_bootrom_fwd_delay(uint32_t count) { hw_bootrom()->delay(count); }
static inline int hw_bootrom_fwd_flash_mass_erase(uint32_t key, uint32_t instance)
{
    return hw_bootrom()->flash_mass_erase(key, instance);
}
static inline int hw_bootrom_fwd_flash_page_erase(uint32_t key, uint32_t instance, uint32_t page)
{
    return hw_bootrom()->flash_page_erase(key, instance, page);
}
static inline int hw_bootrom_fwd_flash_program_main(uint32_t key, uint32_t *src, uint32_t *dst,
                                                    uint32_t words)
{
    return hw_bootrom()->flash_program_main(key, src, dst, words);
}
static inline int hw_bootrom_fwd_flash_program_otp(uint32_t key, uint32_t instance, uint32_t *src,
                                                   uint32_t offset, uint32_t words)
{
    return hw_bootrom()->flash_program_otp(key, instance, src, offset, words);
}
static inline uint32_t hw_bootrom_fwd_load_word(uint32_t addr) { return hw_bootrom()->load_word(addr); }

static inline uintptr_t hw_bootrom_entry(uint32_t addr)
{
    switch (addr)
    {
        case HW_BOOTROM_DELAY:
            return (uintptr_t)&hw_bootrom_fwd_delay;
        case HW_BOOTROM_FLASH_MASS_ERASE:
            return (uintptr_t)&hw_bootrom_fwd_flash_mass_erase;
        case HW_BOOTROM_FLASH_PAGE_ERASE:
            return (uintptr_t)&hw_bootrom_fwd_flash_page_erase;
        case HW_BOOTROM_FLASH_PROGRAM_MAIN:
            return (uintptr_t)&hw_bootrom_fwd_flash_program_main;
        case HW_BOOTROM_FLASH_PROGRAM_OTP:
            return (uintptr_t)&hw_bootrom_fwd_flash_program_otp;
        case HW_BOOTROM_LOAD_WORD:
            return (uintptr_t)&hw_bootrom_fwd_load_word;
        default:
            return 0u;
    }
}
#define HW_BOOTROM_ENTRY(addr) hw_bootrom_entry(addr)
#endif

#ifdef __cplusplus
}
#endif

#endif /* HW_BOOTROM_H */

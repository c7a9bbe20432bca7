/*
 * Flash access of the over-the-air update server on the Orvane2 images that
 * run above the multiboot bootloader: a flash interface record whose page
 * operations keep off the bootloader (below 0x4000) and its flag page
 * (0x6000-0x7FFF), and the running image's description from the flag page.
 *
 * The update server reaches flash only through g_pFlash, so another flash
 * (an external one) can stand in by pointing it at another record. Entries
 * of a record may be null; callers skip them.
 *
 * Called from the BLE scheduler task only.
 */
#ifndef MV_MULTIBOOT_H
#define MV_MULTIBOOT_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_bootloader.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct
    {
        uint32_t flashPageSize;
        uint32_t flashSectorSize;
        int (*flash_init)(void);
        int (*flash_deinit)(void);
        int (*flash_enable)(void);
        int (*flash_disable)(void);
        /* Copies `length` bytes of flash from `source` to the RAM at `destination`. */
        int (*flash_read_page)(uintptr_t destination, uint32_t *source, uint32_t length);
        /* Erases the page at `destination` and programs `length` bytes of RAM there. */
        int (*flash_write_page)(uint32_t destination, uint32_t *source, uint32_t length);
        /* Erases the sector holding `address`. */
        int (*flash_erase_sector)(uint32_t address);
        /* Programs `length` bytes of RAM at `destination` without an erase:
         * for a page known to be erased since it was last written. */
        int (*flash_program_page)(uint32_t destination, uint32_t *source, uint32_t length);
    } mv_multiboot_flash_info_t;

    /* The internal flash: 8 KB pages and sectors, the four page operations
     * below, no init, deinit, enable or disable. */
    extern const mv_multiboot_flash_info_t g_intFlash;
    /* The record in use; g_intFlash at start. */
    extern const mv_multiboot_flash_info_t *g_pFlash;

    /*
     * True when the `size` bytes from `address` lie in flash this system may
     * touch: from 0x4000 to the last byte of flash, and neither on the flag page
     * (0x6000-0x7FFF) nor across its start. The flash size comes from the
     * chip's device information, read at the first call and kept.
     */
    bool check_flash_address_range(uint32_t address, uint32_t size);

    /*
     * Copies ui32Length bytes of flash starting at the flash address pSrc to the
     * RAM at ui32DestAddr, through the hardware seam's flash accessor (pSrc is
     * never dereferenced). Returns -1 when the flash range is refused, else 0.
     */
    int mv_multiboot_flash_read_page(uintptr_t ui32DestAddr, uint32_t *pSrc, uint32_t ui32Length);

    /*
     * Erases the page at ui32DestAddr and programs ui32Length bytes from pSrc
     * there. Returns -1 when the flash range is refused, -2 when the boot ROM
     * failed to erase or program, else 0.
     */
    int mv_multiboot_flash_write_page(uint32_t ui32DestAddr, uint32_t *pSrc, uint32_t ui32Length);

    /*
     * Programs ui32Length bytes from pSrc at ui32DestAddr without erasing
     * (the page must have been erased). Returns -1 when the flash range is
     * refused, -2 when the boot ROM failed to program, else 0.
     */
    int mv_multiboot_flash_program_page(uint32_t ui32DestAddr, uint32_t *pSrc, uint32_t ui32Length);

    /*
     * Erases the page holding ui32DestAddr. Returns -1 when the address is
     * refused (checked as a 4-byte range), -2 when the boot ROM failed, else 0.
     */
    int mv_multiboot_flash_erase_page(uint32_t ui32DestAddr);

    /*
     * The running image's link address and length from the image record at
     * 0x6000: true when the record's checksum holds, false (outputs untouched)
     * otherwise.
     */
    bool mv_multiboot_get_main_image_info(uint32_t *pui32LinkAddr, uint32_t *pui32Length);

    /* Power-on state of this module (the kept flash size, g_pFlash). */
    void mv_multiboot_reset_state(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_MULTIBOOT_H */

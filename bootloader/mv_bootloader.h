/*
 * What the updatable Orvane2 images share with the multiboot bootloader
 * below them: the flag page's two records, the CRC-32 the bootloader checks
 * them and the stored images with, and the page erase and program helpers
 * on the boot ROM's flash routines.
 *
 * Flash layout (8 KB pages):
 *     0x00000-0x03FFF  the bootloader (never written from here)
 *     0x04000-0x05FFF  free
 *     0x06000-0x07FFF  flag page: image record at 0x6000, OTA pointer word at
 *                      0x6100, OTA descriptor at 0x6104
 *     0x08000-...      the running application
 *     0x30000-0xFFFFF  storage for a new image
 *
 * Records live in flash as little-endian words and are read through the
 * hardware seam's flash accessor into RAM copies, never through a pointer
 * into flash.
 */
#ifndef MV_BOOTLOADER_H
#define MV_BOOTLOADER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Flag page and what it holds. */
#define MV_BOOTLOADER_FLAG_PAGE 0x00006000u
#define MV_BOOTLOADER_IMAGE_RECORD MV_BOOTLOADER_FLAG_PAGE
#define MV_BOOTLOADER_OTA_POINTER 0x00006100u
#define MV_BOOTLOADER_OTA_DESCRIPTOR 0x00006104u
/* Start of the updatable images, above the bootloader and its flag page. */
#define MV_BOOTLOADER_APP_BASE 0x00008000u
/* The lowest address this system writes. */
#define MV_BOOTLOADER_FREE_BASE 0x00004000u
/* OTA descriptor magic. */
#define MV_MULTIBOOT_OTA_MAGIC 0xDEADCAFEu
/* OTA descriptor option: the image's data type is not zero. */
#define MV_MULTIBOOT_OTA_OPT_DATA_TYPE 0x00000002u

    /* Main image record at 0x6000 (36 bytes; the bootloader writes it). */
    typedef struct
    {
        uint32_t pui32LinkAddress;     /* link (start) address of the running image */
        uint32_t ui32NumBytes;         /* its length in bytes */
        uint32_t ui32CRC;              /* its CRC */
        uint32_t ui32OverrideGPIO;     /* the bootloader's override pin */
        uint32_t ui32OverridePolarity; /* that pin's active level */
        uint32_t pui32StackPointer;    /* initial stack pointer */
        uint32_t pui32ResetVector;     /* reset vector */
        uint32_t bEncrypted;           /* encrypted-image flag */
        uint32_t ui32Checksum;         /* CRC (below) of the 32 bytes before it */
    } mv_bootloader_image_t;

    /* OTA descriptor at 0x6104 (36 bytes; the update server writes it and the
     * bootloader installs what it names at the next reset). */
    typedef struct
    {
        uint32_t magicNum;         /* MV_MULTIBOOT_OTA_MAGIC */
        uint32_t pui32LinkAddress; /* link address of the new image */
        uint32_t ui32NumBytes;     /* image bytes, without the security information */
        uint32_t ui32ImageCrc;     /* CRC of the stored data (security information + image) */
        uint32_t secInfoLen;       /* bytes of security information */
        uint32_t ui32Options;      /* MV_MULTIBOOT_OTA_OPT_DATA_TYPE or 0 */
        uint32_t pui32SecInfoPtr;  /* flash address of the security information */
        uint32_t pui32ImageAddr;   /* flash address of the image */
        uint32_t ui32Crc;          /* CRC of the 32 bytes before it */
    } mv_multiboot_ota_t;

#define MV_BOOTLOADER_RECORD_BYTES 36u

    /* The 256-entry table of the CRC below. */
    extern const uint32_t g_pui32CRC32Table[256];

    /*
     * CRC-32 with polynomial 0x1EDC6F41, most significant bit first, no final
     * XOR: continues the running value in *pui32CRC over ui32NumBytes bytes of
     * RAM. Every use here starts from 0. "123456789" gives 0xC052A8C8.
     */
    void mv_bootloader_partial_crc32(const void *pvData, uint32_t ui32NumBytes, uint32_t *pui32CRC);

    /*
     * True when the CRC from 0 over the first size - 4 bytes of the RAM copy
     * equals its last word (the word that ends at byte `size`, rounded down to a
     * word). A size below 4 holds no checksum and is false.
     */
    bool mv_bootloader_validate_structure(uint32_t *pInfo, uint32_t size);

    /*
     * Erases the 8 KB page holding ui32Addr with the boot ROM's page erase
     * (instance = address bit 19, page = bits 18..13), interrupts masked for the
     * call and restored after. Returns the boot ROM's result, 0 on success.
     */
    int mv_bootloader_erase_flash_page(uint32_t ui32Addr);

    /*
     * Erases the page at ui32WriteAddr, then programs (numBytes + 3) / 4 words
     * from pui32ReadAddr there (a length that is not a whole number of words
     * programs the word it ends in), interrupts masked for each boot-ROM call.
     * Returns the first failing boot-ROM result (nothing is programmed after a
     * failed erase), 0 on success. The caller compares what was written.
     */
    int mv_bootloader_program_flash_page(uint32_t ui32WriteAddr, uint32_t *pui32ReadAddr,
                                         uint32_t numBytes);

    /*
     * Programs (numBytes + 3) / 4 words from pui32ReadAddr at ui32WriteAddr
     * without an erase (programming only clears bits, so the flash there
     * must be erased for the words to read back as given), interrupts masked
     * for the boot-ROM call. Returns its result, 0 on success.
     */
    int mv_bootloader_program_flash(uint32_t ui32WriteAddr, uint32_t *pui32ReadAddr,
                                    uint32_t numBytes);

    /*
     * Programs one word at ui32Addr without an erase (programming only
     * clears bits), interrupts masked for the boot-ROM call. Returns its
     * result, 0 on success. Clears the OTA pointer word, which must not cost
     * the image record beside it an erase.
     */
    int mv_bootloader_program_flash_word(uint32_t ui32Addr, uint32_t ui32Value);

#ifdef __cplusplus
}
#endif

#endif /* MV_BOOTLOADER_H */

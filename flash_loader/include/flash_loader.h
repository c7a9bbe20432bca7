/*
 * Debugger flash programming algorithm for the first-generation Orvane chip
 * (512 KB of flash in two instances of 256 KB, 2 KB pages).
 *
 * A debugger loads the algorithm into RAM at an address of its choosing, sets
 * the static base register to where the data went, reads FlashDevice from the
 * image file and calls the entry points below: Init, any number of erase and
 * program calls, then UnInit. Every entry returns 0 for success and non-zero
 * for failure; ROM helper results are passed through unchanged.
 *
 * The record layouts follow the published CMSIS flash-algorithm interface.
 */
#ifndef FLASH_LOADER_H
#define FLASH_LOADER_H

#include <stdint.h>

#include "mv_hal_flash_helper.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FLASH_DRV_VERS 0x0101u /* driver interface version */
#define FLASH_DEVICE_NAME_SIZE 128u
#define FLASH_SECTOR_NUM 512u /* entries of the sector list */
#define FLASH_SECTOR_END 0xFFFFFFFFu

/* Device types. */
#define FLASH_UNKNOWN 0u
#define FLASH_ONCHIP 1u

/* Size of the sector area with the same sector size from AddrSector on. */
struct FlashSectors
{
    uint32_t szSector;
    uint32_t AddrSector;
};

struct FlashDevice
{
    uint16_t Vers;
    char DevName[FLASH_DEVICE_NAME_SIZE];
    uint16_t DevType;
    uint32_t DevAdr;
    uint32_t szDev;
    uint32_t szPage;
    uint32_t Res;
    uint8_t valEmpty;
    uint32_t toProg;  /* ms, time-out of one ProgramPage call */
    uint32_t toErase; /* ms, time-out of one erase call */
    struct FlashSectors sectors[FLASH_SECTOR_NUM];
};

/* Read by the debugger from the image file (section DevDscr). */
extern const struct FlashDevice FlashDevice;

/* Staging buffer of ProgramPage: one page, word-aligned for the ROM helper. */
#define FLASH_LOADER_BUFFER_BYTES ORVANE_FLASH_PAGE_SIZE
extern uint32_t g_aligned_buffer[FLASH_LOADER_BUFFER_BYTES / 4u];

int Init(uint32_t adr, uint32_t clk, uint32_t fnc);
int UnInit(uint32_t fnc);
int EraseChip(void);
int EraseSector(uint32_t adr);
int ProgramPage(uint32_t adr, uint32_t sz, uint8_t *buf);

#ifdef __cplusplus
}
#endif

#endif /* FLASH_LOADER_H */

// Device description the debugger reads from the algorithm's image file. The
// algorithm's code never reads it: the debugger does not load this section.
#include <stddef.h>

#include "flash_loader.h"

// The debugger reads the record by the published offsets, not by our struct.
static_assert(offsetof(struct FlashDevice, Vers) == 0);
static_assert(offsetof(struct FlashDevice, DevName) == 2);
static_assert(offsetof(struct FlashDevice, DevType) == 130);
static_assert(offsetof(struct FlashDevice, DevAdr) == 132);
static_assert(offsetof(struct FlashDevice, szDev) == 136);
static_assert(offsetof(struct FlashDevice, szPage) == 140);
static_assert(offsetof(struct FlashDevice, Res) == 144);
static_assert(offsetof(struct FlashDevice, valEmpty) == 148);
static_assert(offsetof(struct FlashDevice, toProg) == 152);
static_assert(offsetof(struct FlashDevice, toErase) == 156);
static_assert(offsetof(struct FlashDevice, sectors) == 160);
static_assert(sizeof(struct FlashDevice) == 4256);

extern "C" {

__attribute__((section("DevDscr"), used)) const struct FlashDevice FlashDevice = {
    .Vers = FLASH_DRV_VERS,
    .DevName = "Morvu Micro Orvane",
    .DevType = FLASH_ONCHIP,
    .DevAdr = ORVANE_FLASH_BASE,
    .szDev = ORVANE_FLASH_SIZE,
    .szPage = ORVANE_FLASH_PAGE_SIZE,
    .Res = 0u,
    .valEmpty = ORVANE_FLASH_ERASED_BYTE,
    .toProg = 100u,
    .toErase = 3000u,
    // One run of 2 KB sectors from the start of flash, then the end marker;
    // the remaining entries stay zero.
    .sectors =
        {
            {ORVANE_FLASH_PAGE_SIZE, 0x00000000u},
            {FLASH_SECTOR_END, FLASH_SECTOR_END},
        },
};

} // extern "C"

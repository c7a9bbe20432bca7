/* The algorithm's headers compile as C: a C flash host can use the records. */
#include "flash_loader.h"
#include "mv_hal_flash_helper.h"

uint32_t flash_loader_header_c_test_size(void);

uint32_t flash_loader_header_c_test_size(void)
{
    struct FlashSectors end = {FLASH_SECTOR_END, FLASH_SECTOR_END};
    g_mv_hal_flash_t table = {0};
    (void)table;
    return (uint32_t)sizeof(struct FlashDevice) + end.szSector - FLASH_SECTOR_END;
}

/* The multiboot headers compile as C, with the flag page records at the
 * sizes the bootloader reads. */
#include "mv_bootloader.h"
#include "mv_multiboot.h"

_Static_assert(sizeof(mv_bootloader_image_t) == MV_BOOTLOADER_RECORD_BYTES, "36-byte record");
_Static_assert(sizeof(mv_multiboot_ota_t) == MV_BOOTLOADER_RECORD_BYTES, "36-byte descriptor");
_Static_assert(MV_BOOTLOADER_OTA_DESCRIPTOR == MV_BOOTLOADER_OTA_POINTER + 4u,
               "the descriptor follows its pointer word");

int multibootCHeaderCheck(void);

int multibootCHeaderCheck(void)
{
    return g_pFlash->flash_read_page == mv_multiboot_flash_read_page ? 0 : 1;
}

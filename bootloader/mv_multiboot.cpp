// Flash interface of the update server on the multiboot images.
//
// Ranges are checked in 64-bit arithmetic, so no length can wrap an end
// address back into the allowed range. Flash is only ever read through the
// seam's accessor (the host cannot map low addresses; on the target it is a
// plain read). The boot ROM's erase and program results reach the caller as
// -2, so a failed erase is not taken for an erased page.
#include "mv_multiboot.h"

#include "hw/hw_reg.h"
#include "mv_hal_mcuctrl.h"

namespace
{

constexpr int kRefused = -1;
constexpr int kFlashFailed = -2;
constexpr uint32_t kPageSize = 0x2000u;

// The chip's flash size, read from the device information on first use.
uint32_t s_flashSize;

uint32_t flashSize()
{
    if (s_flashSize == 0u)
    {
        mv_hal_mcuctrl_device_t device = {};
        mv_hal_mcuctrl_device_info_get(&device);
        s_flashSize = device.ui32FlashSize;
    }
    return s_flashSize;
}

} // namespace

extern "C" const mv_multiboot_flash_info_t g_intFlash = {
    kPageSize,
    kPageSize,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    mv_multiboot_flash_read_page,
    mv_multiboot_flash_write_page,
    mv_multiboot_flash_erase_page,
    mv_multiboot_flash_program_page,
};

extern "C"
{
    const mv_multiboot_flash_info_t *g_pFlash = &g_intFlash;
}

extern "C" bool check_flash_address_range(uint32_t address, uint32_t size)
{
    const uint64_t last = static_cast<uint64_t>(address) + size - 1u;
    if (address < MV_BOOTLOADER_FREE_BASE || last >= flashSize())
    {
        return false;
    }
    if (address >= MV_BOOTLOADER_FLAG_PAGE && address < MV_BOOTLOADER_APP_BASE)
    {
        return false;
    }
    return !(address < MV_BOOTLOADER_FLAG_PAGE && last >= MV_BOOTLOADER_FLAG_PAGE);
}

extern "C" int mv_multiboot_flash_read_page(uintptr_t ui32DestAddr, uint32_t *pSrc,
                                            uint32_t ui32Length)
{
    const uintptr_t source = reinterpret_cast<uintptr_t>(pSrc);
    if (source > UINT32_MAX ||
        !check_flash_address_range(static_cast<uint32_t>(source), ui32Length))
    {
        return kRefused;
    }
    hw_flash_read(static_cast<uint32_t>(source), reinterpret_cast<void *>(ui32DestAddr),
                  ui32Length);
    return 0;
}

extern "C" int mv_multiboot_flash_write_page(uint32_t ui32DestAddr, uint32_t *pSrc,
                                             uint32_t ui32Length)
{
    if (!check_flash_address_range(ui32DestAddr, ui32Length))
    {
        return kRefused;
    }
    return mv_bootloader_program_flash_page(ui32DestAddr, pSrc, ui32Length) == 0 ? 0 : kFlashFailed;
}

extern "C" int mv_multiboot_flash_program_page(uint32_t ui32DestAddr, uint32_t *pSrc,
                                               uint32_t ui32Length)
{
    if (!check_flash_address_range(ui32DestAddr, ui32Length))
    {
        return kRefused;
    }
    return mv_bootloader_program_flash(ui32DestAddr, pSrc, ui32Length) == 0 ? 0 : kFlashFailed;
}

extern "C" int mv_multiboot_flash_erase_page(uint32_t ui32DestAddr)
{
    if (!check_flash_address_range(ui32DestAddr, 4u))
    {
        return kRefused;
    }
    return mv_bootloader_erase_flash_page(ui32DestAddr) == 0 ? 0 : kFlashFailed;
}

extern "C" bool mv_multiboot_get_main_image_info(uint32_t *pui32LinkAddr, uint32_t *pui32Length)
{
    uint32_t record[MV_BOOTLOADER_RECORD_BYTES / 4u];
    hw_flash_read(MV_BOOTLOADER_IMAGE_RECORD, record, sizeof(record));
    if (!mv_bootloader_validate_structure(record, sizeof(record)))
    {
        return false;
    }
    *pui32LinkAddr = record[0];
    *pui32Length = record[1];
    return true;
}

extern "C" void mv_multiboot_reset_state(void)
{
    s_flashSize = 0u;
    g_pFlash = &g_intFlash;
}

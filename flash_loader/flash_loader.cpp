// Debugger flash programming algorithm: erases and programs the first-generation
// chip's flash through the boot-ROM helpers.
//
// The debugger copies this code and its data into RAM wherever it likes, so the
// code never holds an absolute address of its own: calls are PC-relative and
// the two data objects are reached through the static base register, which the
// debugger points at the loaded data. The only absolute addresses are the ROM
// entries inside g_mv_hal_flash, and those are fixed by the chip.
//
// Apart from the staging buffer's contents nothing survives between calls; the
// debugger may call the entries in any order after Init.
#include "flash_loader.h"

#include "hw/hw_bootrom.h"
#include "hw/hw_static_base.h"

#define FLASH_LOADER_CODE __attribute__((section("PrgCode")))
#define FLASH_LOADER_DATA __attribute__((section("PrgData")))

#define FLASH_LOADER_ROM_ENTRY(member, addr)                                                       \
    reinterpret_cast<decltype(g_mv_hal_flash_t::member)>(HW_BOOTROM_ENTRY(addr))

extern "C" {

FLASH_LOADER_DATA g_mv_hal_flash_t g_mv_hal_flash = {
    FLASH_LOADER_ROM_ENTRY(mv_hal_flash_mass_erase, HW_BOOTROM_FLASH_MASS_ERASE),
    FLASH_LOADER_ROM_ENTRY(mv_hal_flash_page_erase, HW_BOOTROM_FLASH_PAGE_ERASE),
    FLASH_LOADER_ROM_ENTRY(mv_hal_flash_program_main, HW_BOOTROM_FLASH_PROGRAM_MAIN),
    FLASH_LOADER_ROM_ENTRY(mv_hal_flash_program_otp, HW_BOOTROM_FLASH_PROGRAM_OTP),
    FLASH_LOADER_ROM_ENTRY(mv_hal_flash_program_main_sram, HW_BOOTROM_FLASH_PROGRAM_MAIN_SRAM),
    FLASH_LOADER_ROM_ENTRY(mv_hal_flash_program_otp_sram, HW_BOOTROM_FLASH_PROGRAM_OTP_SRAM),
    FLASH_LOADER_ROM_ENTRY(mv_hal_flash_erase_main_pages_sram,
                           HW_BOOTROM_FLASH_ERASE_MAIN_PAGES_SRAM),
    FLASH_LOADER_ROM_ENTRY(mv_hal_flash_mass_erase_sram, HW_BOOTROM_FLASH_MASS_ERASE_SRAM),
};

// Zero-initialised, so the image carries no bytes for it; the linker script
// places it right after g_mv_hal_flash.
uint32_t g_aligned_buffer[FLASH_LOADER_BUFFER_BYTES / 4u];

} // extern "C"

namespace
{

constexpr int kFailure = 1;
constexpr uint32_t kProgramWords = FLASH_LOADER_BUFFER_BYTES / 4u;

[[gnu::always_inline]] inline g_mv_hal_flash_t &helpers()
{
    return *HW_STATIC_BASE_ADDRESS(g_mv_hal_flash);
}

[[gnu::always_inline]] inline uint8_t *staging()
{
    return reinterpret_cast<uint8_t *>(*HW_STATIC_BASE_ADDRESS(g_aligned_buffer));
}

[[gnu::always_inline]] inline bool in_device(uint32_t adr)
{
    // Below the base the difference wraps to a large value.
    return adr - ORVANE_FLASH_BASE < ORVANE_FLASH_SIZE;
}

} // namespace

extern "C" {

FLASH_LOADER_CODE int Init(uint32_t adr, uint32_t clk, uint32_t fnc)
{
    (void)adr;
    (void)clk;
    (void)fnc;
    return 0;
}

FLASH_LOADER_CODE int UnInit(uint32_t fnc)
{
    (void)fnc;
    return 0;
}

FLASH_LOADER_CODE int EraseChip(void)
{
    // Both instances are always erased, so one failing instance still leaves
    // the other blank; either failure fails the call.
    const int first = helpers().mv_hal_flash_mass_erase(MV_HAL_FLASH_PROGRAM_KEY, 0u);
    const int second = helpers().mv_hal_flash_mass_erase(MV_HAL_FLASH_PROGRAM_KEY, 1u);
    return first | second;
}

FLASH_LOADER_CODE int EraseSector(uint32_t adr)
{
    if (!in_device(adr))
    {
        return kFailure;
    }
    const uint32_t instance = (adr >> 18) != 0u ? 1u : 0u;
    const uint32_t page = (adr >> 11) & 0x7Fu;
    return helpers().mv_hal_flash_page_erase(MV_HAL_FLASH_PROGRAM_KEY, instance, page);
}

FLASH_LOADER_CODE int ProgramPage(uint32_t adr, uint32_t sz, uint8_t *buf)
{
    // The ROM helper always writes a whole page's worth of words from the
    // staging buffer, so the page it writes must lie inside the device, and
    // more than one page of input cannot be staged.
    if (sz > FLASH_LOADER_BUFFER_BYTES || !in_device(adr))
    {
        return kFailure;
    }
    const uint32_t dst = adr & ~3u;
    if (ORVANE_FLASH_SIZE - (dst - ORVANE_FLASH_BASE) < FLASH_LOADER_BUFFER_BYTES)
    {
        return kFailure;
    }

    // Bytes past sz are written too; the erased value leaves that flash as it
    // was instead of burning in what an earlier call left in the buffer.
    uint8_t *const out = staging();
    for (uint32_t i = 0; i < sz; i++)
    {
        out[i] = buf[i];
    }
    for (uint32_t i = sz; i < FLASH_LOADER_BUFFER_BYTES; i++)
    {
        out[i] = ORVANE_FLASH_ERASED_BYTE;
    }

    return helpers().mv_hal_flash_program_main(
        MV_HAL_FLASH_PROGRAM_KEY, *HW_STATIC_BASE_ADDRESS(g_aligned_buffer),
        reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(dst)), kProgramWords);
}

} // extern "C"

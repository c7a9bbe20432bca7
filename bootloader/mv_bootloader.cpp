// The multiboot bootloader's CRC-32, record check and flash page helpers.
//
// The CRC table is computed by the compiler from the polynomial and placed
// in flash. The page helpers hand the boot ROM's results back to the caller
// (a failed erase or program is the caller's to report); interrupts stay
// masked only for the time of each boot-ROM call, which runs from ROM while
// the flash is busy.
#include "mv_bootloader.h"

#include "mv_hal_flash.h"
#include "mv_hal_interrupt_master.h"

namespace
{

constexpr uint32_t kPolynomial = 0x1EDC6F41u;

constexpr uint32_t tableEntry(uint32_t index)
{
    uint32_t crc = index << 24;
    for (int bit = 0; bit < 8; bit++)
    {
        crc = (crc & 0x80000000u) != 0u ? (crc << 1) ^ kPolynomial : crc << 1;
    }
    return crc;
}

uint32_t flashInstance(uint32_t address)
{
    return (address >> 19) & 1u;
}

uint32_t flashPage(uint32_t address)
{
    return (address >> 13) & 0x3Fu;
}

} // namespace

#define MV_CRC_E1(n) tableEntry(n)
#define MV_CRC_E4(n) MV_CRC_E1(n), MV_CRC_E1(n + 1), MV_CRC_E1(n + 2), MV_CRC_E1(n + 3)
#define MV_CRC_E16(n) MV_CRC_E4(n), MV_CRC_E4(n + 4), MV_CRC_E4(n + 8), MV_CRC_E4(n + 12)
#define MV_CRC_E64(n) MV_CRC_E16(n), MV_CRC_E16(n + 16), MV_CRC_E16(n + 32), MV_CRC_E16(n + 48)

extern "C" const uint32_t g_pui32CRC32Table[256] = {
    MV_CRC_E64(0u),
    MV_CRC_E64(64u),
    MV_CRC_E64(128u),
    MV_CRC_E64(192u),
};

static_assert(tableEntry(1) == kPolynomial, "table entry 1 is the polynomial");

extern "C" void mv_bootloader_partial_crc32(const void *pvData, uint32_t ui32NumBytes,
                                            uint32_t *pui32CRC)
{
    const auto *bytes = static_cast<const uint8_t *>(pvData);
    uint32_t crc = *pui32CRC;
    for (uint32_t i = 0; i < ui32NumBytes; i++)
    {
        crc = g_pui32CRC32Table[(bytes[i] ^ (crc >> 24)) & 0xFFu] ^ (crc << 8);
    }
    *pui32CRC = crc;
}

extern "C" bool mv_bootloader_validate_structure(uint32_t *pInfo, uint32_t size)
{
    if (size < 4u)
    {
        return false;
    }
    uint32_t crc = 0;
    mv_bootloader_partial_crc32(pInfo, size - 4u, &crc);
    return crc == pInfo[size / 4u - 1u];
}

extern "C" int mv_bootloader_erase_flash_page(uint32_t ui32Addr)
{
    const uint32_t saved = mv_hal_interrupt_master_disable();
    const int result = mv_hal_flash_page_erase(MV_HAL_FLASH_PROGRAM_KEY, flashInstance(ui32Addr),
                                               flashPage(ui32Addr));
    mv_hal_interrupt_master_set(saved);
    return result;
}

extern "C" int mv_bootloader_program_flash(uint32_t ui32WriteAddr, uint32_t *pui32ReadAddr,
                                           uint32_t numBytes)
{
    const uint32_t saved = mv_hal_interrupt_master_disable();
    const int result = mv_hal_flash_program_main(MV_HAL_FLASH_PROGRAM_KEY, pui32ReadAddr,
                                                 ui32WriteAddr, (numBytes + 3u) / 4u);
    mv_hal_interrupt_master_set(saved);
    return result;
}

extern "C" int mv_bootloader_program_flash_page(uint32_t ui32WriteAddr, uint32_t *pui32ReadAddr,
                                                uint32_t numBytes)
{
    const int erased = mv_bootloader_erase_flash_page(ui32WriteAddr);
    if (erased != 0)
    {
        return erased;
    }
    return mv_bootloader_program_flash(ui32WriteAddr, pui32ReadAddr, numBytes);
}

extern "C" int mv_bootloader_program_flash_word(uint32_t ui32Addr, uint32_t ui32Value)
{
    uint32_t word = ui32Value;
    return mv_bootloader_program_flash(ui32Addr, &word, sizeof(word));
}

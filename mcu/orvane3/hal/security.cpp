// Secure-boot information and the security block's CRC-32 engine.

#include <array>

#include "hal_internal.hpp"
#include "hw/hw_bootrom.h"
#include "mv_hal_security.h"

namespace
{
// Identifies one bootloader build by the first two words of flash, which are read from addresses 0
// and 4 and compared as a pair.
struct KnownBuild
{
    uint32_t word0;
    uint32_t word1;
};

// Builds that predate the version routine, by version number.
constexpr std::array<KnownBuild, 3> kKnownBuilds = {{
    {O3_SBL_BUILD0_WORD0, O3_SBL_BUILD0_WORD1},
    {O3_SBL_BUILD1_WORD0, O3_SBL_BUILD1_WORD1},
    {O3_SBL_BUILD2_WORD0, O3_SBL_BUILD2_WORD1},
}};

// The version routine packs its result as a 15-bit version in the low bits and the additional info
// above them. For example, 0x00018003 gives version 3 and additional info 3.
constexpr uint32_t kVersionMask = 0x7FFFu;
constexpr uint32_t kAddInfoShift = 15u;

// The engine covers 1 MB in a few milliseconds; 100 ms of 1-microsecond polls
// is far beyond any request its length field can hold.
constexpr uint32_t kCrcPolls = 100000u;

// Keeps the pointer's value as a 32-bit flash address for hw_flash_read32. The pointer itself is
// never dereferenced.
uint32_t flashAddress(const uint32_t *p)
{
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
} // namespace

extern "C"
{

    // Only the address values of these two pointers are used, as flash addresses 0 and 4.
    const uint32_t *g_pFlash0 = nullptr; // flash address 0
    const uint32_t *g_pFlash4 = reinterpret_cast<const uint32_t *>(uintptr_t{4});

    // info0Version and bSecureBoot are written before any check can fail, so a FAIL return still
    // leaves them set. sblVersion is only set on success.
    uint32_t mv_hal_security_get_info(mv_hal_security_info_t *pSecInfo)
    {
        if (pSecInfo == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        pSecInfo->info0Version = hw_flash_read32(O3_INFO0_VERSION);
        pSecInfo->bSecureBoot =
            (hw_read32(O3_MCUCTRL_BOOTLOADER) & O3_MCUCTRL_BOOTLOADER_SECBOOT) != 0u;
        if ((hw_read32(O3_MCUCTRL_SECURITY_FEATURES) & O3_MCUCTRL_SECURITY_FEATURES_MASK) == 0u)
        {
            return MV_HAL_STATUS_FAIL;
        }

        const uint32_t word0 = hw_flash_read32(flashAddress(g_pFlash0));
        const uint32_t word1 = hw_flash_read32(flashAddress(g_pFlash4));
        // The image magic in the top byte of word 0 must match before either the table or the boot
        // ROM is consulted.
        if ((word0 >> 24) != O3_SBL_IMAGE_MAGIC)
        {
            return MV_HAL_STATUS_FAIL;
        }
        // The table index is the version number. A match at entry 2 gives version 2 with
        // additional info 0, and the boot ROM is not called.
        for (uint32_t version = 0; version < kKnownBuilds.size(); version++)
        {
            if (kKnownBuilds[version].word0 == word0 && kKnownBuilds[version].word1 == word1)
            {
                pSecInfo->sblVersion = version;
                pSecInfo->sblVersionAddInfo = 0u;
                return MV_HAL_STATUS_SUCCESS;
            }
        }

        uint32_t result = 0;
        const uint32_t status = hw_bootrom()->sbl_version(&result);
        // A nonzero boot-ROM status is passed back unchanged, and both sblVersion fields are left
        // as they were.
        if (status != 0u)
        {
            return status;
        }
        pSecInfo->sblVersion = result & kVersionMask;
        pSecInfo->sblVersionAddInfo = result >> kAddInfoShift;
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_crc32(uint32_t ui32StartAddr, uint32_t ui32SizeBytes, uint32_t *pui32Crc)
    {
        // The engine works on whole words. A size of 6 bytes is rejected here, before any register
        // is touched.
        if (pui32Crc == nullptr || (ui32SizeBytes & 3u) != 0u)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        if (ui32SizeBytes > MV_HAL_CRC32_MAX_BYTES)
        {
            // The length field would drop the high bits and checksum less than
            // was asked for.
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        // Seeds the result register with all ones, the usual CRC-32 initial value, before the
        // engine is started.
        hw_write32(O3_SECURITY_RESULT, 0xFFFFFFFFu);
        hw_write32(O3_SECURITY_SRCADDR, ui32StartAddr);
        hw_write32(O3_SECURITY_LEN, ui32SizeBytes & O3_SECURITY_LEN_MASK);
        hw_modify32(O3_SECURITY_CTRL, O3_SECURITY_CTRL_FUNC_MASK, O3_SECURITY_FUNC_CRC32 << 4);
        // Enable is set last, so the address, length and function are all in place when the engine
        // starts.
        hw_set_bits32(O3_SECURITY_CTRL, O3_SECURITY_CTRL_ENABLE);

        const uint32_t status = mv_hal_flash_delay_status_check(kCrcPolls, O3_SECURITY_CTRL,
                                                                O3_SECURITY_CTRL_ENABLE, 0u, true);
        // On a timeout the polling status is returned and *pui32Crc is not written.
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }
        *pui32Crc = hw_read32(O3_SECURITY_RESULT);
        return MV_HAL_STATUS_SUCCESS;
    }

} // extern "C"

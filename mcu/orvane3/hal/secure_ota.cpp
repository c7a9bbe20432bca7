// OTA descriptor list for the secure bootloader, written through the boot
// ROM's flash helpers.

#include "cmsis_cm4.h"
#include "hal_internal.hpp"
#include "hw/hw_bootrom.h"
#include "mv_hal_mcuctrl.h"
#include "mv_hal_secure_ota.h"

// End of the running image in flash, when the image's linker script provides
// it (see imageArea()).
extern "C" const uint8_t __mv_image_end[] __attribute__((weak));

namespace
{
constexpr uint32_t kPageMask = O3_FLASH_PAGE_SIZE - 1u;
constexpr uint32_t kInstanceShift = 19u;
constexpr uint32_t kPageShift = 13u;
constexpr uint32_t kPageFieldMask = O3_FLASH_PAGES_PER_INSTANCE - 1u;
constexpr uint32_t kEntryPending = MV_HAL_OTA_STATUS_PENDING;

struct Area
{
    uint32_t start;
    uint32_t end; // exclusive
};

// Flash the running image occupies: from its vector table (written to VTOR
// before main) to its end. An image whose linker script does not say where
// it ends is taken to fill the rest of its flash instance.
Area imageArea(uint32_t flashSize)
{
    const uint32_t start = hw_read32(CM4_SCB_VTOR) & ~kPageMask;
    if (start >= flashSize)
    {
        return {0u, 0u}; // not running from flash
    }
    const uintptr_t linkedEnd = reinterpret_cast<uintptr_t>(__mv_image_end);
    if (linkedEnd > start && linkedEnd <= flashSize)
    {
        return {start, static_cast<uint32_t>(linkedEnd)};
    }
    const uint32_t instanceEnd = (start & ~(O3_FLASH_INSTANCE_SIZE - 1u)) + O3_FLASH_INSTANCE_SIZE;
    return {start, instanceEnd < flashSize ? instanceEnd : flashSize};
}

bool pageUsable(uint32_t address, uint32_t flashSize)
{
    if (address >= flashSize || (address & kPageMask) != 0u)
    {
        return false;
    }
    if (address < O3_SBL_AREA_END)
    {
        return false; // the secure bootloader
    }
    const Area image = imageArea(flashSize);
    return address + O3_FLASH_PAGE_SIZE <= image.start || address >= image.end;
}

bool imageAddressValid(uint32_t address)
{
    return address < gSOtaState.ui32FlashSize && (address & kPageMask) == 0u;
}
} // namespace

extern "C"
{

    mv_hal_ota_state_t gSOtaState;

    void mv_hal_ota_reset_state(void)
    {
        gSOtaState = mv_hal_ota_state_t{};
    }

    uint32_t mv_hal_ota_init(uint32_t programKey, uint32_t descriptorAddr)
    {
        mv_hal_mcuctrl_device_t device{};
        mv_hal_mcuctrl_info_get(MV_HAL_MCUCTRL_INFO_DEVICEID, &device);
        gSOtaState.ui32FlashSize = device.ui32FlashSize;
        // Whatever list there was is not ours to add to any more; until this
        // call succeeds there is none (descriptor address 0 lies inside the
        // bootloader and is never a list).
        gSOtaState.pOtaDescriptor = 0u;
        gSOtaState.numOta = 0u;

        if (!pageUsable(descriptorAddr, device.ui32FlashSize))
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }

        mv_hal::CriticalSection cs;
        const int erased =
            hw_bootrom()->flash_page_erase(programKey, (descriptorAddr >> kInstanceShift) & 1u,
                                           (descriptorAddr >> kPageShift) & kPageFieldMask);
        if (erased != 0)
        {
            return MV_HAL_STATUS_HW_ERR;
        }
        gSOtaState.pOtaDescriptor = descriptorAddr;
        hw_write32(O3_MCUCTRL_OTA_POINTER, descriptorAddr & O3_OTA_POINTER_ADDR_MASK);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_ota_add(uint32_t programKey, uint8_t imageMagic, uint32_t imageAddr)
    {
        if (gSOtaState.pOtaDescriptor == 0u)
        {
            return MV_HAL_STATUS_INVALID_OPERATION;
        }
        if (!imageAddressValid(imageAddr))
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        if (gSOtaState.numOta >= MV_HAL_OTA_MAX_ENTRIES)
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }

        uint32_t entry = imageAddr | kEntryPending;
        const uint32_t at = gSOtaState.pOtaDescriptor + 4u * gSOtaState.numOta;
        const int programmed = hw_bootrom()->flash_program_main(
            programKey, &entry, reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(at)), 1u);
        if (programmed != 0 || hw_flash_read32(at) != entry)
        {
            // The bootloader must not be told about a list it cannot read.
            return MV_HAL_STATUS_HW_ERR;
        }
        gSOtaState.numOta++;
        mv_hal::setLocked(O3_MCUCTRL_OTA_POINTER,
                          O3_OTA_POINTER_VALID |
                              (imageMagic == O3_SBL_IMAGE_MAGIC ? O3_OTA_POINTER_SBL : 0u));
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_get_ota_status(const uint32_t *pDescriptor, uint32_t maxEntries,
                                   mv_hal_ota_status_t *pStatus)
    {
        if (maxEntries == 0u)
        {
            return MV_HAL_STATUS_SUCCESS;
        }
        if (pStatus == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        const uint32_t base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pDescriptor));
        for (uint32_t i = 0; i < maxEntries; i++)
        {
            const uint32_t word = hw_flash_read32(base + 4u * i);
            if (word == MV_HAL_OTA_END_MARKER)
            {
                pStatus[i].pImage = MV_HAL_OTA_END_MARKER;
                pStatus[i].status = static_cast<uint8_t>(word & 3u);
                break;
            }
            pStatus[i].pImage = word & ~3u;
            pStatus[i].status = static_cast<uint8_t>(word & 3u);
        }
        return MV_HAL_STATUS_SUCCESS;
    }

} // extern "C"

// MCU control: identification, feature flags and captured bus faults.

#include "hal_internal.hpp"
#include "mv_hal_mcuctrl.h"

namespace
{
// Binary kilo and mega, so 3u * M / 2u is 3 * 1048576 / 2 = 1572864 bytes.
constexpr uint32_t K = 1024u;
constexpr uint32_t M = 1024u * 1024u;

// The Avail flags come from the feature-enable register and the Feature flags from the SKU
// register, each reduced to 0 or 1.
void featuresGet(mv_hal_mcuctrl_feature_t *f)
{
    const uint32_t features = hw_read32(O3_MCUCTRL_FEATURE_ENABLE);
    const uint32_t sku = hw_read32(O3_MCUCTRL_SKU);
    f->bBurstAvail = (features & O3_MCUCTRL_FEATURE_BURST_AVAIL) != 0u ? 1u : 0u;
    f->bBleAvail = (features & O3_MCUCTRL_FEATURE_BLE_AVAIL) != 0u ? 1u : 0u;
    f->bBleFeature = (sku & O3_MCUCTRL_SKU_BLE) != 0u ? 1u : 0u;
    f->bBurstFeature = (sku & O3_MCUCTRL_SKU_BURST) != 0u ? 1u : 0u;
    f->ui8SecBootFeature = static_cast<uint8_t>(
        hw_field_get(hw_read32(O3_MCUCTRL_SECURITY_FEATURES), O3_MCUCTRL_SECURITY_FEATURES_MASK));
}

void deviceGet(mv_hal_mcuctrl_device_t *d)
{
    d->ui32ChipPN = hw_read32(O3_MCUCTRL_CHIP_PN);
    d->ui32ChipID0 = hw_read32(O3_MCUCTRL_CHIPID0);
    d->ui32ChipID1 = hw_read32(O3_MCUCTRL_CHIPID1);
    d->ui32ChipRev = hw_read32(O3_MCUCTRL_CHIPREV);
    d->ui32VendorID = hw_read32(O3_MCUCTRL_VENDORID);
    d->ui32SKU = hw_read32(O3_MCUCTRL_SKU);
    d->ui32Qualified = d->ui32ChipPN & O3_MCUCTRL_CHIP_PN_QUALIFIED;
    // The part-number fields index 16-entry tables whose entries after the ninth are zero-filled,
    // so an unlisted code reports a size of 0.
    d->ui32FlashSize =
        g_mv_hal_mcuctrl_flash_size[hw_field_get(d->ui32ChipPN, O3_MCUCTRL_CHIP_PN_FLASH_MASK)];
    d->ui32SRAMSize =
        g_mv_hal_mcuctrl_sram_size[hw_field_get(d->ui32ChipPN, O3_MCUCTRL_CHIP_PN_SRAM_MASK)];

    const uint32_t pid0 = hw_read32(O3_CORESIGHT_PID0);
    const uint32_t pid1 = hw_read32(O3_CORESIGHT_PID1);
    const uint32_t pid2 = hw_read32(O3_CORESIGHT_PID2);
    const uint32_t pid3 = hw_read32(O3_CORESIGHT_PID3);
    // JEDEC fields are built from nibbles of the peripheral ID registers: with PID0 0x34 and PID1
    // 0x12, the part number is 0x34 | (0x2 << 8) = 0x234.
    d->ui32JedecPN = (pid0 & 0xFFu) | ((pid1 & 0xFu) << 8);
    d->ui32JedecJEPID = ((pid1 >> 4) & 0xFu) | ((pid2 & 0xFu) << 4);
    // PID2's upper nibble becomes the high nibble and PID3's upper nibble the low nibble.
    d->ui32JedecCHIPREV = (((pid2 >> 4) & 0xFu) << 4) | ((pid3 >> 4) & 0xFu);
    // Only the low byte of each component ID register survives; CID3's upper bytes fall off in the
    // shift by 24.
    d->ui32JedecCID =
        (hw_read32(O3_CORESIGHT_CID3) << 24) | ((hw_read32(O3_CORESIGHT_CID2) & 0xFFu) << 16) |
        ((hw_read32(O3_CORESIGHT_CID1) & 0xFFu) << 8) | (hw_read32(O3_CORESIGHT_CID0) & 0xFFu);
}

void faultGet(mv_hal_mcuctrl_fault_t *f)
{
    // All three flags come from one status snapshot, while each captured address is read whether
    // or not its flag is set.
    const uint32_t status = hw_read32(O3_MCUCTRL_FAULT_STATUS);
    f->bICODE = (status & O3_MCUCTRL_FAULT_ICODE) != 0u;
    f->ui32ICODE = hw_read32(O3_MCUCTRL_FAULT_ICODE_ADDR);
    f->bDCODE = (status & O3_MCUCTRL_FAULT_DCODE) != 0u;
    f->ui32DCODE = hw_read32(O3_MCUCTRL_FAULT_DCODE_ADDR);
    f->bSYS = (status & O3_MCUCTRL_FAULT_SYS) != 0u;
    f->ui32SYS = hw_read32(O3_MCUCTRL_FAULT_SYS_ADDR);
}
} // namespace

extern "C"
{

    const uint32_t g_mv_hal_mcuctrl_flash_size[16] = {
        16u * K, 32u * K, 64u * K, 128u * K, 256u * K, 512u * K, 1u * M, 2u * M, 3u * M / 2u};
    const uint32_t g_mv_hal_mcuctrl_sram_size[16] = {
        16u * K, 32u * K, 64u * K, 128u * K, 256u * K, 512u * K, 1u * M, 384u * K, 768u * K};

    // pInfo must point at the record type that matches request, since the cast checks nothing. An
    // unknown request, like a null pointer, gives INVALID_ARG and writes nothing.
    uint32_t mv_hal_mcuctrl_info_get(uint32_t request, void *pInfo)
    {
        if (pInfo == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        switch (request)
        {
            case MV_HAL_MCUCTRL_INFO_FEATURES:
                featuresGet(static_cast<mv_hal_mcuctrl_feature_t *>(pInfo));
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_MCUCTRL_INFO_DEVICEID:
                deviceGet(static_cast<mv_hal_mcuctrl_device_t *>(pInfo));
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_MCUCTRL_INFO_FAULT:
                faultGet(static_cast<mv_hal_mcuctrl_fault_t *>(pInfo));
                return MV_HAL_STATUS_SUCCESS;
            default:
                return MV_HAL_STATUS_INVALID_ARG;
        }
    }

} // extern "C"

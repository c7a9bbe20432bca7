// Power controller: peripheral domains, memory banks, low-power defaults.

#include "hal_internal.hpp"
#include "mv_hal_cachectrl.h"
#include "mv_hal_pwrctrl.h"
#include "mv_hal_reset.h"

using mv_hal::CriticalSection;

namespace
{
// The enable value is placed in two fields of the row, next to the expected status, the group and
// the status mask.
constexpr mv_hal_pwrctrl_mem_t memRow(uint32_t enable, uint32_t status, uint32_t group,
                                      uint32_t statusMask)
{
    return {enable, status, enable, group, statusMask};
}

// Rows for the lowest n banks of a 13-bank group: lowBanks(3) turns on 0x7 and expects status 0x7
// under mask 0x1FFF.
constexpr mv_hal_pwrctrl_mem_t lowBanks(uint32_t n)
{
    return memRow((1u << n) - 1u, (1u << n) - 1u, 0x1FFFu, 0x1FFFu);
}

// Bits 0 and 13 are the banks the running code may live in; a memory
// request never switches them off.
constexpr uint32_t kMemNeverCleared = (1u << 0) | (1u << 13);

constexpr uint32_t kRev12 = 0x12u;
constexpr uint32_t kRev11 = 0x11u;
constexpr uint32_t kDevPwrEnRev12Buck = 1u << 12;
constexpr uint32_t kDevPwrStatusRev12Buck = 1u << 7;
constexpr uint32_t kBleFeatureBits =
    O3_MCUCTRL_FEATURE_BLE_REQ | O3_MCUCTRL_FEATURE_BLE_ACK | O3_MCUCTRL_FEATURE_BLE_AVAIL;
constexpr uint32_t kRev11TrimValue = 15u;

// Waits 10 microseconds, and 10 more when the status is not there yet.
bool statusSettles(uint32_t addr, uint32_t mask, uint32_t expected)
{
    // At most two 10 microsecond waits, the second only when the first check fails; the result
    // comes from a fresh read after them.
    mv_hal_flash_delay(mv_hal::kDelay10us);
    if ((hw_read32(addr) & mask) != expected)
    {
        mv_hal_flash_delay(mv_hal::kDelay10us);
    }
    return (hw_read32(addr) & mask) == expected;
}
} // namespace

extern "C"
{

    // Row 0 is all zero, so it sets nothing and its status check passes at once. Several rows
    // share status bits, 0x008 for rows 2 to 4, so their enable and disable checks look at that
    // shared bit.
    const mv_hal_pwrctrl_periph_t mv_hal_pwrctrl_peripheral_control[MV_HAL_PWRCTRL_PERIPH_COUNT] = {
        {0x0000u, 0x000u, 0x000u}, {0x0001u, 0x004u, 0x004u}, {0x0002u, 0x008u, 0x008u},
        {0x0004u, 0x008u, 0x008u}, {0x0008u, 0x008u, 0x008u}, {0x0010u, 0x010u, 0x010u},
        {0x0020u, 0x010u, 0x010u}, {0x0040u, 0x010u, 0x010u}, {0x0080u, 0x004u, 0x004u},
        {0x0100u, 0x004u, 0x004u}, {0x0200u, 0x020u, 0x020u}, {0x0400u, 0x004u, 0x004u},
        {0x0800u, 0x040u, 0x040u}, {0x1000u, 0x080u, 0x080u}, {0x2000u, 0x100u, 0x100u},
    };

    // Row 0 requests nothing and succeeds, because its status mask is 0; the row with status mask
    // 0 likewise succeeds whatever the status reads.
    const mv_hal_pwrctrl_mem_t mv_hal_pwrctrl_memory_control[MV_HAL_PWRCTRL_MEMORY_COUNT] = {
        memRow(0u, 0u, 0u, 0u),
        lowBanks(1),
        lowBanks(2),
        lowBanks(3),
        lowBanks(4),
        lowBanks(5),
        lowBanks(6),
        lowBanks(7),
        lowBanks(8),
        lowBanks(9),
        lowBanks(10),
        lowBanks(11),
        lowBanks(12),
        lowBanks(13),
        memRow(0x2000u, 0x2000u, 0x6000u, 0x6000u),
        memRow(0x6000u, 0x6000u, 0x6000u, 0x6000u),
        memRow(0xC0000000u, 0u, 0xC0000000u, 0u),
        memRow(0xC0007FFFu, 0x7FFFu, 0xC0007FFFu, 0x7FFFu),
    };

    uint32_t mv_hal_pwrctrl_periph_enable(uint32_t index)
    {
        if (index >= MV_HAL_PWRCTRL_PERIPH_COUNT)
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        const mv_hal_pwrctrl_periph_t &row = mv_hal_pwrctrl_peripheral_control[index];
        mv_hal::setLocked(O3_PWRCTRL_DEVPWREN, row.ui32PeriphEnable);
        return statusSettles(O3_PWRCTRL_DEVPWRSTATUS, row.ui32PeriphStatus, row.ui32PeriphStatus)
                   ? MV_HAL_STATUS_SUCCESS
                   : MV_HAL_STATUS_FAIL;
    }

    uint32_t mv_hal_pwrctrl_periph_disable(uint32_t index)
    {
        if (index >= MV_HAL_PWRCTRL_PERIPH_COUNT)
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        const mv_hal_pwrctrl_periph_t &row = mv_hal_pwrctrl_peripheral_control[index];
        mv_hal::clearLocked(O3_PWRCTRL_DEVPWREN, row.ui32PeriphEnable);
        return statusSettles(O3_PWRCTRL_DEVPWRSTATUS, row.ui32PeriphStatus, 0u)
                   ? MV_HAL_STATUS_SUCCESS
                   : MV_HAL_STATUS_FAIL;
    }

    uint32_t mv_hal_pwrctrl_memory_enable(uint32_t row)
    {
        if (row >= MV_HAL_PWRCTRL_MEMORY_COUNT)
        {
            return MV_HAL_STATUS_OUT_OF_RANGE;
        }
        const mv_hal_pwrctrl_mem_t &mem = mv_hal_pwrctrl_memory_control[row];

        // Group bits outside the enable set are switched off first, except banks 0 and 13: for
        // lowBanks(3), 0x1FFF & ~0x7 & ~0x2001 = 0x1FF8, so banks 3 to 12 go off.
        const uint32_t switchOff = mem.ui32GroupMask & ~mem.ui32PwrEnableMask & ~kMemNeverCleared;
        if (switchOff != 0u)
        {
            mv_hal::clearLocked(O3_PWRCTRL_MEMPWREN, switchOff);
            mv_hal_flash_delay(mv_hal::kDelay1us);
        }

        // A row with nothing to enable skips the wait; the settle result is ignored because the
        // final read decides the status.
        if (mem.ui32MemoryEnable != 0u)
        {
            mv_hal::setLocked(O3_PWRCTRL_MEMPWREN, mem.ui32MemoryEnable);
            statusSettles(O3_PWRCTRL_MEMPWRSTATUS, mem.ui32StatusMask, mem.ui32MemoryStatus);
        }

        return (hw_read32(O3_PWRCTRL_MEMPWRSTATUS) & mem.ui32StatusMask) == mem.ui32MemoryStatus
                   ? MV_HAL_STATUS_SUCCESS
                   : MV_HAL_STATUS_FAIL;
    }

    uint32_t mv_hal_pwrctrl_low_power_init(void)
    {
        mv_hal_reset_status_capture();

        // On revision 0x12 running from the SIMO buck, bit 12 is enabled and bit 7 must settle, or
        // the call returns FAIL without setting flash timing or touching BLE.
        const uint32_t revision = mv_hal::chipRevision();
        if (revision == kRev12 &&
            (hw_read32(O3_PWRCTRL_SUPPLYSTATUS) & O3_PWRCTRL_SUPPLYSTATUS_SIMOBUCK) != 0u)
        {
            mv_hal::setLocked(O3_PWRCTRL_DEVPWREN, kDevPwrEnRev12Buck);
            if (!statusSettles(O3_PWRCTRL_DEVPWRSTATUS, kDevPwrStatusRev12Buck,
                               kDevPwrStatusRev12Buck))
            {
                return MV_HAL_STATUS_FAIL;
            }
        }

        mv_hal_cachectrl_control(MV_HAL_CACHECTRL_CONTROL_FLASH_TIMING_1, nullptr);

        // An already powered BLE domain ends the call here, skipping the feature handshake, the
        // supply switch and the revision 0x11 trim.
        if ((hw_read32(O3_PWRCTRL_DEVPWRSTATUS) & O3_PWRCTRL_DEVPWRSTATUS_BLE) != 0u)
        {
            return MV_HAL_STATUS_SUCCESS;
        }

        // Requests the BLE feature and polls until request, acknowledge and available all read
        // set; otherwise TIMEOUT, with the supply source left unchanged.
        mv_hal::setLocked(O3_MCUCTRL_FEATURE_ENABLE, O3_MCUCTRL_FEATURE_BLE_REQ);
        if (mv_hal_flash_delay_status_check(mv_hal::kHandshakePolls, O3_MCUCTRL_FEATURE_ENABLE,
                                            kBleFeatureBits, kBleFeatureBits,
                                            true) != MV_HAL_STATUS_SUCCESS)
        {
            return MV_HAL_STATUS_TIMEOUT;
        }

        mv_hal::setLocked(O3_PWRCTRL_SUPPLYSRC, O3_PWRCTRL_SUPPLYSRC_BLEBUCK);
        mv_hal::setLocked(O3_PWRCTRL_MISC, O3_PWRCTRL_MISC_BLE_DOMAIN);

        // Revision 0x11 only: trim A's field is cleared, then 15 goes to each half of trim B, each
        // read-modify-write in its own critical section.
        if (revision == kRev11)
        {
            mv_hal::clearLocked(O3_MCUCTRL_REV11_TRIM_A, O3_MCUCTRL_REV11_TRIM_A_MASK);
            {
                CriticalSection cs;
                hw_write_field32(O3_MCUCTRL_REV11_TRIM_B, O3_MCUCTRL_REV11_TRIM_B_HI_MASK,
                                 kRev11TrimValue);
            }
            {
                CriticalSection cs;
                hw_write_field32(O3_MCUCTRL_REV11_TRIM_B, O3_MCUCTRL_REV11_TRIM_B_LO_MASK,
                                 kRev11TrimValue);
            }
        }
        return MV_HAL_STATUS_SUCCESS;
    }

} // extern "C"

// Device information and the chip's captured bus faults.
#include "mv_hal_mcuctrl.h"

#include "hw/hw_reg.h"
#include "orvane2_regs.h"

const uint32_t g_mv_hal_mcuctrl_flash_size[16] = {
    16384u << 0, 16384u << 1, 16384u << 2, 16384u << 3, 16384u << 4, 16384u << 5,
    16384u << 6, 16384u << 7, 0u,          0u,          0u,          0u,
    0u,          0u,          0u,          0u,
};

extern "C" void mv_hal_mcuctrl_device_info_get(mv_hal_mcuctrl_device_t *psDevice)
{
    if (psDevice == nullptr)
    {
        return;
    }
    psDevice->ui32ChipPN = hw_read32(ORVANE2_MCUCTRL_CHIP_PN);
    psDevice->ui32ChipID0 = hw_read32(ORVANE2_MCUCTRL_CHIPID0);
    psDevice->ui32ChipID1 = hw_read32(ORVANE2_MCUCTRL_CHIPID1);
    psDevice->ui32ChipRev = hw_read32(ORVANE2_MCUCTRL_CHIPREV);
    psDevice->ui32VendorID = hw_read32(ORVANE2_MCUCTRL_VENDORID);

    const uint32_t pn = psDevice->ui32ChipPN;
    psDevice->ui32Qualified = pn & ORVANE2_MCUCTRL_PN_QUALIFIED;
    psDevice->ui32FlashSize = g_mv_hal_mcuctrl_flash_size[(pn >> ORVANE2_MCUCTRL_PN_FLASH_SHIFT) &
                                                          ORVANE2_MCUCTRL_PN_SIZE_MASK];
    // The SRAM size field indexes the same table as the flash size.
    psDevice->ui32SRAMSize = g_mv_hal_mcuctrl_flash_size[(pn >> ORVANE2_MCUCTRL_PN_SRAM_SHIFT) &
                                                         ORVANE2_MCUCTRL_PN_SIZE_MASK];

    const uint32_t pid0 = hw_read32(ORVANE2_ROMTABLE_PID(0));
    const uint32_t pid1 = hw_read32(ORVANE2_ROMTABLE_PID(1));
    const uint32_t pid2 = hw_read32(ORVANE2_ROMTABLE_PID(2));
    const uint32_t pid3 = hw_read32(ORVANE2_ROMTABLE_PID(3));
    const uint32_t cid0 = hw_read32(ORVANE2_ROMTABLE_CID(0));
    const uint32_t cid1 = hw_read32(ORVANE2_ROMTABLE_CID(1));
    const uint32_t cid2 = hw_read32(ORVANE2_ROMTABLE_CID(2));
    const uint32_t cid3 = hw_read32(ORVANE2_ROMTABLE_CID(3));

    // The part number is pid0's low byte with pid1's low nibble above it, 12 bits in all; the JEP
    // ID joins pid1's high nibble with pid2's low nibble; the revision keeps pid2's high nibble in
    // place and puts pid3's high nibble below it.
    psDevice->ui32JedecPN = (pid0 & 0xFFu) | ((pid1 & 0xFu) << 8);
    psDevice->ui32JedecJEPID = ((pid1 >> 4) & 0xFu) | ((pid2 & 0xFu) << 4);
    psDevice->ui32JedecCHIPREV = (pid2 & 0xF0u) | ((pid3 >> 4) & 0xFu);
    // cid3 is not masked, but shifting by 24 drops all except its low byte.
    psDevice->ui32JedecCID =
        (cid3 << 24) | ((cid2 & 0xFFu) << 16) | ((cid1 & 0xFFu) << 8) | (cid0 & 0xFFu);
}

extern "C" void mv_hal_mcuctrl_fault_status(mv_hal_mcuctrl_fault_t *psFault)
{
    if (psFault == nullptr)
    {
        return;
    }
    // The status is read once. Each fault address is copied whatever its flag says.
    const uint32_t status = hw_read32(ORVANE2_MCUCTRL_FAULTSTATUS);
    psFault->bICODE = (status & ORVANE2_MCUCTRL_FAULT_ICODE) != 0u;
    psFault->ui32ICODE = hw_read32(ORVANE2_MCUCTRL_ICODEFAULTADDR);
    psFault->bDCODE = (status & ORVANE2_MCUCTRL_FAULT_DCODE) != 0u;
    psFault->ui32DCODE = hw_read32(ORVANE2_MCUCTRL_DCODEFAULTADDR);
    psFault->bSYS = (status & ORVANE2_MCUCTRL_FAULT_SYS) != 0u;
    psFault->ui32SYS = hw_read32(ORVANE2_MCUCTRL_SYSFAULTADDR);
}

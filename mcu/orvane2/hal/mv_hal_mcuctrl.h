/*
 * Device information and the chip's captured bus faults.
 */
#ifndef MV_HAL_MCUCTRL_H
#define MV_HAL_MCUCTRL_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct
    {
        uint32_t ui32ChipPN;
        uint32_t ui32ChipID0;
        uint32_t ui32ChipID1;
        uint32_t ui32ChipRev;
        uint32_t ui32VendorID;
        uint32_t ui32Qualified;
        uint32_t ui32FlashSize;
        uint32_t ui32SRAMSize;
        uint32_t ui32JedecPN;
        uint32_t ui32JedecJEPID;
        uint32_t ui32JedecCHIPREV;
        uint32_t ui32JedecCID;
    } mv_hal_mcuctrl_device_t;

    typedef struct
    {
        bool bICODE;
        uint32_t ui32ICODE;
        bool bDCODE;
        uint32_t ui32DCODE;
        bool bSYS;
        uint32_t ui32SYS;
    } mv_hal_mcuctrl_fault_t;

    /* Size in bytes of flash and SRAM size codes 0..15 (16 KB << code up to
     * 2 MB, then 0). */
    extern const uint32_t g_mv_hal_mcuctrl_flash_size[16];

    void mv_hal_mcuctrl_device_info_get(mv_hal_mcuctrl_device_t *psDevice);
    void mv_hal_mcuctrl_fault_status(mv_hal_mcuctrl_fault_t *psFault);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_MCUCTRL_H */

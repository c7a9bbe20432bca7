/*
 * MCU control: device identification, features and captured bus faults.
 */
#ifndef MV_HAL_MCUCTRL_H
#define MV_HAL_MCUCTRL_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Request codes for mv_hal_mcuctrl_info_get; each one selects the struct type that pInfo must
   point to. */
#define MV_HAL_MCUCTRL_INFO_FEATURES 0u
#define MV_HAL_MCUCTRL_INFO_DEVICEID 1u
/* Alias, so both names ask for the device identification record. */
#define MV_HAL_MCUCTRL_INFO_DEVICE MV_HAL_MCUCTRL_INFO_DEVICEID
#define MV_HAL_MCUCTRL_INFO_FAULT 2u

/* The two Avail fields follow the feature-enable register's bits and the two Feature fields follow
   the SKU register's bits. */
typedef struct
{
    uint8_t bBurstAvail;   /* feature enable bit 6 */
    uint8_t bBleAvail;     /* feature enable bit 2 */
    uint8_t bBleFeature;   /* SKU bit 1 */
    uint8_t bBurstFeature; /* SKU bit 0 */
    uint8_t ui8SecBootFeature;
} mv_hal_mcuctrl_feature_t;

typedef struct
{
    uint32_t ui32ChipPN;
    uint32_t ui32ChipID0;
    uint32_t ui32ChipID1;
    uint32_t ui32ChipRev;
    uint32_t ui32VendorID;
    uint32_t ui32SKU;
    uint32_t ui32Qualified;
    uint32_t ui32FlashSize;
    uint32_t ui32SRAMSize;
    uint32_t ui32JedecPN;
    uint32_t ui32JedecJEPID;
    uint32_t ui32JedecCHIPREV;
    uint32_t ui32JedecCID;
} mv_hal_mcuctrl_device_t;

/* Each bool flags whether the address word that follows it holds a fault captured on that bus. */
typedef struct
{
    bool bICODE;
    uint32_t ui32ICODE;
    bool bDCODE;
    uint32_t ui32DCODE;
    bool bSYS;
    uint32_t ui32SYS;
} mv_hal_mcuctrl_fault_t;

/* Sixteen entries, one for every value of a 4-bit size field. */
extern const uint32_t g_mv_hal_mcuctrl_flash_size[16];
extern const uint32_t g_mv_hal_mcuctrl_sram_size[16];

/* pInfo is untyped, so a mismatched struct for the request is not caught. */
uint32_t mv_hal_mcuctrl_info_get(uint32_t request, void *pInfo);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_MCUCTRL_H */

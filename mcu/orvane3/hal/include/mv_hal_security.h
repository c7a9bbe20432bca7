/*
 * Secure-boot information and the security block's CRC-32 engine.
 */
#ifndef MV_HAL_SECURITY_H
#define MV_HAL_SECURITY_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

typedef struct
{
    bool bSecureBoot;
    uint32_t info0Version;
    uint32_t sblVersion;
    uint32_t sblVersionAddInfo;
} mv_hal_security_info_t;

/* The bootloader image's first two words: initial stack pointer and reset
 * vector, at flash addresses 0 and 4. Variables rather than constants, so a
 * compiler never treats the read of address 0 as a null dereference. */
extern const uint32_t *g_pFlash0;
extern const uint32_t *g_pFlash4;

/* Longest range the CRC engine's length field can describe. */
#define MV_HAL_CRC32_MAX_BYTES 0x000FFFFCu

uint32_t mv_hal_security_get_info(mv_hal_security_info_t *pSecInfo);
/* INVALID_ARG for a null result or a size not a multiple of 4; OUT_OF_RANGE
 * for a size above MV_HAL_CRC32_MAX_BYTES; TIMEOUT when the engine does not
 * finish (*pCrc untouched then). */
uint32_t mv_hal_crc32(uint32_t ui32StartAddr, uint32_t ui32SizeBytes, uint32_t *pui32Crc);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_SECURITY_H */

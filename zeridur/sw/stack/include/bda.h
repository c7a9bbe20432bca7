/*
 * Device address and 128-bit value utilities.
 */
#ifndef BDA_H
#define BDA_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BDA_ADDR_STR_LEN 12 /* hex digits of an address, without the terminator */

/* Copies a 6-byte device address. */
void BdaCpy(uint8_t *pDst, const uint8_t *pSrc);

/* The address as 12 upper-case hex digits, most significant byte (the last
 * stored) first, in a static buffer that the next call overwrites. */
char *Bda2Str(const uint8_t *pAddr);

/* Copies a 128-bit value (16 bytes). */
void Calc128Cpy(uint8_t *pDst, const uint8_t *pSrc);

#ifdef __cplusplus
}
#endif

#endif /* BDA_H */

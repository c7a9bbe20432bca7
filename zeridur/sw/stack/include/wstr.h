/*
 * Byte-string utilities of the host stack.
 */
#ifndef WSTR_H
#define WSTR_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Copies len bytes of pBuf2 into pBuf1 in reverse order (little-endian to
 * big-endian and back). The buffers must not overlap. */
void WStrReverseCpy(uint8_t *pBuf1, const uint8_t *pBuf2, uint16_t len);

#ifdef __cplusplus
}
#endif

#endif /* WSTR_H */

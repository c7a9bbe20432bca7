// Byte-string utilities.

#include "wstr.h"

// Copies len bytes of pBuf2 into pBuf1 in reverse order; len 0 copies nothing.
void WStrReverseCpy(uint8_t *pBuf1, const uint8_t *pBuf2, uint16_t len)
{
    for (uint16_t i = 0; i < len; i++)
    {
        // For len 3, pBuf1[0] gets pBuf2[2] and pBuf1[2] gets pBuf2[0].
        pBuf1[i] = pBuf2[len - 1u - i];
    }
}

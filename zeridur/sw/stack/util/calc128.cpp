// 128-bit value utilities.

#include "bda.h"

#include <cstring>

void Calc128Cpy(uint8_t *pDst, const uint8_t *pSrc)
{
    std::memcpy(pDst, pSrc, 16);
}

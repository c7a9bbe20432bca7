// Device address utilities.

#include "bda.h"

#include <cstring>

namespace
{
constexpr uint8_t kAddrLen = 6;
// Every Bda2Str call shares this buffer, so each call overwrites the string the previous one
// returned.
char g_addrStr[BDA_ADDR_STR_LEN + 1];
} // namespace

void BdaCpy(uint8_t *pDst, const uint8_t *pSrc)
{
    std::memcpy(pDst, pSrc, kAddrLen);
}

char *Bda2Str(const uint8_t *pAddr)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    char *p = g_addrStr;
    // Walks from the last byte to the first, so pAddr[5] comes first, as two uppercase hex digits
    // per byte.
    for (int i = kAddrLen - 1; i >= 0; i--)
    {
        *p++ = kHex[pAddr[i] >> 4];
        *p++ = kHex[pAddr[i] & 0x0F];
    }
    *p = '\0';
    return g_addrStr;
}

// Table-driven CRC-32: one 256-word table, one lookup per byte. The table is
// built at compile time and lives in flash.

#include "crc32.h"

#include <array>

namespace
{

constexpr uint32_t kPolynomial = 0xEDB88320u; // 0x04C11DB7 bit-reversed

constexpr std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++)
    {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; bit++)
        {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = makeTable();

static_assert(kCrcTable[1] == 0x77073096u && kCrcTable[255] == 0x2D02EF8Du,
              "CRC-32 table of the reflected IEEE polynomial");

} // namespace

extern "C" uint32_t CalcCrc32(uint32_t crcInit, uint32_t len, const uint8_t *pBuf)
{
    uint32_t crc = crcInit;
    for (uint32_t i = 0; i < len; i++)
    {
        crc = kCrcTable[(crc ^ pBuf[i]) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

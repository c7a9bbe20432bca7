// The standard CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320)
// computed bit by bit: the tests' oracle, independent of the firmware's
// table-driven CalcCrc32.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport
{

inline uint32_t referenceCrc32(const uint8_t *p, size_t n)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++)
    {
        crc ^= p[i];
        for (int b = 0; b < 8; b++)
        {
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? 0xEDB88320u : 0u);
        }
    }
    return ~crc;
}

} // namespace testsupport

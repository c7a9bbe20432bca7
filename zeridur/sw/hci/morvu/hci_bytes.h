// Little-endian field access for building and parsing HCI packets byte by
// byte. The put helpers return the position behind what they wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace hci_bytes
{

inline uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint8_t *put8(uint8_t *p, uint8_t v)
{
    *p = v;
    return p + 1;
}

inline uint8_t *put16(uint8_t *p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}

inline uint8_t *putBytes(uint8_t *p, const uint8_t *src, size_t n)
{
    // A zero-length copy may come with a null source (a vendor command
    // without parameters).
    if (n != 0)
    {
        std::memcpy(p, src, n);
    }
    return p + n;
}

inline uint8_t *putZeros(uint8_t *p, size_t n)
{
    std::memset(p, 0, n);
    return p + n;
}

} // namespace hci_bytes

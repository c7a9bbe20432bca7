// Byte strings as the tests build and read HCI, L2CAP and SMP packets:
// joined from parts, little-endian 16-bit fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace testsupport
{

using Bytes = std::vector<uint8_t>;

// The parts one after the other.
template <typename T> std::vector<T> joined(std::initializer_list<std::vector<T>> parts)
{
    std::vector<T> out;
    for (const std::vector<T> &p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    return joined(parts);
}

inline Bytes le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

inline uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

} // namespace testsupport

// Byte strings as the tests build and read HCI, L2CAP, SMP and ATT packets,
// images and records: joined from parts, little-endian fields written and
// read back. The readers at an offset into a container check the field
// lies inside it (std::out_of_range otherwise, which fails the test); the
// readers at a pointer are for bytes whose length the caller has checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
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

// ---- Writing ----

inline Bytes le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

inline Bytes le32(uint32_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

// `part` added at the end of `out`.
inline void append(Bytes &out, const Bytes &part)
{
    out.insert(out.end(), part.begin(), part.end());
}

// The field at `p` overwritten.
inline void set32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; i++)
    {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// ---- Reading at a pointer ----

inline uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t get32(const uint8_t *p)
{
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
           (uint32_t{p[3]} << 24);
}

// Big-endian, as btsnoop's file format and the network order have it.
inline uint32_t getBe32(const uint8_t *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// ---- Reading at an offset, checked ----

// The field of `width` bytes at `at` lies inside `b`.
template <typename Container>
const uint8_t *fieldAt(const Container &b, std::size_t at, std::size_t width)
{
    if (at > b.size() || b.size() - at < width)
    {
        throw std::out_of_range("a field read past the end of its bytes");
    }
    return reinterpret_cast<const uint8_t *>(b.data()) + at;
}

template <typename Container> uint16_t get16(const Container &b, std::size_t at)
{
    return get16(fieldAt(b, at, 2));
}

template <typename Container> uint32_t get32(const Container &b, std::size_t at)
{
    return get32(fieldAt(b, at, 4));
}

template <typename Container> uint32_t getBe32(const Container &b, std::size_t at)
{
    return getBe32(fieldAt(b, at, 4));
}

// The field at `at` in `b` overwritten, checked as the readers are.
inline void set32(Bytes &b, std::size_t at, uint32_t v)
{
    fieldAt(b, at, 4);
    set32(b.data() + at, v);
}

} // namespace testsupport

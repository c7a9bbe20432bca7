// Small socket and byte helpers the two sides of the H4 link share.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim::hci_link::detail
{

// Writes all `n` bytes (a peer that went away gives false, not SIGPIPE).
inline bool writeAll(int fd, const uint8_t *p, std::size_t n)
{
    while (n > 0)
    {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
        {
            continue;
        }
        if (w <= 0)
        {
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

inline void putU64(std::vector<uint8_t> &b, uint64_t v)
{
    for (int i = 0; i < 8; i++)
    {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

inline uint64_t getU64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; i--)
    {
        v = (v << 8) | p[i];
    }
    return v;
}

} // namespace sim::hci_link::detail

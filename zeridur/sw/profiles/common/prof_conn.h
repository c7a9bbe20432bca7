// What the server profiles share: each keeps one entry per connection id,
// entry i for id i + 1.
#ifndef PROF_CONN_H
#define PROF_CONN_H

#include <cstddef>

#include "dm_api.h"

namespace prof
{

// The entry of connId, or null for an id outside 1..N (DM_CONN_ID_NONE
// included): such an id names no entry and its events are ignored.
template <typename T, size_t N> T *connEntry(T (&conn)[N], dmConnId_t connId)
{
    return connId >= 1 && connId <= N ? &conn[connId - 1] : nullptr;
}

// Whether any entry holds a connection (its connId set).
template <typename T, size_t N> bool anyConn(const T (&conn)[N])
{
    for (const T &c : conn)
    {
        if (c.connId != DM_CONN_ID_NONE)
        {
            return true;
        }
    }
    return false;
}

} // namespace prof

#endif /* PROF_CONN_H */

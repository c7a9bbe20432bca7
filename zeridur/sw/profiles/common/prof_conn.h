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

} // namespace prof

#endif /* PROF_CONN_H */

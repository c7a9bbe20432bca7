/*
 * One lookup for every per-link record, so that none hands out a record
 * for a link that is not there.
 *
 * A module keeps one record per link in an array of the image's number of
 * links, the record of connection id n at index n - 1; the record's type
 * has a member `connId`, which holds the id while the record is in use and
 * DM_CONN_ID_NONE (0) while it is free. The module takes the record when it
 * hears the link open and frees it when it hears the link close, in the
 * link lifecycle's order (dm_api.h, DmConnRegister):
 *
 *   struct mvxxConn_t { dmConnId_t connId; uint16_t credits; ... };
 *   mvxxConn_t conn[DM_CONN_MAX];
 *
 *   case DM_CONN_OPEN_IND:  if (auto *c = linkOpen(conn, id)) c->credits = 0;
 *   case DM_CONN_CLOSE_IND: linkClose(linkFind(conn, id));
 *   elsewhere:              if (auto *c = linkFind(conn, id)) ...
 *
 * A module whose records start later than the link (a profile's, when the
 * peer subscribes) takes them then with linkOpen; the rule stays: a record
 * is found only while its connId holds the id, and nothing else marks it
 * in use.
 *
 * linkOpen sets only connId: the module sets the rest (a record may hold
 * timers set up once, which must not be wiped).
 */
#ifndef LINK_TABLE_H
#define LINK_TABLE_H

#include <cstddef>
#include <cstdint>

// The record of connId in use, or null for an id not in use, 0, or beyond
// the table.
template <typename T, size_t N> T *linkFind(T (&table)[N], uint8_t connId)
{
    if (connId == 0 || connId > N || table[connId - 1].connId != connId)
    {
        return nullptr;
    }
    return &table[connId - 1];
}

template <typename T, size_t N> const T *linkFind(const T (&table)[N], uint8_t connId)
{
    if (connId == 0 || connId > N || table[connId - 1].connId != connId)
    {
        return nullptr;
    }
    return &table[connId - 1];
}

// Takes the record of connId (in use from now on, whether it was or not),
// or null for 0 or an id beyond the table.
template <typename T, size_t N> T *linkOpen(T (&table)[N], uint8_t connId)
{
    if (connId == 0 || connId > N)
    {
        return nullptr;
    }
    table[connId - 1].connId = connId;
    return &table[connId - 1];
}

// Frees a record (nothing for null).
template <typename T> void linkClose(T *pRecord)
{
    if (pRecord != nullptr)
    {
        pRecord->connId = 0;
    }
}

// The record in use of the lowest id, or null when none is (a module that
// serves one link at a time sends to it).
template <typename T, size_t N> T *linkFirstOpen(T (&table)[N])
{
    for (T &r : table)
    {
        if (r.connId != 0)
        {
            return &r;
        }
    }
    return nullptr;
}

// Whether any record of the table is in use.
template <typename T, size_t N> bool linkAnyOpen(const T (&table)[N])
{
    for (const T &r : table)
    {
        if (r.connId != 0)
        {
            return true;
        }
    }
    return false;
}

#endif /* LINK_TABLE_H */

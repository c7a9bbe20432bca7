// Helpers of the service tables (C++ only, private to the services).
//
// A table is a constexpr array of attsAttr_t, so it lives in flash. The
// record type points at values through writable pointers; a value that
// nothing changes (a service UUID, a declaration, a description, a fixed
// value) stays const in flash as well, and flash() hands its address to the
// table. The attribute server writes a value only when its permissions let
// a peer write it or through AttsSetAttr; every such value, and every value a
// read callback fills, is a RAM array of its service.
#ifndef SVC_TABLE_H
#define SVC_TABLE_H

#include <cstddef>

#include "att_api.h"

namespace svc
{

// Characteristic properties (the declaration's first byte).
constexpr uint8_t kPropRead = 0x02;
constexpr uint8_t kPropWriteNoRsp = 0x04;
constexpr uint8_t kPropWrite = 0x08;
constexpr uint8_t kPropNotify = 0x10;
constexpr uint8_t kPropIndicate = 0x20;

constexpr uint8_t lo(uint16_t v)
{
    return static_cast<uint8_t>(v);
}
constexpr uint8_t hi(uint16_t v)
{
    return static_cast<uint8_t>(v >> 8);
}

// A constant value or length, named by a table entry.
template <size_t N> constexpr uint8_t *flash(const uint8_t (&value)[N])
{
    return const_cast<uint8_t *>(value);
}
constexpr uint16_t *flash(const uint16_t &len)
{
    return const_cast<uint16_t *>(&len);
}

// The table as a group takes it (the server never writes the records).
template <size_t N> constexpr attsAttr_t *table(const attsAttr_t (&attrs)[N])
{
    return const_cast<attsAttr_t *>(attrs);
}

// A table's group at its handles, with no callbacks yet.
template <size_t N>
constexpr attsGroup_t group(const attsAttr_t (&attrs)[N], uint16_t startHdl, uint16_t endHdl)
{
    return {nullptr, table(attrs), nullptr, nullptr, startHdl, endHdl};
}

// Lengths of the declarations' values.
constexpr uint16_t kDecl16Len = 5;   // properties, value handle, 16-bit UUID
constexpr uint16_t kDecl128Len = 19; // properties, value handle, 128-bit UUID

// Read-only records: a primary service with a 16-bit UUID, and a
// characteristic declaration (5 or 19 bytes).
constexpr attsAttr_t service16(const uint8_t (&uuid)[2])
{
    return {attPrimSvcUuid, flash(uuid), nullptr, 2, 0, ATTS_PERMIT_READ};
}
template <size_t N> constexpr attsAttr_t declaration(const uint8_t (&value)[N])
{
    static_assert(N == kDecl16Len || N == kDecl128Len, "a declaration's value");
    return {attChUuid, flash(value), nullptr, N, 0, ATTS_PERMIT_READ};
}

// A client characteristic configuration descriptor over its 2-byte value in
// RAM. It has no length record: the server takes the fixed 2, and nothing
// (a peer's write or AttsSetAttr) can write a length into flash.
constexpr attsAttr_t ccc(uint8_t (&value)[2],
                         uint8_t permissions = ATTS_PERMIT_READ | ATTS_PERMIT_WRITE)
{
    return {attCliChCfgUuid, value, nullptr, 2, ATTS_SET_CCC, permissions};
}

// Whether the attribute server holds this table's group at startHdl (an
// attribute at that handle whose value is the table's first).
inline bool installed(uint16_t startHdl, const attsAttr_t *pList)
{
    uint16_t len;
    uint8_t *pValue = nullptr;
    return AttsGetAttr(startHdl, &len, &pValue) == ATT_SUCCESS && pValue == pList[0].pValue;
}

// Takes the table's group away, and no other group that starts there.
inline void removeGroup(uint16_t startHdl, const attsAttr_t *pList)
{
    if (installed(startHdl, pList))
    {
        AttsRemoveGroup(startHdl);
    }
}

} // namespace svc

// The value of a characteristic declaration with a 16-bit UUID.
#define SVC_DECL16(props, valueHdl, uuid)                                                          \
    {                                                                                              \
        (props), svc::lo(valueHdl), svc::hi(valueHdl), svc::lo(uuid), svc::hi(uuid)                \
    }
// A 16-bit UUID, little-endian.
#define SVC_UUID16(uuid)                                                                           \
    {                                                                                              \
        svc::lo(uuid), svc::hi(uuid)                                                               \
    }

#endif /* SVC_TABLE_H */

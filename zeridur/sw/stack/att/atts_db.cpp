// Attribute database: the installed groups, finding attributes by handle
// and in handle order, UUID matching, the application's value access, and
// the one permission check of the peer's accesses.
//
// Groups are kept sorted by start handle and never overlap (an overlapping
// group is refused), so the handle of an attribute names exactly one
// attribute and a walk of the list is a walk of the handle space.

#include <cstring>

#include "atts_main.h"
#include "byte_stream.h"
#include "hw/hw_mem.h"
#include "wsf_trace.h"

// Head of the installed groups, kept sorted by start handle by AttsAddGroup; the groups themselves
// stay the caller's memory and are only linked through their pNext.
attsCb_t attsCb;

const uint8_t attPrimSvcUuid[ATT_16_UUID_LEN] = {0x00, 0x28};
const uint8_t attSecSvcUuid[ATT_16_UUID_LEN] = {0x01, 0x28};
const uint8_t attIncUuid[ATT_16_UUID_LEN] = {0x02, 0x28};
const uint8_t attChUuid[ATT_16_UUID_LEN] = {0x03, 0x28};
const uint8_t attCliChCfgUuid[ATT_16_UUID_LEN] = {0x02, 0x29};

namespace
{

// The Bluetooth base UUID, little-endian; a 16-bit UUID sits at bytes 12-13.
constexpr uint8_t kBaseUuid[ATT_128_UUID_LEN] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                                 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kBase16Pos = 12;

// The 16-bit value of a 128-bit UUID in the base form, or false.
bool base16(const uint8_t *p128, uint16_t *pUuid16)
{
    // Bytes 0-11 must equal the base and bytes 14-15 must be zero; only bytes 12-13 may differ.
    if (std::memcmp(p128, kBaseUuid, kBase16Pos) != 0 || p128[14] != 0 || p128[15] != 0)
    {
        return false;
    }
    *pUuid16 = ByteReader(p128 + kBase16Pos, ATT_16_UUID_LEN).u16();
    return true;
}

bool overlaps(const attsGroup_t *a, const attsGroup_t *b)
{
    // Ranges are inclusive on both ends: 10-20 and 20-30 overlap because they share handle 20.
    return a->startHandle <= b->endHandle && b->startHandle <= a->endHandle;
}

} // namespace

void AttsAddGroup(attsGroup_t *pGroup)
{
    if (pGroup == nullptr)
    {
        return;
    }
    // A group with no attribute array, starting at handle 0 or with its end before its start is
    // never linked.
    if (pGroup->pAttr == nullptr || pGroup->startHandle == ATT_HANDLE_NONE ||
        pGroup->startHandle > pGroup->endHandle)
    {
        WSF_TRACE_WARN2("ATTS group 0x%04x-0x%04x refused: no attributes", pGroup->startHandle,
                        pGroup->endHandle);
        return;
    }
    // ppLink ends at the link after the last group that starts before the new one. The scan does
    // not stop there, so an overlap with any later group is still found. Example: with 1-5 and
    // 20-30 installed, adding 10-15 leaves ppLink at the pNext of 1-5, so the group goes between
    // them.
    attsGroup_t **ppLink = &attsCb.pGroupList;
    for (attsGroup_t *g = attsCb.pGroupList; g != nullptr; g = g->pNext)
    {
        // Checked before the overlap test, so adding an installed group again changes nothing and
        // logs no warning.
        if (g == pGroup)
        {
            return;
        }
        if (overlaps(g, pGroup))
        {
            WSF_TRACE_WARN3("ATTS group 0x%04x-0x%04x refused: it overlaps the group at 0x%04x",
                            pGroup->startHandle, pGroup->endHandle, g->startHandle);
            return;
        }
        if (g->startHandle < pGroup->startHandle)
        {
            ppLink = &g->pNext;
        }
    }
    pGroup->pNext = *ppLink;
    *ppLink = pGroup;
}

void AttsRemoveGroup(uint16_t startHandle)
{
    // Walking links instead of nodes lets the head be unlinked with no special case. Only an exact
    // start handle matches; any other handle leaves the list as it is.
    for (attsGroup_t **ppLink = &attsCb.pGroupList; *ppLink != nullptr; ppLink = &(*ppLink)->pNext)
    {
        if ((*ppLink)->startHandle == startHandle)
        {
            attsGroup_t *pGroup = *ppLink;
            *ppLink = pGroup->pNext;
            pGroup->pNext = nullptr;
            return;
        }
    }
}

attsAttr_t *attsFindAttr(uint16_t handle, attsGroup_t **ppGroup)
{
    uint16_t h = handle;
    // attsNextAttr returns null rather than an attribute past handle, because handle is also the
    // end. Example: with groups 1-5 and 10-15, handle 7 gives null.
    attsAttr_t *pAttr = attsNextAttr(&h, handle, ppGroup);
    return h == handle ? pAttr : nullptr;
}

attsAttr_t *attsNextAttr(uint16_t *pHandle, uint16_t endHandle, attsGroup_t **ppGroup)
{
    const uint16_t from = *pHandle;
    for (attsGroup_t *g = attsCb.pGroupList; g != nullptr; g = g->pNext)
    {
        // The list is sorted and has no overlaps, so the first group not ending before from holds
        // the first attribute at or after it.
        if (g->endHandle < from)
        {
            continue;
        }
        const uint16_t h = from > g->startHandle ? from : g->startHandle;
        if (h > endHandle)
        {
            return nullptr;
        }
        *pHandle = h;
        if (ppGroup != nullptr)
        {
            *ppGroup = g;
        }
        // Relies on pAttr having one entry per handle from startHandle to endHandle. Example: from
        // 7, groups 1-5 and 10-15 → handle 10, pAttr[0] of the second group.
        return &g->pAttr[h - g->startHandle];
    }
    return nullptr;
}

uint16_t attsServiceEnd(uint16_t handle)
{
    // When no attribute follows handle, handle itself is returned; gaps between groups are stepped
    // over.
    uint16_t last = handle;
    for (attsGroup_t *g = attsCb.pGroupList; g != nullptr; g = g->pNext)
    {
        if (g->endHandle <= handle)
        {
            continue;
        }
        // A 32-bit counter, so a group ending at 0xFFFF does not wrap h back to 0 and loop
        // forever.
        for (uint32_t h = g->startHandle > handle ? g->startHandle : handle + 1u; h <= g->endHandle;
             h++)
        {
            const attsAttr_t *pAttr = &g->pAttr[h - g->startHandle];
            if (attsUuidIs(pAttr, ATT_UUID_PRIMARY_SERVICE) ||
                attsUuidIs(pAttr, ATT_UUID_SECONDARY_SERVICE))
            {
                return last;
            }
            last = static_cast<uint16_t>(h);
        }
    }
    return last;
}

uint8_t attsUuidLen(const attsAttr_t *pAttr)
{
    return (pAttr->settings & ATTS_SET_UUID_128) != 0 ? ATT_128_UUID_LEN : ATT_16_UUID_LEN;
}

bool_t attUuidEqual(const uint8_t *pA, uint8_t aLen, const uint8_t *pB, uint8_t bLen)
{
    if (aLen == bLen)
    {
        return std::memcmp(pA, pB, aLen) == 0;
    }
    const uint8_t *pShort = aLen == ATT_16_UUID_LEN ? pA : pB;
    const uint8_t *pLong = aLen == ATT_16_UUID_LEN ? pB : pA;
    // Only a 2-byte and a 16-byte UUID are compared; a 16-byte one matches only in the base form.
    if ((aLen != ATT_16_UUID_LEN && bLen != ATT_16_UUID_LEN) ||
        (aLen != ATT_128_UUID_LEN && bLen != ATT_128_UUID_LEN))
    {
        return FALSE;
    }
    uint16_t v;
    return base16(pLong, &v) && v == ByteReader(pShort, ATT_16_UUID_LEN).u16();
}

bool_t attsUuidIs(const attsAttr_t *pAttr, uint16_t uuid16)
{
    uint8_t u[ATT_16_UUID_LEN];
    // Written with ByteWriter so the bytes match the order ByteReader reads in attUuidEqual.
    ByteWriter(u, sizeof(u)).u16(uuid16);
    return attUuidEqual(pAttr->pUuid, attsUuidLen(pAttr), u, ATT_16_UUID_LEN);
}

uint8_t attsPermissions(dmConnId_t connId, uint8_t permit, uint8_t permissions, uint8_t minSecLevel)
{
    // The write bits are the read bits shifted up by four.
    const uint8_t shift = permit == ATTS_PERMIT_WRITE ? 4 : 0;
    // After the shift, a write's bits sit where the read bits are, so one set of tests serves
    // both.
    const uint8_t bits = static_cast<uint8_t>(permissions >> shift);
    if ((bits & ATTS_PERMIT_READ) == 0)
    {
        return permit == ATTS_PERMIT_WRITE ? ATT_ERR_WRITE : ATT_ERR_READ;
    }
    // The order decides which error is reported: not permitted first, then encryption,
    // authentication, the minimum level, and authorisation last.
    const uint8_t level = DmConnSecLevel(connId);
    if ((bits & ATTS_PERMIT_READ_ENC) != 0 && level == DM_SEC_LEVEL_NONE)
    {
        return ATT_ERR_ENC;
    }
    // Relies on the DM_SEC_LEVEL_ values rising with strength.
    if ((bits & ATTS_PERMIT_READ_AUTH) != 0 && level < DM_SEC_LEVEL_ENC_AUTH)
    {
        return ATT_ERR_AUTH;
    }
    if (minSecLevel > level)
    {
        // Example: on an unencrypted link, a minSecLevel of DM_SEC_LEVEL_ENC gives ATT_ERR_ENC;
        // any higher level gives ATT_ERR_AUTH.
        return minSecLevel == DM_SEC_LEVEL_ENC ? ATT_ERR_ENC : ATT_ERR_AUTH;
    }
    if ((bits & ATTS_PERMIT_READ_AUTHORIZ) != 0)
    {
        return ATT_ERR_AUTHOR;
    }
    return ATT_SUCCESS;
}

bool_t attsValueWritable(const attsAttr_t *pAttr, uint16_t offset, uint16_t len, bool_t withLen)
{
    // A zero length checks no value memory; the length record is checked only with withLen and
    // only when it exists.
    return (len == 0 || hw_mem_writable(pAttr->pValue + offset, len)) &&
           (!withLen || pAttr->pLen == nullptr || hw_mem_writable(pAttr->pLen, sizeof(uint16_t)));
}

uint8_t AttsSetAttr(uint16_t handle, uint16_t valueLen, uint8_t *pValue)
{
    attsAttr_t *pAttr = attsFindAttr(handle, nullptr);
    if (pAttr == nullptr || pAttr->pValue == nullptr)
    {
        return ATT_ERR_HANDLE;
    }
    if (valueLen > pAttr->maxLen)
    {
        return ATT_ERR_LENGTH;
    }
    // A value (or length) kept in flash is constant: writing it would
    // fault on the board.
    if (!attsValueWritable(pAttr, 0, pAttr->maxLen, TRUE))
    {
        return ATT_ERR_WRITE;
    }
    if (valueLen != 0)
    {
        // memmove, so pValue may overlap the attribute's own storage.
        std::memmove(pAttr->pValue, pValue, valueLen);
    }
    // Without a length record the length stays maxLen, which is what AttsGetAttr reports.
    if (pAttr->pLen != nullptr)
    {
        *pAttr->pLen = valueLen;
    }
    return ATT_SUCCESS;
}

uint8_t AttsGetAttr(uint16_t handle, uint16_t *pLen, uint8_t **pValue)
{
    attsAttr_t *pAttr = attsFindAttr(handle, nullptr);
    if (pAttr == nullptr)
    {
        return ATT_ERR_HANDLE;
    }
    *pLen = pAttr->pLen != nullptr ? *pAttr->pLen : pAttr->maxLen;
    *pValue = pAttr->pValue;
    return ATT_SUCCESS;
}

void AttsResetState(void)
{
    // Only the list head is cleared; the groups' pNext fields keep their old values.
    attsCb = attsCb_t{};
}

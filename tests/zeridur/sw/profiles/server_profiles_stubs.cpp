/*
 * Stands in for the ATT server, its CCC table, its timers and its trace in the server profile
 * tests, recording what the profiles send in shared vectors. Attribute groups registered with
 * AttsAddGroup are found by handle range, and setting or getting an attribute reads or writes the
 * value in that group's own attribute array, so value() shows a test whatever a profile stored.
 * Tests set CCC states with setCcc before a profile asks for them. All of this state is global,
 * and reset clears the records, the groups and the CCC table.
 */
#include "server_profiles_stubs.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "wsf_trace.h"

namespace profstub
{

std::vector<Notification> notifications;
std::vector<std::string> traces;
wsfTimer_t *lastTimer;

namespace
{

std::vector<attsGroup_t *> groups;
// Keyed by connection and CCC index; a pair that was never set reads as 0.
std::map<std::pair<dmConnId_t, uint8_t>, uint16_t> ccc;

attsAttr_t *find(uint16_t handle)
{
    attsGroup_t *g = groupOf(handle);
    // The index is the offset from the group's first handle: startHandle 0x60 and handle 0x62 give
    // pAttr[2].
    return g != nullptr ? &g->pAttr[handle - g->startHandle] : nullptr;
}

} // namespace

void setCcc(dmConnId_t connId, uint8_t idx, uint16_t value)
{
    ccc[{connId, idx}] = value;
}

attsGroup_t *groupOf(uint16_t handle)
{
    // Groups are searched in registration order, so where ranges overlap the earlier group
    // answers.
    for (attsGroup_t *g : groups)
    {
        if (handle >= g->startHandle && handle <= g->endHandle)
        {
            return g;
        }
    }
    return nullptr;
}

Bytes value(uint16_t handle)
{
    uint16_t len = 0;
    uint8_t *p = nullptr;
    // A failed lookup or a null value pointer gives an empty result, the same as an empty value.
    if (AttsGetAttr(handle, &len, &p) != ATT_SUCCESS || p == nullptr)
    {
        return {};
    }
    return Bytes(p, p + len);
}

void reset()
{
    notifications.clear();
    traces.clear();
    lastTimer = nullptr;
    groups.clear();
    ccc.clear();
}

} // namespace profstub

using namespace profstub;

// Two-byte UUIDs stored in protocol order, low byte first.
const uint8_t attPrimSvcUuid[ATT_16_UUID_LEN] = {0x00, 0x28};
const uint8_t attChUuid[ATT_16_UUID_LEN] = {0x03, 0x28};
const uint8_t attCliChCfgUuid[ATT_16_UUID_LEN] = {0x02, 0x29};

extern "C"
{
    void AttsAddGroup(attsGroup_t *pGroup)
    {
        groups.push_back(pGroup);
    }

    void AttsRemoveGroup(uint16_t startHandle)
    {
        for (auto it = groups.begin(); it != groups.end(); ++it)
        {
            if ((*it)->startHandle == startHandle)
            {
                // Only the first group with that start handle is removed; erase invalidates the
                // iterator, so the loop returns at once.
                groups.erase(it);
                return;
            }
        }
    }

    uint8_t AttsSetAttr(uint16_t handle, uint16_t valueLen, uint8_t *pValue)
    {
        attsAttr_t *a = find(handle);
        // An attribute that has no value storage is answered as an unknown handle.
        if (a == nullptr || a->pValue == nullptr)
        {
            return ATT_ERR_HANDLE;
        }
        // A value longer than maxLen is refused and nothing is written; a value of exactly maxLen
        // is accepted.
        if (valueLen > a->maxLen)
        {
            return ATT_ERR_LENGTH;
        }
        std::memmove(a->pValue, pValue, valueLen);
        if (a->pLen != nullptr)
        {
            *a->pLen = valueLen;
        }
        return ATT_SUCCESS;
    }

    uint8_t AttsGetAttr(uint16_t handle, uint16_t *pLen, uint8_t **pValue)
    {
        // A found attribute reports its current length, or maxLen when it keeps no length field,
        // together with its value pointer.
        attsAttr_t *a = find(handle);
        if (a == nullptr)
        {
            return ATT_ERR_HANDLE;
        }
        *pLen = a->pLen != nullptr ? *a->pLen : a->maxLen;
        *pValue = a->pValue;
        return ATT_SUCCESS;
    }

    uint16_t AttsCccEnabled(dmConnId_t connId, uint8_t idx)
    {
        auto it = ccc.find({connId, idx});
        // A CCC that was never set reads as 0.
        return it != ccc.end() ? it->second : 0;
    }

    void AttsHandleValueNtf(dmConnId_t connId, uint16_t handle, uint16_t len, uint8_t *pValue)
    {
        // The value is copied, so the profile may reuse its buffer after the call.
        notifications.push_back({connId, handle, Bytes(pValue, pValue + len)});
    }

    void WsfTimerStartSec(wsfTimer_t *pTimer, wsfTimerTicks_t sec)
    {
        pTimer->isStarted = TRUE;
        pTimer->ticks = WSF_TIMER_SEC_TO_TICKS(sec);
        // Only the most recently started timer is kept, whichever unit started it.
        lastTimer = pTimer;
    }

    void WsfTimerStartMs(wsfTimer_t *pTimer, wsfTimerTicks_t ms)
    {
        pTimer->isStarted = TRUE;
        // Integer division rounds down, so a delay shorter than one tick gives 0 ticks.
        pTimer->ticks = ms / WSF_MS_PER_TICK;
        lastTimer = pTimer;
    }

    void WsfTimerStop(wsfTimer_t *pTimer)
    {
        // lastTimer is left pointing at the timer even after it stops.
        pTimer->isStarted = FALSE;
    }

    void WsfTrace(const char *pStr, ...)
    {
        char line[WSF_TRACE_LINE_SIZE];
        va_list args;
        va_start(args, pStr);
        // vsnprintf cuts the text to fit the buffer and ends it with a terminator, so an overlong
        // line is shortened instead of running past the array.
        std::vsnprintf(line, sizeof(line), pStr, args);
        va_end(args);
        traces.push_back(line);
    }
}

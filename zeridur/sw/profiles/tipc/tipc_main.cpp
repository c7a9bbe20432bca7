// Current Time client.

#include "tipc_api.h"

#include "byte_stream.h"
#include "prof_common.h"
#include "wsf_trace.h"

namespace
{

constexpr uint8_t ctsSvcUuid[] = PROF_UUID16(0x1805);
constexpr uint8_t ctUuid[] = PROF_UUID16(0x2A2B);
constexpr uint8_t ltiUuid[] = PROF_UUID16(0x2A0F);
constexpr uint8_t rtiUuid[] = PROF_UUID16(0x2A14);

// The current time and its CCC carry the required settings; local time and reference time
// information carry none.
constexpr attcDiscChar_t ctChar = {ctUuid, PROF_SET_REQUIRED};
constexpr attcDiscChar_t ctCccChar = {profCccUuid, PROF_SET_REQUIRED_CCC};
constexpr attcDiscChar_t ltiChar = {ltiUuid, 0};
constexpr attcDiscChar_t rtiChar = {rtiUuid, 0};

// The order must match the TIPC_CTS_..._HDL_IDX entries. The static_assert checks only the count,
// not the order.
constexpr const attcDiscChar_t *ctsCharList[] = {&ctChar, &ctCccChar, &ltiChar, &rtiChar};
static_assert(sizeof(ctsCharList) / sizeof(ctsCharList[0]) == TIPC_CTS_HDL_LIST_LEN,
              "one characteristic per handle list entry");

// The caller has already checked that at least TIPC_CT_LEN bytes are present. The year's two bytes
// are read first, and the eight one-byte fields follow in the order of f.
void currentTime(const uint8_t *p)
{
    ByteReader r(p, TIPC_CT_LEN);
    const uint16_t year = r.u16();
    uint8_t f[8]; // month, day, hours, minutes, seconds, day of week, 1/256 s, reason
    r.copy(f, sizeof(f));
    APP_TRACE_INFO3("Date: %d/%d/%d", f[0], f[1], year);
    APP_TRACE_INFO3("Time: %02d:%02d:%02d", f[2], f[3], f[4]);
    APP_TRACE_INFO3("dayOfWeek:%d sec256:%d adjustReason:%d", f[5], f[6], f[7]);
}

void localTimeInfo(const uint8_t *p)
{
    // The time zone is reinterpreted as signed so that zones west of UTC trace as negative
    // numbers; the DST offset traces unsigned.
    const int8_t timeZone = (int8_t)p[0];
    APP_TRACE_INFO2("timeZone:%d dstOffset:%d", timeZone, p[1]);
}

// Needs TIPC_RTI_LEN bytes, which TipcCtsValueUpdate checks before calling.
void referenceTimeInfo(const uint8_t *p)
{
    APP_TRACE_INFO2("Ref. time source:%d accuracy:%d", p[0], p[1]);
    APP_TRACE_INFO2("Last update days:%d hours:%d", p[2], p[3]);
}

} // namespace

// ProfFindService fills pHdlList in ctsCharList order, so the list must hold TIPC_CTS_HDL_LIST_LEN
// entries.
extern "C" void TipcCtsDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_16_UUID_LEN, ctsSvcUuid, TIPC_CTS_HDL_LIST_LEN, ctsCharList,
                    pHdlList);
}

// Checks the current time, local time and reference time handles in turn. The CCC handle is not
// matched, so a message on it returns ATT_ERR_NOT_FOUND.
extern "C" uint8_t TipcCtsValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg)
{
    // A value shorter than its fields is known but not decoded.
    if (ProfIsHdl(pHdlList, TIPC_CTS_CT_HDL_IDX, pMsg))
    {
        // A 9-byte current time value is skipped, yet still returns ATT_SUCCESS because its handle
        // was recognised.
        if (pMsg->valueLen >= TIPC_CT_LEN)
        {
            currentTime(pMsg->pValue);
        }
    }
    else if (ProfIsHdl(pHdlList, TIPC_CTS_LTI_HDL_IDX, pMsg))
    {
        if (pMsg->valueLen >= TIPC_LTI_LEN)
        {
            localTimeInfo(pMsg->pValue);
        }
    }
    else if (ProfIsHdl(pHdlList, TIPC_CTS_RTI_HDL_IDX, pMsg))
    {
        if (pMsg->valueLen >= TIPC_RTI_LEN)
        {
            referenceTimeInfo(pMsg->pValue);
        }
    }
    else
    {
        return ATT_ERR_NOT_FOUND;
    }
    return ATT_SUCCESS;
}

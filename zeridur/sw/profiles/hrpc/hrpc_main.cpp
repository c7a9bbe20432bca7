// Heart Rate client.

#include "hrpc_api.h"

#include "byte_stream.h"
#include "prof_common.h"
#include "wsf_trace.h"

namespace
{

constexpr uint8_t hrsSvcUuid[] = PROF_UUID16(0x180D);
constexpr uint8_t hrmUuid[] = PROF_UUID16(0x2A37);
constexpr uint8_t bslUuid[] = PROF_UUID16(0x2A38);
constexpr uint8_t hrcpUuid[] = PROF_UUID16(0x2A39);

// The measurement and its CCC are required; the body sensor location and the control point may be
// missing, leaving their handles 0.
constexpr attcDiscChar_t hrmChar = {hrmUuid, PROF_SET_REQUIRED};
constexpr attcDiscChar_t hrmCccChar = {profCccUuid, PROF_SET_REQUIRED_CCC};
constexpr attcDiscChar_t bslChar = {bslUuid, 0};
constexpr attcDiscChar_t hrcpChar = {hrcpUuid, 0};

constexpr const attcDiscChar_t *hrsCharList[] = {&hrmChar, &hrmCccChar, &bslChar, &hrcpChar};
static_assert(sizeof(hrsCharList) / sizeof(hrsCharList[0]) == HRPC_HRS_HDL_LIST_LEN,
              "one characteristic per handle list entry");

// The flags and an 8-bit heart rate; the optional fields add to it.
constexpr uint16_t hrmBaseLen = 2;

void measurement(const uint8_t *p, uint16_t len)
{
    // With len 0 the flags count as 0, so minLen stays 2 and the length check rejects the value
    // before p is read.
    const uint8_t flags = len > 0 ? p[0] : 0;
    // Each flag adds its field's size to the two-byte base; for flags 0x19 (16-bit rate, energy
    // and RR) the minimum is 2 + 1 + 2 + 2 = 7 bytes.
    uint16_t minLen = hrmBaseLen;
    if (flags & HRPC_HRM_FLAG_VAL_16BIT)
    {
        minLen += 1;
    }
    if (flags & HRPC_HRM_FLAG_ENERGY)
    {
        minLen += 2;
    }
    if (flags & HRPC_HRM_FLAG_RR)
    {
        minLen += 2;
    }
    // A value too short for its flags is traced with both lengths and dropped, so the reads below
    // never run past len.
    if (len < minLen)
    {
        APP_TRACE_INFO2("Heart Rate meas len:%d minLen:%d", len, minLen);
        return;
    }

    ByteReader r(p, len);
    r.skip(1); // the flags
    // The flag chooses the width: bytes 1 and 2 for a 16-bit rate, byte 1 alone otherwise.
    const uint16_t heartRate = (flags & HRPC_HRM_FLAG_VAL_16BIT) ? r.u16() : r.u8();
    APP_TRACE_INFO1("  Heart rate:   %d", heartRate);

    if (flags & HRPC_HRM_FLAG_ENERGY)
    {
        const uint16_t energy = r.u16();
        APP_TRACE_INFO1("  Energy Exp:   %d", energy);
    }
    // The minimum length counts only one RR interval, so the loop reads as many whole pairs as
    // remain.
    if (flags & HRPC_HRM_FLAG_RR)
    {
        // Every whole pair left; an odd last byte is no interval.
        while (r.left() >= 2)
        {
            const uint16_t rr = r.u16();
            APP_TRACE_INFO1("  r-r Interval: %d", rr);
        }
    }
    APP_TRACE_INFO1("  Flags:0x%02x", flags);
}

} // namespace

extern "C" void HrpcHrsDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_16_UUID_LEN, hrsSvcUuid, HRPC_HRS_HDL_LIST_LEN, hrsCharList,
                    pHdlList);
}

extern "C" uint8_t HrpcHrsValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg)
{
    // Only the measurement and body sensor location values are handled; the CCC and control point
    // handles answer ATT_ERR_NOT_FOUND.
    if (ProfIsHdl(pHdlList, HRPC_HRS_HRM_HDL_IDX, pMsg))
    {
        measurement(pMsg->pValue, pMsg->valueLen);
    }
    else if (ProfIsHdl(pHdlList, HRPC_HRS_BSL_HDL_IDX, pMsg))
    {
        // Locations of HRPC_BSL_LOCATION_COUNT (7) or above, and empty values, are not traced but
        // still answer ATT_SUCCESS.
        if (pMsg->valueLen >= 1 && pMsg->pValue[0] < HRPC_BSL_LOCATION_COUNT)
        {
            APP_TRACE_INFO1("Body sensor location:%d", pMsg->pValue[0]);
        }
    }
    else
    {
        return ATT_ERR_NOT_FOUND;
    }
    return ATT_SUCCESS;
}

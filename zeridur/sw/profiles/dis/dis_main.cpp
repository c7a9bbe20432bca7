// Device Information client.

#include "dis_api.h"

#include "prof_common.h"
#include "wsf_trace.h"

namespace
{

// The service UUID that ProfFindService searches for; the seven characteristic UUIDs below are
// looked for inside that service.
constexpr uint8_t disSvcUuid[] = PROF_UUID16(0x180A);
constexpr uint8_t mfnsUuid[] = PROF_UUID16(0x2A29);
constexpr uint8_t mnsUuid[] = PROF_UUID16(0x2A24);
constexpr uint8_t snsUuid[] = PROF_UUID16(0x2A25);
constexpr uint8_t hrsUuid[] = PROF_UUID16(0x2A27);
constexpr uint8_t frsUuid[] = PROF_UUID16(0x2A26);
constexpr uint8_t srsUuid[] = PROF_UUID16(0x2A28);
constexpr uint8_t sidUuid[] = PROF_UUID16(0x2A23);

// A setting of 0 marks none of these as PROF_SET_REQUIRED or as a CCC, so the peer may lack any of
// them.
constexpr attcDiscChar_t mfnsChar = {mfnsUuid, 0};
constexpr attcDiscChar_t mnsChar = {mnsUuid, 0};
constexpr attcDiscChar_t snsChar = {snsUuid, 0};
constexpr attcDiscChar_t hrsChar = {hrsUuid, 0};
constexpr attcDiscChar_t frsChar = {frsUuid, 0};
constexpr attcDiscChar_t srsChar = {srsUuid, 0};
constexpr attcDiscChar_t sidChar = {sidUuid, 0};

// Entry i fills pHdlList[i], so this order is the handle list order: the six string
// characteristics first, then sidChar last at DIS_SID_HDL_IDX, which DisValueUpdate relies on.
constexpr const attcDiscChar_t *disCharList[] = {
    &mfnsChar, &mnsChar, &snsChar, &hrsChar, &frsChar, &srsChar, &sidChar,
};
static_assert(sizeof(disCharList) / sizeof(disCharList[0]) == DIS_HDL_LIST_LEN,
              "one characteristic per handle list entry");

// The trace of each string, by handle list index.
constexpr const char *stringFormats[] = {
    "Mfgr: %s",         "Model num: %s",    "Serial num: %s",
    "Hardware rev: %s", "Firmware rev: %s", "Software rev: %s",
};
// Ties the format table to DIS_SID_HDL_IDX so that every index DisValueUpdate's loop visits has a
// format.
static_assert(sizeof(stringFormats) / sizeof(stringFormats[0]) == DIS_SID_HDL_IDX,
              "the strings come before the system ID");

// The value has no terminating NUL, so it is copied into a local buffer before %s can print it; a
// value longer than DIS_STRING_MAX prints only its first DIS_STRING_MAX bytes, and len 0 prints an
// empty string.
void traceString(const char *pFormat, const uint8_t *pValue, uint16_t len)
{
    // One byte more than the longest copy, for the terminator that is written at text[len] even
    // after len has been clamped.
    char text[DIS_STRING_MAX + 1];
    if (len > DIS_STRING_MAX)
    {
        len = DIS_STRING_MAX;
    }
    for (uint16_t i = 0; i < len; i++)
    {
        text[i] = (char)pValue[i];
    }
    text[len] = '\0';
    APP_TRACE_INFO1(pFormat, text);
}

} // namespace

extern "C" void DisDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_16_UUID_LEN, disSvcUuid, DIS_HDL_LIST_LEN, disCharList, pHdlList);
}

extern "C" uint8_t DisValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg)
{
    // The string handles are tried in index order; the first match is traced and answered
    // ATT_SUCCESS.
    for (uint8_t idx = 0; idx < DIS_SID_HDL_IDX; idx++)
    {
        if (ProfIsHdl(pHdlList, idx, pMsg))
        {
            traceString(stringFormats[idx], pMsg->pValue, pMsg->valueLen);
            return ATT_SUCCESS;
        }
    }
    if (ProfIsHdl(pHdlList, DIS_SID_HDL_IDX, pMsg))
    {
        // A system ID of any other length is not traced but is still answered ATT_SUCCESS, because
        // the handle belongs to this service.
        if (pMsg->valueLen == DIS_SID_LEN)
        {
            APP_TRACE_INFO0("System ID read ok");
        }
        return ATT_SUCCESS;
    }
    // No handle of this service matched, so the caller can offer the event to another client.
    return ATT_ERR_NOT_FOUND;
}

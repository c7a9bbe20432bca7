// Alert Notification client.

#include "anpc_api.h"

#include "byte_stream.h"
#include "prof_common.h"
#include "wsf_trace.h"

namespace
{

constexpr uint8_t ansSvcUuid[] = PROF_UUID16(0x1811);
constexpr uint8_t snacUuid[] = PROF_UUID16(0x2A47);
constexpr uint8_t naUuid[] = PROF_UUID16(0x2A46);
constexpr uint8_t suacUuid[] = PROF_UUID16(0x2A48);
constexpr uint8_t uasUuid[] = PROF_UUID16(0x2A45);
constexpr uint8_t ancpUuid[] = PROF_UUID16(0x2A44);

constexpr attcDiscChar_t snacChar = {snacUuid, PROF_SET_REQUIRED};
constexpr attcDiscChar_t naChar = {naUuid, PROF_SET_REQUIRED};
constexpr attcDiscChar_t naCccChar = {profCccUuid, PROF_SET_REQUIRED_CCC};
constexpr attcDiscChar_t suacChar = {suacUuid, PROF_SET_REQUIRED};
constexpr attcDiscChar_t uasChar = {uasUuid, PROF_SET_REQUIRED};
constexpr attcDiscChar_t uasCccChar = {profCccUuid, PROF_SET_REQUIRED_CCC};
constexpr attcDiscChar_t ancpChar = {ancpUuid, PROF_SET_REQUIRED};

// The list's order must match the ANPC_ANS_*_HDL_IDX values, because discovery fills pHdlList
// entry by entry in list order; the static_assert below checks only the count, not the order.
constexpr const attcDiscChar_t *ansCharList[] = {
    &snacChar, &naChar, &naCccChar, &suacChar, &uasChar, &uasCccChar, &ancpChar,
};
static_assert(sizeof(ansCharList) / sizeof(ansCharList[0]) == ANPC_ANS_HDL_LIST_LEN,
              "one characteristic per handle list entry");

// Category ID and count come first in both alert values.
constexpr uint16_t alertHdrLen = 2;

// Traces a new alert: values shorter than the two header bytes are dropped, and the text is cut to
// ANPC_NA_TEXT_MAX characters. For example, valueLen 30 gives textLen 28, which is clamped to 19,
// and the terminator goes at text[19].
void newAlert(const attEvt_t *pMsg)
{
    if (pMsg->valueLen < alertHdrLen)
    {
        return;
    }
    char text[ANPC_NA_TEXT_MAX + 1];
    uint16_t textLen = pMsg->valueLen - alertHdrLen;
    if (textLen > ANPC_NA_TEXT_MAX)
    {
        textLen = ANPC_NA_TEXT_MAX;
    }
    // Bytes are copied unchanged, so a zero byte inside the text ends the traced string early.
    for (uint16_t i = 0; i < textLen; i++)
    {
        text[i] = (char)pMsg->pValue[alertHdrLen + i];
    }
    text[textLen] = '\0';
    APP_TRACE_INFO2("New alert cat:%d num:%d", pMsg->pValue[0], pMsg->pValue[1]);
    APP_TRACE_INFO1("Msg:%s", text);
}

// Only the category and count bytes are traced.
void unreadAlertStatus(const attEvt_t *pMsg)
{
    if (pMsg->valueLen < alertHdrLen)
    {
        return;
    }
    APP_TRACE_INFO2("Unread alert status cat:%d num:%d", pMsg->pValue[0], pMsg->pValue[1]);
}

// A category bit mask of one or two bytes; other lengths are not a mask.
bool_t categoryMask(const attEvt_t *pMsg, uint16_t *pMask)
{
    ByteReader r(pMsg->pValue, pMsg->valueLen);
    // Any length other than 1 or 2 returns FALSE and leaves *pMask unwritten, so callers trace
    // nothing.
    if (pMsg->valueLen == 1)
    {
        *pMask = r.u8();
        return TRUE;
    }
    if (pMsg->valueLen == 2)
    {
        *pMask = r.u16();
        return TRUE;
    }
    return FALSE;
}

} // namespace

extern "C" void AnpcAnsDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_16_UUID_LEN, ansSvcUuid, ANPC_ANS_HDL_LIST_LEN, ansCharList,
                    pHdlList);
}

// A handle of 0 in the list never matches (ProfIsHdl), so a characteristic the peer lacks is
// skipped. The CCC and control point handles fall through to ATT_ERR_NOT_FOUND.
extern "C" uint8_t AnpcAnsValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg)
{
    uint16_t mask;
    if (ProfIsHdl(pHdlList, ANPC_ANS_NA_HDL_IDX, pMsg))
    {
        newAlert(pMsg);
    }
    else if (ProfIsHdl(pHdlList, ANPC_ANS_UAS_HDL_IDX, pMsg))
    {
        unreadAlertStatus(pMsg);
    }
    else if (ProfIsHdl(pHdlList, ANPC_ANS_SNAC_HDL_IDX, pMsg))
    {
        // A mask of the wrong length is not traced, but the update still returns ATT_SUCCESS.
        if (categoryMask(pMsg, &mask))
        {
            APP_TRACE_INFO1("Supported new alert category: 0x%04x", mask);
        }
    }
    else if (ProfIsHdl(pHdlList, ANPC_ANS_SUAC_HDL_IDX, pMsg))
    {
        if (categoryMask(pMsg, &mask))
        {
            APP_TRACE_INFO1("Supported unread alert category: 0x%04x", mask);
        }
    }
    else
    {
        return ATT_ERR_NOT_FOUND;
    }
    return ATT_SUCCESS;
}

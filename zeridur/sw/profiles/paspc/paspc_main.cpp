// Phone Alert Status client.

#include "paspc_api.h"

#include "prof_common.h"
#include "wsf_trace.h"

namespace
{

constexpr uint8_t passSvcUuid[] = PROF_UUID16(0x180E);
constexpr uint8_t asUuid[] = PROF_UUID16(0x2A3F);
constexpr uint8_t rsUuid[] = PROF_UUID16(0x2A41);
constexpr uint8_t rcpUuid[] = PROF_UUID16(0x2A40);

// Both status characteristics and their CCCs are required; the ringer control point is optional,
// so its handle may stay 0, which PaspcPassControl checks.
constexpr attcDiscChar_t asChar = {asUuid, PROF_SET_REQUIRED};
constexpr attcDiscChar_t asCccChar = {profCccUuid, PROF_SET_REQUIRED_CCC};
constexpr attcDiscChar_t rsChar = {rsUuid, PROF_SET_REQUIRED};
constexpr attcDiscChar_t rsCccChar = {profCccUuid, PROF_SET_REQUIRED_CCC};
constexpr attcDiscChar_t rcpChar = {rcpUuid, 0};

// This order matches the PASPC_PASS_..._HDL_IDX values: each CCC comes right after its
// characteristic, and the control point comes last.
constexpr const attcDiscChar_t *passCharList[] = {
    &asChar, &asCccChar, &rsChar, &rsCccChar, &rcpChar,
};
static_assert(sizeof(passCharList) / sizeof(passCharList[0]) == PASPC_PASS_HDL_LIST_LEN,
              "one characteristic per handle list entry");

} // namespace

extern "C" void PaspcPassDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_16_UUID_LEN, passSvcUuid, PASPC_PASS_HDL_LIST_LEN, passCharList,
                    pHdlList);
}

extern "C" uint8_t PaspcPassValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg)
{
    // Only the alert status and ringer setting values are handled; events on their CCCs or on the
    // control point answer ATT_ERR_NOT_FOUND.
    if (ProfIsHdl(pHdlList, PASPC_PASS_AS_HDL_IDX, pMsg))
    {
        // An empty value is accepted without a trace, and only the first byte is shown even when
        // more arrive.
        if (pMsg->valueLen >= 1)
        {
            APP_TRACE_INFO1("Phone alert status: 0x%02x", pMsg->pValue[0]);
        }
    }
    else if (ProfIsHdl(pHdlList, PASPC_PASS_RS_HDL_IDX, pMsg))
    {
        // The same rule as the alert status: an empty value is accepted untraced, and only byte 0
        // is printed.
        if (pMsg->valueLen >= 1)
        {
            APP_TRACE_INFO1("Ringer setting: 0x%02x", pMsg->pValue[0]);
        }
    }
    else
    {
        return ATT_ERR_NOT_FOUND;
    }
    return ATT_SUCCESS;
}

extern "C" void PaspcPassControl(dmConnId_t connId, uint16_t handle, uint8_t command)
{
    if (handle != ATT_HANDLE_NONE)
    {
        // A one-byte write command with no response; the command is sent as given, without a check
        // against the PASPC_RCP_ values.
        AttcWriteCmd(connId, handle, sizeof(command), &command);
    }
}

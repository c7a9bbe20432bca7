// Find Me locator.

#include "fmpl_api.h"

#include "prof_common.h"

namespace
{

constexpr uint8_t iasSvcUuid[] = PROF_UUID16(0x1802);
constexpr uint8_t alUuid[] = PROF_UUID16(0x2A06);

// The alert level is the only characteristic and is marked required, so it fills
// FMPL_IAS_AL_HDL_IDX.
constexpr attcDiscChar_t alChar = {alUuid, PROF_SET_REQUIRED};

constexpr const attcDiscChar_t *iasCharList[] = {&alChar};
static_assert(sizeof(iasCharList) / sizeof(iasCharList[0]) == FMPL_IAS_HDL_LIST_LEN,
              "one characteristic per handle list entry");

} // namespace

extern "C" void FmplIasDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_16_UUID_LEN, iasSvcUuid, FMPL_IAS_HDL_LIST_LEN, iasCharList,
                    pHdlList);
}

extern "C" void FmplSendAlert(dmConnId_t connId, uint16_t handle, uint8_t alert)
{
    // Handle 0 means discovery found no alert level, so nothing is sent.
    if (handle != ATT_HANDLE_NONE)
    {
        // A write command gets no response, so a lost write is never reported; the value is the
        // single byte alert.
        AttcWriteCmd(connId, handle, sizeof(alert), &alert);
    }
}

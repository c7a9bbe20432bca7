// GAP service client.

#include "gap_api.h"

#include "app_api.h"
#include "prof_common.h"
#include "wsf_trace.h"

namespace
{

constexpr uint8_t gapSvcUuid[] = PROF_UUID16(0x1800);
constexpr uint8_t carUuid[] = PROF_UUID16(0x2AA6);
constexpr uint8_t rpaoUuid[] = PROF_UUID16(0x2AC9);

// Neither characteristic is marked required, so either handle may be left 0 after discovery.
constexpr attcDiscChar_t carChar = {carUuid, 0};
constexpr attcDiscChar_t rpaoChar = {rpaoUuid, 0};

constexpr const attcDiscChar_t *gapCharList[] = {&carChar, &rpaoChar};
static_assert(sizeof(gapCharList) / sizeof(gapCharList[0]) == GAP_HDL_LIST_LEN,
              "one characteristic per handle list entry");

} // namespace

extern "C" void GapDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_16_UUID_LEN, gapSvcUuid, GAP_HDL_LIST_LEN, gapCharList, pHdlList);
}

extern "C" uint8_t GapValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg)
{
    // Only the central address resolution handle is handled; a resolvable private address only
    // value answers ATT_ERR_NOT_FOUND.
    if (!ProfIsHdl(pHdlList, GAP_CAR_HDL_IDX, pMsg))
    {
        return ATT_ERR_NOT_FOUND;
    }
    // An empty value is accepted and nothing is stored.
    if (pMsg->valueLen < 1)
    {
        return ATT_SUCCESS;
    }
    // The event header's param carries the connection id; a link without a bond record is accepted
    // with nothing stored or traced.
    const appDbHdl_t dbHdl = AppDbGetHdl((dmConnId_t)pMsg->hdr.param);
    if (dbHdl == APP_DB_HDL_NONE)
    {
        return ATT_SUCCESS;
    }
    const uint8_t addrRes = pMsg->pValue[0];
    APP_TRACE_INFO1("Central address resolution: %d", addrRes);
    // The value is traced before this check, so 2 is logged and then answers ATT_ERR_RANGE with
    // the record unchanged.
    if (addrRes > 1)
    {
        return ATT_ERR_RANGE;
    }
    AppDbSetPeerAddrRes(dbHdl, addrRes);
    return ATT_SUCCESS;
}

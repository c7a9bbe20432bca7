// GATT service client.

#include "gatt_api.h"

#include "prof_common.h"

namespace
{

constexpr uint8_t gattSvcUuid[] = PROF_UUID16(0x1801);
constexpr uint8_t scUuid[] = PROF_UUID16(0x2A05);

constexpr attcDiscChar_t scChar = {scUuid, 0};
// Shares profCccUuid with the other clients; PROF_SET_CCC is what puts this entry at
// GATT_SC_CCC_HDL_IDX.
constexpr attcDiscChar_t scCccChar = {profCccUuid, PROF_SET_CCC};

constexpr const attcDiscChar_t *gattCharList[] = {&scChar, &scCccChar};
static_assert(sizeof(gattCharList) / sizeof(gattCharList[0]) == GATT_HDL_LIST_LEN,
              "one characteristic per handle list entry");

} // namespace

extern "C" void GattDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_16_UUID_LEN, gattSvcUuid, GATT_HDL_LIST_LEN, gattCharList,
                    pHdlList);
}

extern "C" uint8_t GattValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg)
{
    // Only the service changed value handle is handled; an event on its CCC handle answers
    // ATT_ERR_NOT_FOUND.
    if (!ProfIsHdl(pHdlList, GATT_SC_HDL_IDX, pMsg))
    {
        return ATT_ERR_NOT_FOUND;
    }
    // Discovery checks the range itself (4 bytes, start <= end).
    AppDiscServiceChanged(pMsg);
    // ATT_SUCCESS is answered even when AppDiscServiceChanged rejects the range.
    return ATT_SUCCESS;
}

// Proprietary data client.

#include "wpc_api.h"

#include "prof_common.h"

namespace
{

// e0262760-08c2-11e1-9073-0e8ac72e1001 and its data characteristic
// ...-0e8ac72e0001, least significant byte first.
constexpr uint8_t p1SvcUuid[ATT_128_UUID_LEN] = {0x01, 0x10, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90,
                                                 0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x26, 0xE0};
constexpr uint8_t p1DatUuid[ATT_128_UUID_LEN] = {0x01, 0x00, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90,
                                                 0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x26, 0xE0};

// The data characteristic needs the 128-bit flag because its UUID is the long form; both it and
// its CCC are required.
constexpr attcDiscChar_t datChar = {p1DatUuid, ATTC_SET_UUID_128 | PROF_SET_REQUIRED};
constexpr attcDiscChar_t datCccChar = {profCccUuid, PROF_SET_REQUIRED_CCC};

// The order must match WPC_P1_DAT_HDL_IDX and WPC_P1_DAT_CCC_HDL_IDX; the static_assert checks
// only the count.
constexpr const attcDiscChar_t *p1CharList[] = {&datChar, &datCccChar};
static_assert(sizeof(p1CharList) / sizeof(p1CharList[0]) == WPC_P1_HDL_LIST_LEN,
              "one characteristic per handle list entry");

} // namespace

// ProfFindService fills pHdlList in p1CharList order, so the list must hold WPC_P1_HDL_LIST_LEN
// entries.
extern "C" void WpcP1Discover(dmConnId_t connId, uint16_t *pHdlList)
{
    ProfFindService(connId, ATT_128_UUID_LEN, p1SvcUuid, WPC_P1_HDL_LIST_LEN, p1CharList, pHdlList);
}

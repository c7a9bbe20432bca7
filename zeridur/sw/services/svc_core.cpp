// The GAP and GATT services: constant attribute tables over a few values.
//
// The attribute server writes through a value pointer only when an
// attribute permits writes, so the read-only values could live in flash;
// they are plain statics because the table's value pointers are not const.
// The Service Changed value and its CCC are the only values a peer can
// touch (the CCC through the server's CCC handling).

#include "svc_core.h"

#include <cstring>

namespace
{

constexpr uint8_t kPropRead = 0x02;
constexpr uint8_t kPropIndicate = 0x20;

constexpr uint8_t lo(uint16_t v)
{
    return static_cast<uint8_t>(v);
}
constexpr uint8_t hi(uint16_t v)
{
    return static_cast<uint8_t>(v >> 8);
}

// ---- GAP ----

const uint8_t gapSvcUuid[] = {lo(0x1800), hi(0x1800)};
const uint8_t appearanceUuid[] = {lo(0x2A01), hi(0x2A01)};
const uint8_t carUuid[] = {lo(0x2AA6), hi(0x2AA6)};
const uint8_t rpaoUuid[] = {lo(0x2AC9), hi(0x2AC9)};

uint8_t gapSvcValue[] = {lo(0x1800), hi(0x1800)};
uint16_t gapSvcLen = sizeof(gapSvcValue);

uint8_t appearanceCh[] = {kPropRead, lo(GAP_APPEARANCE_HDL), hi(GAP_APPEARANCE_HDL), lo(0x2A01),
                          hi(0x2A01)};
uint16_t appearanceChLen = sizeof(appearanceCh);
uint8_t appearanceValue[] = {0x00, 0x00};
uint16_t appearanceLen = sizeof(appearanceValue);

uint8_t carCh[] = {kPropRead, lo(GAP_CAR_HDL), hi(GAP_CAR_HDL), lo(0x2AA6), hi(0x2AA6)};
uint16_t carChLen = sizeof(carCh);
uint8_t carValue[] = {0x00};
uint16_t carLen = sizeof(carValue);

uint8_t rpaoCh[] = {kPropRead, lo(GAP_RPAO_HDL), hi(GAP_RPAO_HDL), lo(0x2AC9), hi(0x2AC9)};
uint16_t rpaoChLen = sizeof(rpaoCh);
uint8_t rpaoValue[] = {0x00};
uint16_t rpaoLen = sizeof(rpaoValue);

attsAttr_t gapList[] = {
    {attPrimSvcUuid, gapSvcValue, &gapSvcLen, sizeof(gapSvcValue), 0, ATTS_PERMIT_READ},
    {attChUuid, appearanceCh, &appearanceChLen, sizeof(appearanceCh), 0, ATTS_PERMIT_READ},
    {appearanceUuid, appearanceValue, &appearanceLen, sizeof(appearanceValue), 0, ATTS_PERMIT_READ},
    {attChUuid, carCh, &carChLen, sizeof(carCh), 0, ATTS_PERMIT_READ},
    {carUuid, carValue, &carLen, sizeof(carValue), 0, ATTS_PERMIT_READ},
    {attChUuid, rpaoCh, &rpaoChLen, sizeof(rpaoCh), 0, ATTS_PERMIT_READ},
    {rpaoUuid, rpaoValue, &rpaoLen, sizeof(rpaoValue), 0, ATTS_PERMIT_READ},
};
static_assert(sizeof(gapList) / sizeof(gapList[0]) == GAP_END_HDL - GAP_START_HDL + 1);

attsGroup_t gapGroup = {nullptr, gapList, nullptr, nullptr, GAP_START_HDL, GAP_END_HDL};

// ---- GATT ----

const uint8_t gattSvcUuid[] = {lo(0x1801), hi(0x1801)};
const uint8_t scUuid[] = {lo(0x2A05), hi(0x2A05)};

uint8_t gattSvcValue[] = {lo(0x1801), hi(0x1801)};
uint16_t gattSvcLen = sizeof(gattSvcValue);

uint8_t scCh[] = {kPropIndicate, lo(GATT_SC_HDL), hi(GATT_SC_HDL), lo(0x2A05), hi(0x2A05)};
uint16_t scChLen = sizeof(scCh);
// The range of handles that changed: all of them.
uint8_t scValue[] = {0x01, 0x00, 0xFF, 0xFF};
uint16_t scLen = sizeof(scValue);

uint8_t scCccValue[] = {0x00, 0x00};
uint16_t scCccLen = sizeof(scCccValue);

attsAttr_t gattList[] = {
    {attPrimSvcUuid, gattSvcValue, &gattSvcLen, sizeof(gattSvcValue), 0, ATTS_PERMIT_READ},
    {attChUuid, scCh, &scChLen, sizeof(scCh), 0, ATTS_PERMIT_READ},
    {scUuid, scValue, &scLen, sizeof(scValue), 0, 0},
    {attCliChCfgUuid, scCccValue, &scCccLen, sizeof(scCccValue), ATTS_SET_CCC,
     ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
};
static_assert(sizeof(gattList) / sizeof(gattList[0]) == GATT_END_HDL - GATT_START_HDL + 1);

attsGroup_t gattGroup = {nullptr, gattList, nullptr, nullptr, GATT_START_HDL, GATT_END_HDL};

} // namespace

extern "C" void SvcCoreAddGroup(void)
{
    AttsAddGroup(&gapGroup);
    AttsAddGroup(&gattGroup);
}

extern "C" void SvcCoreGapCentAddrResUpdate(bool_t value)
{
    carValue[0] = value ? 1 : 0;
}

extern "C" void SvcCoreGapAddRpaoCh(void)
{
    if (gapGroup.endHandle < GAP_RPAO_HDL)
    {
        gapGroup.endHandle = GAP_RPAO_HDL;
    }
}

extern "C" void SvcCoreResetState(void)
{
    gapGroup.pNext = nullptr;
    gapGroup.endHandle = GAP_END_HDL;
    gattGroup.pNext = nullptr;
    carValue[0] = 0;
    std::memset(scCccValue, 0, sizeof(scCccValue));
}

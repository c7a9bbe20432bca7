// The GAP and GATT services: constant attribute tables over constant
// values, but for the central address resolution (set by the application)
// and the Service Changed CCC (written by a peer when no CCC table names
// it).

#include "svc_core.h"

#include <cstring>

#include "svc_table.h"

namespace
{

using namespace svc;

// ---- GAP ----

constexpr uint8_t kGapSvcUuid[] = SVC_UUID16(0x1800);
constexpr uint8_t kAppearanceUuid[] = SVC_UUID16(0x2A01);
constexpr uint8_t kCarUuid[] = SVC_UUID16(0x2AA6);
constexpr uint8_t kRpaoUuid[] = SVC_UUID16(0x2AC9);

constexpr uint8_t kAppearanceCh[] = SVC_DECL16(kPropRead, GAP_APPEARANCE_HDL, 0x2A01);
constexpr uint8_t kCarCh[] = SVC_DECL16(kPropRead, GAP_CAR_HDL, 0x2AA6);
constexpr uint8_t kRpaoCh[] = SVC_DECL16(kPropRead, GAP_RPAO_HDL, 0x2AC9);

constexpr uint8_t kAppearance[] = {0x00, 0x00};
uint8_t carValue[] = {0x00};
constexpr uint8_t kRpao[] = {0x00};

constexpr attsAttr_t gapList[] = {
    service16(kGapSvcUuid),
    declaration(kAppearanceCh),
    {kAppearanceUuid, flash(kAppearance), nullptr, sizeof(kAppearance), 0, ATTS_PERMIT_READ},
    declaration(kCarCh),
    {kCarUuid, carValue, nullptr, sizeof(carValue), 0, ATTS_PERMIT_READ},
    declaration(kRpaoCh),
    {kRpaoUuid, flash(kRpao), nullptr, sizeof(kRpao), 0, ATTS_PERMIT_READ},
};
static_assert(sizeof(gapList) / sizeof(gapList[0]) == GAP_END_HDL - GAP_START_HDL + 1);

attsGroup_t gapGroup = group(gapList, GAP_START_HDL, GAP_END_HDL);

// ---- GATT ----

constexpr uint8_t kGattSvcUuid[] = SVC_UUID16(0x1801);
constexpr uint8_t kScUuid[] = SVC_UUID16(0x2A05);

constexpr uint8_t kScCh[] = SVC_DECL16(kPropIndicate, GATT_SC_HDL, 0x2A05);
// The range of handles that changed: all of them.
constexpr uint8_t kSc[] = {0x01, 0x00, 0xFF, 0xFF};

uint8_t scCccValue[2] = {0x00, 0x00};

constexpr attsAttr_t gattList[] = {
    service16(kGattSvcUuid),
    declaration(kScCh),
    {kScUuid, flash(kSc), nullptr, sizeof(kSc), 0, 0},
    ccc(scCccValue),
};
static_assert(sizeof(gattList) / sizeof(gattList[0]) == GATT_END_HDL - GATT_START_HDL + 1);

attsGroup_t gattGroup = group(gattList, GATT_START_HDL, GATT_END_HDL);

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

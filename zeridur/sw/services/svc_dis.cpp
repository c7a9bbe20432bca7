// The Device Information service: a constant table over constant strings;
// only the System ID lives in RAM.

#include "svc_dis.h"

#include <cstring>

#include "svc_table.h"

namespace
{

using namespace svc;

constexpr uint8_t kSvcUuid[] = SVC_UUID16(0x180A);
constexpr uint8_t kMfrUuid[] = SVC_UUID16(0x2A29);
constexpr uint8_t kSidUuid[] = SVC_UUID16(0x2A23);
constexpr uint8_t kMnUuid[] = SVC_UUID16(0x2A24);
constexpr uint8_t kSnUuid[] = SVC_UUID16(0x2A25);
constexpr uint8_t kFwrUuid[] = SVC_UUID16(0x2A26);
constexpr uint8_t kHwrUuid[] = SVC_UUID16(0x2A27);
constexpr uint8_t kSwrUuid[] = SVC_UUID16(0x2A28);
constexpr uint8_t kRcdUuid[] = SVC_UUID16(0x2A2A);

// The declarations name fixed handles because this group is always at DIS_START_HDL.
constexpr uint8_t kMfrCh[] = SVC_DECL16(kPropRead, DIS_MFR_HDL, 0x2A29);
constexpr uint8_t kSidCh[] = SVC_DECL16(kPropRead, DIS_SID_HDL, 0x2A23);
constexpr uint8_t kMnCh[] = SVC_DECL16(kPropRead, DIS_MN_HDL, 0x2A24);
constexpr uint8_t kSnCh[] = SVC_DECL16(kPropRead, DIS_SN_HDL, 0x2A25);
constexpr uint8_t kFwrCh[] = SVC_DECL16(kPropRead, DIS_FWR_HDL, 0x2A26);
constexpr uint8_t kHwrCh[] = SVC_DECL16(kPropRead, DIS_HWR_HDL, 0x2A27);
constexpr uint8_t kSwrCh[] = SVC_DECL16(kPropRead, DIS_SWR_HDL, 0x2A28);
constexpr uint8_t kRcdCh[] = SVC_DECL16(kPropRead, DIS_RCD_HDL, 0x2A2A);

// The strings carry no terminator; each may grow to its maximum.
constexpr uint8_t kMfr[] = {'R', 'I', 'R', ' ', 'O', 'd', 'e', '.'};
constexpr uint8_t kMn[] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 'm',
                           'o', 'd', 'e', 'l', ' ', 'n', 'u', 'm'};
constexpr uint8_t kSn[] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 's', 'e',
                           'r', 'i', 'a', 'l', ' ', 'n', 'u', 'm'};
constexpr uint8_t kFwr[] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 'f', 'w', ' ', 'r', 'e', 'v'};
constexpr uint8_t kHwr[] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 'h', 'w', ' ', 'r', 'e', 'v'};
constexpr uint8_t kSwr[] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 's', 'w', ' ', 'r', 'e', 'v'};
constexpr uint8_t kRcd[] = {0, 0, 0, 0, 0, 0};
// Each attribute's current length lives in flash beside its string, while its maximum (kStrMax or
// kRevMax) sets the size it may grow to.
constexpr uint16_t kMfrLen = sizeof(kMfr);
constexpr uint16_t kMnLen = sizeof(kMn);
constexpr uint16_t kSnLen = sizeof(kSn);
constexpr uint16_t kFwrLen = sizeof(kFwr);
constexpr uint16_t kHwrLen = sizeof(kHwr);
constexpr uint16_t kSwrLen = sizeof(kSwr);
// Manufacturer, model number and serial number may grow to 20 bytes; the three revision strings to
// 16.
constexpr uint16_t kStrMax = 20;
constexpr uint16_t kRevMax = 16;

// The default System ID, kept separate so SvcDisResetState can copy it back over disSid, the one
// value in RAM.
constexpr uint8_t kSidDefault[DIS_SYSTEM_ID_LEN] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x5F, 0x00, 0x00};
uint8_t disSid[DIS_SYSTEM_ID_LEN] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x5F, 0x00, 0x00};

constexpr uint8_t R = ATTS_PERMIT_READ;
// Marks an attribute whose length may vary; the fixed-length System ID and regulatory data leave
// it out.
constexpr uint8_t V = ATTS_SET_VARIABLE_LEN;

// Entries follow the service's handle order: the service, then a declaration and value pair per
// characteristic. Entry i has handle DIS_START_HDL + i.
constexpr attsAttr_t disList[] = {
    service16(kSvcUuid),
    declaration(kMfrCh),
    {kMfrUuid, flash(kMfr), flash(kMfrLen), kStrMax, V, R},
    declaration(kSidCh),
    {kSidUuid, disSid, nullptr, DIS_SYSTEM_ID_LEN, 0, R},
    declaration(kMnCh),
    {kMnUuid, flash(kMn), flash(kMnLen), kStrMax, V, R},
    declaration(kSnCh),
    {kSnUuid, flash(kSn), flash(kSnLen), kStrMax, V, R},
    declaration(kFwrCh),
    {kFwrUuid, flash(kFwr), flash(kFwrLen), kRevMax, V, R},
    declaration(kHwrCh),
    {kHwrUuid, flash(kHwr), flash(kHwrLen), kRevMax, V, R},
    declaration(kSwrCh),
    {kSwrUuid, flash(kSwr), flash(kSwrLen), kRevMax, V, R},
    declaration(kRcdCh),
    {kRcdUuid, flash(kRcd), nullptr, sizeof(kRcd), 0, R},
};
// Keeps the entry count equal to the handle range, so each declaration's handle matches its entry.
static_assert(sizeof(disList) / sizeof(disList[0]) == DIS_END_HDL - DIS_START_HDL + 1);
// Checks the three longer strings against kStrMax; the revision strings are 13 bytes each, within
// kRevMax.
static_assert(kMfrLen <= kStrMax && kMnLen <= kStrMax && kSnLen <= kStrMax);

attsGroup_t disGroup = group(disList, DIS_START_HDL, DIS_END_HDL);

} // namespace

extern "C" void SvcDisAddGroup(void)
{
    AttsAddGroup(&disGroup);
}

extern "C" void SvcDisRemoveGroup(void)
{
    // Removal uses the fixed start handle, since this group never moves.
    removeGroup(DIS_START_HDL, disList);
}

extern "C" void SvcDisResetState(void)
{
    // Unlinks the group and restores the System ID; everything else is constant.
    disGroup.pNext = nullptr;
    std::memcpy(disSid, kSidDefault, sizeof(disSid));
}

// The Heart Rate service. The measurement's one byte is storage the server
// never reads to a peer (permission 0); the control point's byte is where a
// write would land without a callback.

#include "svc_hrs.h"

#include "svc_table.h"

namespace
{

using namespace svc;

constexpr uint8_t kSvcUuid[] = SVC_UUID16(0x180D);
constexpr uint8_t kHrmUuid[] = SVC_UUID16(0x2A37);
constexpr uint8_t kSlUuid[] = SVC_UUID16(0x2A38);
constexpr uint8_t kCpUuid[] = SVC_UUID16(0x2A39);

// The measurement is notify only, and its value entry below has permission 0, so no peer reads or
// writes it.
constexpr uint8_t kHrmCh[] = SVC_DECL16(kPropNotify, HRS_HRM_HDL, 0x2A37);
constexpr uint8_t kSlCh[] = SVC_DECL16(kPropRead, HRS_SL_HDL, 0x2A38);
constexpr uint8_t kCpCh[] = SVC_DECL16(kPropWrite, HRS_CP_HDL, 0x2A39);

// Body sensor location 2 (chest), kept constant in flash.
constexpr uint8_t kSlChest[] = {2};
uint8_t hrsHrm[1];
uint8_t hrsHrmCcc[2];
uint8_t hrsCp[1];

// The entries run in handle order from 0x20: the measurement at 0x22, its CCC at 0x23, the
// location at 0x25 and the control point at 0x27, eight entries in all.
constexpr attsAttr_t hrsList[] = {
    service16(kSvcUuid),
    declaration(kHrmCh),
    {kHrmUuid, hrsHrm, nullptr, sizeof(hrsHrm), 0, 0},
    ccc(hrsHrmCcc),
    declaration(kSlCh),
    {kSlUuid, flash(kSlChest), nullptr, sizeof(kSlChest), 0, ATTS_PERMIT_READ},
    declaration(kCpCh),
    {kCpUuid, hrsCp, nullptr, sizeof(hrsCp), ATTS_SET_WRITE_CBACK, ATTS_PERMIT_WRITE},
};
static_assert(sizeof(hrsList) / sizeof(hrsList[0]) == HRS_END_HDL - HRS_START_HDL + 1);

attsGroup_t hrsGroup = group(hrsList, HRS_START_HDL, HRS_END_HDL);

} // namespace

extern "C" void SvcHrsAddGroup(void)
{
    AttsAddGroup(&hrsGroup);
}

extern "C" void SvcHrsRemoveGroup(void)
{
    removeGroup(HRS_START_HDL, hrsList);
}

// The read callback comes first and the write callback second, unlike SvcHidRegister.
extern "C" void SvcHrsCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback)
{
    hrsGroup.readCback = readCback;
    hrsGroup.writeCback = writeCback;
}

extern "C" void SvcHrsResetState(void)
{
    // Rebuilding the group drops the callbacks and the pNext link. The zeroed CCC leaves
    // notifications off.
    hrsGroup = group(hrsList, HRS_START_HDL, HRS_END_HDL);
    hrsHrm[0] = 0;
    hrsHrmCcc[0] = hrsHrmCcc[1] = 0;
    hrsCp[0] = 0;
}

// The Running Speed and Cadence service.

#include "svc_rscs.h"

#include "svc_table.h"

namespace
{

using namespace svc;

constexpr uint8_t kSvcUuid[] = SVC_UUID16(0x1814);
constexpr uint8_t kRsfUuid[] = SVC_UUID16(0x2A54);
constexpr uint8_t kRsmUuid[] = SVC_UUID16(0x2A53);
constexpr uint8_t kSlUuid[] = SVC_UUID16(0x2A5D);

// Feature and location are read only. The measurement is notify only, and its value entry below
// has permission 0.
constexpr uint8_t kRsfCh[] = SVC_DECL16(kPropRead, RSCS_RSF_HDL, 0x2A54);
constexpr uint8_t kRsmCh[] = SVC_DECL16(kPropNotify, RSCS_RSM_HDL, 0x2A53);
constexpr uint8_t kSlCh[] = SVC_DECL16(kPropRead, RSCS_SL_HDL, 0x2A5D);

constexpr uint8_t kSlOther[] = {0};
// These two feature bytes stay zero until the running speed profile sets them.
uint8_t rscsRsf[2];
uint8_t rscsRsm[1];
uint8_t rscsRsmCcc[2];

constexpr uint8_t kReadEnc = ATTS_PERMIT_READ | ATTS_PERMIT_READ_ENC;

// The entries fill handles 0x4A0 to 0x4A7 in order. The CCC can be read on any link but is written
// only with the encryption flag.
constexpr attsAttr_t rscsList[] = {
    service16(kSvcUuid),
    declaration(kRsfCh),
    {kRsfUuid, rscsRsf, nullptr, sizeof(rscsRsf), 0, kReadEnc},
    declaration(kRsmCh),
    {kRsmUuid, rscsRsm, nullptr, sizeof(rscsRsm), 0, 0},
    ccc(rscsRsmCcc, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC),
    declaration(kSlCh),
    {kSlUuid, flash(kSlOther), nullptr, sizeof(kSlOther), 0, kReadEnc},
};
static_assert(sizeof(rscsList) / sizeof(rscsList[0]) == RSCS_END_HDL - RSCS_START_HDL + 1);

attsGroup_t rscsGroup = group(rscsList, RSCS_START_HDL, RSCS_END_HDL);

} // namespace

extern "C" void SvcRscsAddGroup(void)
{
    AttsAddGroup(&rscsGroup);
}

extern "C" void SvcRscsRemoveGroup(void)
{
    removeGroup(RSCS_START_HDL, rscsList);
}

extern "C" void SvcRscsResetState(void)
{
    // This file has no register function, so the callbacks stay null from group(). Only the link
    // is cleared before the values are zeroed.
    rscsGroup.pNext = nullptr;
    rscsRsf[0] = rscsRsf[1] = 0;
    rscsRsm[0] = 0;
    rscsRsmCcc[0] = rscsRsmCcc[1] = 0;
}

// The Link Loss, Immediate Alert and Tx Power services as one group.

#include "svc_px.h"

#include "svc_table.h"

namespace
{

using namespace svc;

constexpr uint8_t kLlsUuid[] = SVC_UUID16(0x1803);
constexpr uint8_t kIasUuid[] = SVC_UUID16(0x1802);
constexpr uint8_t kTxsUuid[] = SVC_UUID16(0x1804);
constexpr uint8_t kAlUuid[] = SVC_UUID16(0x2A06);
constexpr uint8_t kTxUuid[] = SVC_UUID16(0x2A07);

// The Link Loss alert is read and written with response, the Immediate Alert is written without
// response, and Tx Power is read only.
constexpr uint8_t kLlsAlCh[] = SVC_DECL16(kPropRead | kPropWrite, LLS_AL_HDL, 0x2A06);
constexpr uint8_t kIasAlCh[] = SVC_DECL16(kPropWriteNoRsp, IAS_AL_HDL, 0x2A06);
constexpr uint8_t kTxCh[] = SVC_DECL16(kPropRead, TXS_TX_HDL, 0x2A07);

constexpr uint8_t kTxLevel[] = {0};
uint8_t pxLlsAl[1];
uint8_t pxIasAl[1];

// Three primary services share one group, each begun by its service16 entry at 0x50, 0x53 and
// 0x56. Both alert levels share UUID 0x2A06 and differ only by handle. The Link Loss level has no
// write callback, so a peer's write lands in pxLlsAl.
constexpr attsAttr_t pxList[] = {
    service16(kLlsUuid),
    declaration(kLlsAlCh),
    {kAlUuid, pxLlsAl, nullptr, sizeof(pxLlsAl), 0, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
    service16(kIasUuid),
    declaration(kIasAlCh),
    {kAlUuid, pxIasAl, nullptr, sizeof(pxIasAl), ATTS_SET_WRITE_CBACK, ATTS_PERMIT_WRITE},
    service16(kTxsUuid),
    declaration(kTxCh),
    {kTxUuid, flash(kTxLevel), nullptr, sizeof(kTxLevel), 0, ATTS_PERMIT_READ},
};
static_assert(sizeof(pxList) / sizeof(pxList[0]) == PX_END_HDL - PX_START_HDL + 1);

attsGroup_t pxGroup = group(pxList, PX_START_HDL, PX_END_HDL);

} // namespace

extern "C" void SvcPxAddGroup(void)
{
    AttsAddGroup(&pxGroup);
}

extern "C" void SvcPxRemoveGroup(void)
{
    // This checks that handle 0x50 holds kLlsUuid's address, so a HID group starting at 0x50 is
    // left alone.
    removeGroup(PX_START_HDL, pxList);
}

extern "C" void SvcPxCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback)
{
    pxGroup.readCback = readCback;
    pxGroup.writeCback = writeCback;
}

extern "C" void SvcPxResetState(void)
{
    // This drops the callbacks and the pNext link, then clears both alert levels.
    pxGroup = group(pxList, PX_START_HDL, PX_END_HDL);
    pxLlsAl[0] = 0;
    pxIasAl[0] = 0;
}

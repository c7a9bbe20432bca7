// The MVDTP service table; see svc_mvdtps.h.
//
// Rx and Ack carry whole MVDTP chunks of up to 512 bytes, which the server
// profile reassembles in buffers of its own, so the table keeps no value for
// them (a null value: the attribute server stores nothing, and a value set
// through AttsSetAttr is refused). A one-byte value with a 512-byte maximum
// would let any write that reaches the server without a write callback
// overrun it.

#include "svc_mvdtps.h"

#include "svc_mv_uuid.h"
#include "svc_table.h"

namespace
{

using namespace svc;

constexpr uint8_t kSvcUuid[] = {MV_VENDOR_UUID_BYTES(MVDTP_SVC_UUID_PART)};
constexpr uint8_t kRxUuid[] = {MV_VENDOR_UUID_BYTES(MVDTP_RX_UUID_PART)};
constexpr uint8_t kTxUuid[] = {MV_VENDOR_UUID_BYTES(MVDTP_TX_UUID_PART)};
constexpr uint8_t kAckUuid[] = {MV_VENDOR_UUID_BYTES(MVDTP_ACK_UUID_PART)};

constexpr uint8_t kRxCh[] = {kPropWriteNoRsp, lo(MVDTPS_RX_HDL), hi(MVDTPS_RX_HDL),
                             MV_VENDOR_UUID_BYTES(MVDTP_RX_UUID_PART)};
constexpr uint8_t kTxCh[] = {kPropNotify, lo(MVDTPS_TX_HDL), hi(MVDTPS_TX_HDL),
                             MV_VENDOR_UUID_BYTES(MVDTP_TX_UUID_PART)};
constexpr uint8_t kAckCh[] = {kPropWriteNoRsp | kPropNotify, lo(MVDTPS_ACK_HDL), hi(MVDTPS_ACK_HDL),
                              MV_VENDOR_UUID_BYTES(MVDTP_ACK_UUID_PART)};

constexpr uint8_t kChunkSettings = ATTS_SET_UUID_128 | ATTS_SET_WRITE_CBACK | ATTS_SET_VARIABLE_LEN;

uint8_t mvdtpsTxValue[1];
uint8_t mvdtpsTxCcc[2];
uint8_t mvdtpsAckCcc[2];

constexpr attsAttr_t mvdtpsList[] = {
    {attPrimSvcUuid, flash(kSvcUuid), nullptr, sizeof(kSvcUuid), 0, ATTS_PERMIT_READ},
    declaration(kRxCh),
    {kRxUuid, nullptr, nullptr, MVDTPS_WRITE_MAX_LEN, kChunkSettings, ATTS_PERMIT_WRITE},
    declaration(kTxCh),
    // Registered without the 128-bit setting: the server reads the type's
    // first two bytes and reports 0x0012. Peers have always seen it so.
    {kTxUuid, mvdtpsTxValue, nullptr, sizeof(mvdtpsTxValue), 0, 0},
    ccc(mvdtpsTxCcc),
    declaration(kAckCh),
    {kAckUuid, nullptr, nullptr, MVDTPS_WRITE_MAX_LEN, kChunkSettings, ATTS_PERMIT_WRITE},
    ccc(mvdtpsAckCcc),
};
static_assert(sizeof(mvdtpsList) / sizeof(mvdtpsList[0]) == MVDTPS_MAX_HDL - MVDTP_SVC_HDL);

attsGroup_t mvdtpsGroup = group(mvdtpsList, MVDTP_SVC_HDL, MVDTPS_MAX_HDL - 1);

} // namespace

extern "C" void SvcMvdtpsAddGroup(void)
{
    AttsAddGroup(&mvdtpsGroup);
}

extern "C" void SvcMvdtpsRemoveGroup(void)
{
    removeGroup(MVDTP_SVC_HDL, mvdtpsList);
}

extern "C" void SvcMvdtpsCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback)
{
    mvdtpsGroup.readCback = readCback;
    mvdtpsGroup.writeCback = writeCback;
}

extern "C" void SvcMvdtpsResetState(void)
{
    mvdtpsGroup = group(mvdtpsList, MVDTP_SVC_HDL, MVDTPS_MAX_HDL - 1);
    mvdtpsTxValue[0] = 0;
    mvdtpsTxCcc[0] = mvdtpsTxCcc[1] = 0;
    mvdtpsAckCcc[0] = mvdtpsAckCcc[1] = 0;
}

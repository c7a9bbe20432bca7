// The MVOTA service as one attribute group at 0x0300-0x0305.
//
// Rx has no value of its own: every write goes to the write callback.
// Tx only carries notifications; its readable value is the one byte it has
// (its maximum length is that byte, so nothing can read or write past it).

#include "svc_mvotas.h"

#include "svc_mv_uuid.h"
#include "svc_table.h"

namespace
{

using namespace svc;

constexpr uint8_t kSvcUuid[ATT_128_UUID_LEN] = {MV_VENDOR_UUID_BYTES(MVOTA_SVC_UUID_SUFFIX)};
constexpr uint8_t kRxUuid[ATT_128_UUID_LEN] = {MV_VENDOR_UUID_BYTES(MVOTA_RX_UUID_SUFFIX)};
constexpr uint8_t kTxUuid[ATT_128_UUID_LEN] = {MV_VENDOR_UUID_BYTES(MVOTA_TX_UUID_SUFFIX)};
constexpr uint8_t kRxCh[kDecl128Len] = {kPropWriteNoRsp, lo(MVOTAS_RX_HDL), hi(MVOTAS_RX_HDL),
                                        MV_VENDOR_UUID_BYTES(MVOTA_RX_UUID_SUFFIX)};
constexpr uint8_t kTxCh[kDecl128Len] = {kPropNotify, lo(MVOTAS_TX_HDL), hi(MVOTAS_TX_HDL),
                                        MV_VENDOR_UUID_BYTES(MVOTA_TX_UUID_SUFFIX)};

uint8_t mvotasTx[1];
uint8_t mvotasTxCcc[2];

constexpr attsAttr_t mvotasList[] = {
    {attPrimSvcUuid, flash(kSvcUuid), nullptr, sizeof(kSvcUuid), 0, ATTS_PERMIT_READ},
    declaration(kRxCh),
    {kRxUuid, nullptr, nullptr, MVOTAS_RX_MAX_LEN,
     ATTS_SET_UUID_128 | ATTS_SET_WRITE_CBACK | ATTS_SET_VARIABLE_LEN,
     ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC},
    declaration(kTxCh),
    {kTxUuid, mvotasTx, nullptr, sizeof(mvotasTx), ATTS_SET_UUID_128 | ATTS_SET_VARIABLE_LEN,
     ATTS_PERMIT_READ},
    ccc(mvotasTxCcc, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC),
};
static_assert(sizeof(mvotasList) / sizeof(mvotasList[0]) == MVOTAS_MAX_HDL - MVOTAS_START_HDL);

attsGroup_t mvotasGroup = group(mvotasList, MVOTAS_START_HDL, MVOTAS_END_HDL);

} // namespace

extern "C" void SvcMvotasAddGroup(void)
{
    AttsAddGroup(&mvotasGroup);
}

extern "C" void SvcMvotasRemoveGroup(void)
{
    removeGroup(MVOTAS_START_HDL, mvotasList);
}

extern "C" void SvcMvotasCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback)
{
    mvotasGroup.readCback = readCback;
    mvotasGroup.writeCback = writeCback;
}

extern "C" void SvcMvotasResetState(void)
{
    mvotasGroup = group(mvotasList, MVOTAS_START_HDL, MVOTAS_END_HDL);
    mvotasTx[0] = 0;
    mvotasTxCcc[0] = mvotasTxCcc[1] = 0;
}

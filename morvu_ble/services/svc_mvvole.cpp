// The voice service. Only the TX CCC lives in RAM; the RX value is a
// one-byte placeholder that no write reaches (its writes go to the write
// callback, which takes up to 512 bytes), the rest is constant.

#include "svc_mvvole.h"

#include "svc_table.h"

constexpr uint8_t svcVolesUuid[ATT_128_UUID_LEN] = {0xFB, 0x34, 0x9B, 0x5F, 0x80, 0x00, 0x00, 0x80,
                                                    0x00, 0x10, 0x00, 0x00, 0x03, 0xFE, 0x00, 0x00};
// The header declares them extern, so they keep external linkage.
// F04EB177-3005-43A7-AC61-A390DDF83076
constexpr uint8_t svcRxUuid[ATT_128_UUID_LEN] = {0x76, 0x30, 0xF8, 0xDD, 0x90, 0xA3, 0x61, 0xAC,
                                                 0xA7, 0x43, 0x05, 0x30, 0x77, 0xB1, 0x4E, 0xF0};
// 2BEEA05B-1879-4BB4-8A2F-72641F82420B
constexpr uint8_t svcTxUuid[ATT_128_UUID_LEN] = {0x0B, 0x42, 0x82, 0x1F, 0x64, 0x72, 0x2F, 0x8A,
                                                 0xB4, 0x4B, 0x79, 0x18, 0x5B, 0xA0, 0xEE, 0x2B};

namespace
{

using namespace svc;

// A characteristic declaration's value with a 128-bit UUID.
struct Decl128
{
    uint8_t v[kDecl128Len];
};
constexpr Decl128 decl128(uint8_t props, uint16_t valueHdl, const uint8_t (&uuid)[16])
{
    Decl128 d{{props, lo(valueHdl), hi(valueHdl)}};
    for (int i = 0; i < 16; i++)
    {
        d.v[3 + i] = uuid[i];
    }
    return d;
}
constexpr Decl128 kRxCh = decl128(kPropWrite, MVVOLE_RX_HDL, svcRxUuid);
constexpr Decl128 kTxCh = decl128(kPropRead | kPropNotify, MVVOLE_TX_HDL, svcTxUuid);
constexpr uint8_t kRxInitial[] = {0};
constexpr uint8_t kTxValue[] = {0};

struct VolesValues
{
    uint8_t txCcc[2];
};
VolesValues volesValues;

constexpr attsAttr_t mvvoleList[] = {
    {attPrimSvcUuid, flash(svcVolesUuid), nullptr, ATT_128_UUID_LEN, 0, ATTS_PERMIT_READ},
    declaration(kRxCh.v),
    {svcRxUuid, flash(kRxInitial), nullptr, MVVOLE_RX_MAX_LEN,
     ATTS_SET_UUID_128 | ATTS_SET_WRITE_CBACK | ATTS_SET_VARIABLE_LEN,
     ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC},
    declaration(kTxCh.v),
    {svcTxUuid, flash(kTxValue), nullptr, sizeof kTxValue, ATTS_SET_UUID_128, ATTS_PERMIT_READ},
    ccc(volesValues.txCcc, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC),
};
static_assert(sizeof(mvvoleList) / sizeof(mvvoleList[0]) == MVVOLE_END_HDL - MVVOLE_START_HDL + 1);

attsGroup_t svcVolesGroup = group(mvvoleList, MVVOLE_START_HDL, MVVOLE_END_HDL);

} // namespace

extern "C" void SvcVolesAddGroup(void)
{
    AttsAddGroup(&svcVolesGroup);
}

extern "C" void SvcVolesRemoveGroup(void)
{
    removeGroup(MVVOLE_START_HDL, mvvoleList);
}

extern "C" void SvcVolesCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback)
{
    svcVolesGroup.readCback = readCback;
    svcVolesGroup.writeCback = writeCback;
}

extern "C" void SvcVolesResetState(void)
{
    SvcVolesRemoveGroup();
    volesValues = VolesValues{};
    svcVolesGroup = group(mvvoleList, MVVOLE_START_HDL, MVVOLE_END_HDL);
}

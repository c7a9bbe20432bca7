// The proprietary data service. Its data value only passes through: every
// write goes to the write callback, so the server keeps no copy of it.

#include "svc_wp.h"

#include "svc_table.h"

namespace
{

using namespace svc;

// e0262760-08c2-11e1-9073-0e8ac72e1001 and ...0001, little-endian: they
// differ in byte 1.
#define WP_UUID_BYTES(b1)                                                                          \
    0x01, (b1), 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90, 0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x26, 0xE0
constexpr uint8_t kSvcUuid[ATT_128_UUID_LEN] = {WP_UUID_BYTES(0x10)};
constexpr uint8_t kDatUuid[ATT_128_UUID_LEN] = {WP_UUID_BYTES(0x00)};
constexpr uint8_t kDatCh[kDecl128Len] = {kPropWriteNoRsp | kPropNotify, lo(WP_DAT_HDL),
                                         hi(WP_DAT_HDL), WP_UUID_BYTES(0x00)};

uint8_t wpDatCcc[2];

constexpr attsAttr_t wpList[] = {
    {attPrimSvcUuid, flash(kSvcUuid), nullptr, sizeof(kSvcUuid), 0, ATTS_PERMIT_READ},
    declaration(kDatCh),
    // No value and no length record: every write goes to the callback, and
    // without one (or before it is registered) the server stores nothing.
    {kDatUuid, nullptr, nullptr, WP_DAT_MAX_LEN,
     ATTS_SET_UUID_128 | ATTS_SET_WRITE_CBACK | ATTS_SET_VARIABLE_LEN, ATTS_PERMIT_WRITE},
    ccc(wpDatCcc),
};
static_assert(sizeof(wpList) / sizeof(wpList[0]) == WP_END_HDL - WP_START_HDL + 1);

attsGroup_t wpGroup = group(wpList, WP_START_HDL, WP_END_HDL);

} // namespace

extern "C" void SvcWpAddGroup(void)
{
    AttsAddGroup(&wpGroup);
}

extern "C" void SvcWpRemoveGroup(void)
{
    removeGroup(WP_START_HDL, wpList);
}

extern "C" void SvcWpCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback)
{
    wpGroup.readCback = readCback;
    wpGroup.writeCback = writeCback;
}

extern "C" void SvcWpResetState(void)
{
    wpGroup = group(wpList, WP_START_HDL, WP_END_HDL);
    wpDatCcc[0] = wpDatCcc[1] = 0;
}

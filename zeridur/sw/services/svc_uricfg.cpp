// The URI configuration service. The settings live in RAM, where the URI
// configuration profile keeps them with AttsSetAttr (the lock code too, in
// the lock attribute, which no peer can read); UUIDs, declarations and
// descriptions are constant.

#include "svc_uricfg.h"

#include <cstring>

#include "svc_table.h"

// This array has external linkage, outside the unnamed namespace. The service entry hands its
// address to the table through flash().
const uint8_t svcUriCfgUuid[ATT_128_UUID_LEN] = {0xD8, 0x81, 0xC9, 0x1A, 0xB9, 0x99, 0x96, 0xAB,
                                                 0xBA, 0x40, 0x86, 0x87, 0x80, 0x20, 0x0C, 0xEE};

namespace
{

using namespace svc;

// The characteristics' UUIDs differ from the service's in byte 12 only.
#define URICFG_UUID(b12)                                                                           \
    {                                                                                              \
        0xD8, 0x81, 0xC9, 0x1A, 0xB9, 0x99, 0x96, 0xAB, 0xBA, 0x40, 0x86, 0x87, (b12), 0x20, 0x0C, \
            0xEE                                                                                   \
    }
// The declaration is nineteen bytes: properties, value handle low and high, then the
// characteristic's 16-byte UUID. That is the size declaration() accepts as kDecl128Len.
#define URICFG_DECL(props, hdl, b12)                                                               \
    {                                                                                              \
        (props), lo(hdl), hi(hdl), 0xD8, 0x81, 0xC9, 0x1A, 0xB9, 0x99, 0x96, 0xAB, 0xBA, 0x40,     \
            0x86, 0x87, (b12), 0x20, 0x0C, 0xEE                                                    \
    }

constexpr uint8_t kLockStateUuid[] = URICFG_UUID(0x81);
constexpr uint8_t kLockUuid[] = URICFG_UUID(0x82);
constexpr uint8_t kUnlockUuid[] = URICFG_UUID(0x83);
constexpr uint8_t kUriDataUuid[] = URICFG_UUID(0x84);
constexpr uint8_t kUriFlagsUuid[] = URICFG_UUID(0x85);
constexpr uint8_t kTxLevelsUuid[] = URICFG_UUID(0x86);
constexpr uint8_t kTxModeUuid[] = URICFG_UUID(0x87);
constexpr uint8_t kPeriodUuid[] = URICFG_UUID(0x88);
constexpr uint8_t kResetUuid[] = URICFG_UUID(0x89);

// These are characteristic properties for the declarations, 0x02 | 0x08 = 0x0A, not the attribute
// permissions below.
constexpr uint8_t kRW = kPropRead | kPropWrite;
constexpr uint8_t kLockStateCh[] = URICFG_DECL(kPropRead, URICFG_LOCK_STATE_HDL, 0x81);
constexpr uint8_t kLockCh[] = URICFG_DECL(kPropWrite, URICFG_LOCK_HDL, 0x82);
constexpr uint8_t kUnlockCh[] = URICFG_DECL(kPropWrite, URICFG_UNLOCK_HDL, 0x83);
constexpr uint8_t kUriDataCh[] = URICFG_DECL(kRW, URICFG_URI_DATA_HDL, 0x84);
constexpr uint8_t kUriFlagsCh[] = URICFG_DECL(kRW, URICFG_URI_FLAGS_HDL, 0x85);
constexpr uint8_t kTxLevelsCh[] = URICFG_DECL(kRW, URICFG_TX_PWR_LEVELS_HDL, 0x86);
constexpr uint8_t kTxModeCh[] = URICFG_DECL(kRW, URICFG_TX_PWR_MODE_HDL, 0x87);
constexpr uint8_t kPeriodCh[] = URICFG_DECL(kRW, URICFG_BEACON_PERIOD_HDL, 0x88);
constexpr uint8_t kResetCh[] = URICFG_DECL(kPropWrite, URICFG_RESET_HDL, 0x89);

// These are User Description descriptors. The texts carry no terminator, so each length is the
// array's size, 4 for kLockDesc.
constexpr uint8_t kDescUuid[] = SVC_UUID16(0x2901);
constexpr uint8_t kLockStateDesc[] = {'L', 'o', 'c', 'k', ' ', 'S', 't', 'a', 't', 'e'};
constexpr uint8_t kLockDesc[] = {'L', 'o', 'c', 'k'};
constexpr uint8_t kUnlockDesc[] = {'U', 'n', 'l', 'o', 'c', 'k'};
constexpr uint8_t kUriDataDesc[] = {'U', 'R', 'I', ' ', 'D', 'a', 't', 'a'};
constexpr uint8_t kUriFlagsDesc[] = {'U', 'R', 'I', ' ', 'F', 'l', 'a', 'g', 's'};
constexpr uint8_t kTxLevelsDesc[] = {'A', 'd', 'v', 'e', 'r', 't', 'i', 's', 'e',
                                     'd', ' ', 'T', 'x', ' ', 'P', 'o', 'w', 'e',
                                     'r', ' ', 'L', 'e', 'v', 'e', 'l', 's'};
constexpr uint8_t kTxModeDesc[] = {'T', 'x', ' ', 'P', 'o', 'w', 'e', 'r', ' ', 'M', 'o', 'd', 'e'};
constexpr uint8_t kPeriodDesc[] = {'B', 'e', 'a', 'c', 'o', 'n', ' ', 'P', 'e', 'r', 'i', 'o', 'd'};
constexpr uint8_t kResetDesc[] = {'R', 'e', 's', 'e', 't'};

struct UriCfgValues
{
    uint8_t lockState[1];
    // Lock and unlock are both URICFG_LOCK_LEN bytes and are written only, with the encryption
    // flag.
    uint8_t lock[URICFG_LOCK_LEN];
    uint8_t unlock[URICFG_LOCK_LEN];
    uint8_t uriData[URICFG_URI_DATA_MAX_LEN];
    // The current length of uriData, up to URICFG_URI_DATA_MAX_LEN. This is the only
    // variable-length value in the table.
    uint16_t uriDataLen;
    uint8_t uriFlags[1];
    uint8_t txLevels[URICFG_TX_PWR_LEVELS_LEN];
    uint8_t txMode[1];
    uint8_t period[2];
    uint8_t reset[1];
};
// As a namespace-scope object it starts zeroed, and SvcUriCfgResetState zeroes it again.
UriCfgValues uriCfgValues;

constexpr uint8_t kRead = ATTS_PERMIT_READ;
constexpr uint8_t kReadWrite = ATTS_PERMIT_READ | ATTS_PERMIT_WRITE;
// This permission allows writes only, with the encryption flag, and is used for lock and unlock.
constexpr uint8_t kWriteEnc = ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC;
// This flag marks the entry's type as a 128-bit UUID. Every value entry needs it, while
// declarations and descriptions use 16-bit types and go without it.
constexpr uint8_t kUuid128 = ATTS_SET_UUID_128;
constexpr uint8_t kCback = ATTS_SET_UUID_128 | ATTS_SET_WRITE_CBACK;

// A read-only description whose length N comes from the text array, for example 5 for kResetDesc.
template <size_t N> constexpr attsAttr_t description(const uint8_t (&text)[N])
{
    return {kDescUuid, flash(text), nullptr, N, 0, kRead};
}
// A fixed-length value of N bytes taken from the RAM array, for example 2 for period. The UUID
// parameter accepts only 16-byte arrays.
template <size_t N>
constexpr attsAttr_t value(const uint8_t (&uuid)[16], uint8_t (&v)[N], uint8_t settings,
                           uint8_t permissions)
{
    return {uuid, v, nullptr, N, settings, permissions};
}

// The service entry comes first, then three entries per characteristic (declaration, value,
// description), 28 in all. The lock state is read only with no callback, so no peer writes it.
// Reset is written but never read.
constexpr attsAttr_t uriCfgList[] = {
    {attPrimSvcUuid, flash(svcUriCfgUuid), nullptr, ATT_128_UUID_LEN, 0, kRead},
    declaration(kLockStateCh),
    value(kLockStateUuid, uriCfgValues.lockState, kUuid128, kRead),
    description(kLockStateDesc),
    declaration(kLockCh),
    value(kLockUuid, uriCfgValues.lock, kCback, kWriteEnc),
    description(kLockDesc),
    declaration(kUnlockCh),
    value(kUnlockUuid, uriCfgValues.unlock, kCback, kWriteEnc),
    description(kUnlockDesc),
    declaration(kUriDataCh),
    {kUriDataUuid, uriCfgValues.uriData, &uriCfgValues.uriDataLen, URICFG_URI_DATA_MAX_LEN,
     kCback | ATTS_SET_VARIABLE_LEN, kReadWrite},
    description(kUriDataDesc),
    declaration(kUriFlagsCh),
    value(kUriFlagsUuid, uriCfgValues.uriFlags, kCback, kReadWrite),
    description(kUriFlagsDesc),
    declaration(kTxLevelsCh),
    value(kTxLevelsUuid, uriCfgValues.txLevels, kCback, kReadWrite),
    description(kTxLevelsDesc),
    declaration(kTxModeCh),
    value(kTxModeUuid, uriCfgValues.txMode, kCback, kReadWrite),
    description(kTxModeDesc),
    declaration(kPeriodCh),
    value(kPeriodUuid, uriCfgValues.period, kCback, kReadWrite),
    description(kPeriodDesc),
    declaration(kResetCh),
    value(kResetUuid, uriCfgValues.reset, kCback, ATTS_PERMIT_WRITE),
    description(kResetDesc),
};
// This checks only that the 28 entries fill the handle range, not that each declaration names its
// value's handle.
static_assert(sizeof(uriCfgList) / sizeof(uriCfgList[0]) == URICFG_END_HDL - URICFG_START_HDL + 1);

attsGroup_t uriCfgGroup = group(uriCfgList, URICFG_START_HDL, URICFG_END_HDL);

} // namespace

extern "C" void SvcUriCfgAddGroup(void)
{
    AttsAddGroup(&uriCfgGroup);
}

extern "C" void SvcUriCfgRemoveGroup(void)
{
    // This removes the group only when the attribute at URICFG_START_HDL has svcUriCfgUuid's
    // address as its value.
    removeGroup(URICFG_START_HDL, uriCfgList);
}

// This sets only the write callback; the group's read callback stays null.
extern "C" void SvcUriCfgCbackRegister(attsWriteCback_t writeCback)
{
    uriCfgGroup.writeCback = writeCback;
}

extern "C" void SvcUriCfgResetState(void)
{
    // Rebuilding the group drops the write callback and the link, and the memset clears every
    // setting, the lock code included.
    uriCfgGroup = group(uriCfgList, URICFG_START_HDL, URICFG_END_HDL);
    std::memset(&uriCfgValues, 0, sizeof(uriCfgValues));
}

// The Battery service. The table is constant; its declaration names the
// level's handle, which moves with the group, so that value lives in RAM
// with the level and the CCC.

#include "svc_batt.h"

#include "svc_table.h"

namespace
{

using namespace svc;

constexpr uint8_t kSvcUuid[] = SVC_UUID16(0x180F);
constexpr uint8_t kLvlUuid[] = SVC_UUID16(0x2A19);

// The level's place in the group, 2. With start 0x74 the level is 0x76 and its CCC is 0x77.
constexpr uint16_t kLvlOffset = BATT_LVL_HDL - BATT_START_HDL;
// The highest start at which the last handle still fits in 16 bits: 0xFFFC.
constexpr uint16_t kLastStart = 0xFFFF - (BATT_NUM_HDL - 1);

// Bytes 1 and 2 hold the level's handle, low byte first; SvcBattSetStartHdl rewrites them.
uint8_t battLvlCh[kDecl16Len] = SVC_DECL16(kPropRead | kPropNotify, BATT_LVL_HDL, 0x2A19);
uint8_t battLvl[1];
uint8_t battLvlCcc[2];

constexpr attsAttr_t battList[] = {
    service16(kSvcUuid),
    {attChUuid, battLvlCh, nullptr, sizeof(battLvlCh), 0, ATTS_PERMIT_READ},
    {kLvlUuid, battLvl, nullptr, sizeof(battLvl), ATTS_SET_READ_CBACK, ATTS_PERMIT_READ},
    ccc(battLvlCcc),
};
// Handles are worked out from the start handle, so the table must have exactly BATT_NUM_HDL
// entries.
static_assert(sizeof(battList) / sizeof(battList[0]) == BATT_NUM_HDL);

attsGroup_t battGroup = group(battList, BATT_START_HDL, BATT_END_HDL);

} // namespace

extern "C" void SvcBattSetStartHdl(uint16_t startHdl)
{
    // Silently ignored while the group is installed, for handle 0, and for any start past
    // kLastStart.
    if (installed(battGroup.startHandle, battList) || startHdl == ATT_HANDLE_NONE ||
        startHdl > kLastStart)
    {
        return;
    }
    battGroup.startHandle = startHdl;
    // Start 0x74 gives end 0x77.
    battGroup.endHandle = static_cast<uint16_t>(startHdl + BATT_NUM_HDL - 1);
    const uint16_t lvlHdl = static_cast<uint16_t>(startHdl + kLvlOffset);
    battLvlCh[1] = lo(lvlHdl);
    battLvlCh[2] = hi(lvlHdl);
}

extern "C" uint16_t SvcBattStartHdl(void)
{
    return battGroup.startHandle;
}

extern "C" uint16_t SvcBattLevelHdl(void)
{
    return static_cast<uint16_t>(battGroup.startHandle + kLvlOffset);
}

extern "C" uint16_t SvcBattLevelCccHdl(void)
{
    // The CCC is the entry right after the level in battList.
    return static_cast<uint16_t>(battGroup.startHandle + kLvlOffset + 1);
}

extern "C" void SvcBattAddGroup(void)
{
    AttsAddGroup(&battGroup);
}

extern "C" void SvcBattRemoveGroup(void)
{
    // Removes the group at its current start, which may have been moved from the default.
    removeGroup(battGroup.startHandle, battList);
}

extern "C" void SvcBattCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback)
{
    battGroup.readCback = readCback;
    battGroup.writeCback = writeCback;
}

extern "C" void SvcBattResetState(void)
{
    // Rebuilds the group at the default handles, clearing any registered callbacks, and points the
    // declaration back at BATT_LVL_HDL.
    battGroup = group(battList, BATT_START_HDL, BATT_END_HDL);
    battLvlCh[1] = lo(BATT_LVL_HDL);
    battLvlCh[2] = hi(BATT_LVL_HDL);
    battLvl[0] = 0;
    battLvlCcc[0] = battLvlCcc[1] = 0;
}

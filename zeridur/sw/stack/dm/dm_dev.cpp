// Device management: reset, the own address, white list and filter
// policies, and the pause of the radio around a change of the controller's
// lists (dm_main.h), for every caller alike.
//
// A reset first reports every open link closed (the connection clients free
// their per-link state on that event, as on any close), forgets advertising
// and scanning without stop events (the controller's reset ends them), then
// hands over to the HCI layer's reset sequence. What the application
// configured (callbacks, addresses, policies, data, connection spec) stays;
// SMP forgets the local P-256 key, which the application asks for anew.

#include <cstring>

#include "dm_main.h"
#include "hci_api.h"
#include "smp_api.h"

void DmDevReset(void)
{
    dmConnReset();
    dmAdvReset();
    dmScanReset();
    dmPrivDevReset();
    smpDmReset();
    dmCb.resetting = TRUE;
    HciResetSequence();
}

void DmDevVsInit(uint8_t param)
{
    HciVsInit(param);
}

void DmDevSetRandAddr(uint8_t *pAddr)
{
    std::memcpy(dmCb.randAddr, pAddr, BDA_ADDR_LEN);
    HciLeSetRandAddrCmd(pAddr);
}

uint8_t dmRadioPause(void)
{
    uint8_t paused = 0;
    if (dmAdvPause())
    {
        paused |= DM_ROLE_BIT_ADV;
    }
    if (dmScanPause())
    {
        paused |= DM_ROLE_BIT_SCAN;
    }
    return paused;
}

void dmRadioResume(uint8_t paused)
{
    if ((paused & DM_ROLE_BIT_ADV) != 0)
    {
        dmAdvResume();
    }
    if ((paused & DM_ROLE_BIT_SCAN) != 0)
    {
        dmScanResume();
    }
}

unsigned dmRadioPauseCmds(void)
{
    const unsigned adv = dmAdvCb.state == DM_ADV_STATE_ADVERTISING ||
                                 dmAdvCb.state == DM_ADV_STATE_STARTING
                             ? 2u
                             : 0u;
    const unsigned scan = dmScanCb.state == DM_SCAN_STATE_SCANNING ||
                                  dmScanCb.state == DM_SCAN_STATE_STARTING
                              ? 2u
                              : 0u;
    return adv + scan;
}

void DmDevWhiteListAdd(uint8_t addrType, uint8_t *pAddr)
{
    const uint8_t paused = dmRadioPause();
    HciLeAddDevWhiteListCmd(addrType, pAddr);
    dmRadioResume(paused);
}

void DmDevWhiteListClear(void)
{
    const uint8_t paused = dmRadioPause();
    HciLeClearWhiteListCmd();
    dmRadioResume(paused);
}

bool_t DmDevSetFilterPolicy(uint8_t mode, uint8_t policy)
{
    switch (mode)
    {
        case DM_FILT_POLICY_MODE_ADV:
            if (policy > HCI_ADV_FILT_ALL)
            {
                return FALSE;
            }
            if (policy != dmCb.advFiltPolicy)
            {
                dmCb.advFiltPolicy = policy;
                dmAdvFilterPolicyChanged();
            }
            return TRUE;
        case DM_FILT_POLICY_MODE_SCAN:
            if (policy > HCI_FILT_WL_RES_INIT)
            {
                return FALSE;
            }
            dmCb.scanFiltPolicy = policy;
            return TRUE;
        case DM_FILT_POLICY_MODE_INIT:
            if (policy > HCI_INIT_FILT_WL)
            {
                return FALSE;
            }
            dmCb.initFiltPolicy = policy;
            return TRUE;
        default:
            return FALSE;
    }
}

const uint8_t *dmOwnAddr(uint8_t *pType)
{
    // Types 2 and 3 (the controller's private addresses) fall back to the
    // public or random address when the controller makes none.
    if (dmCb.ownAddrType & DM_ADDR_RANDOM)
    {
        *pType = DM_ADDR_RANDOM;
        return dmCb.randAddr;
    }
    *pType = DM_ADDR_PUBLIC;
    return HciGetBdAddr();
}

void DmAdvSetAddrType(uint8_t addrType)
{
    dmCb.ownAddrType = addrType;
}

uint8_t DmHostAddrType(uint8_t addrType)
{
    // A resolved peer is reported with an identity type (2, 3).
    return addrType == DM_ADDR_PUBLIC_IDENTITY   ? DM_ADDR_PUBLIC
           : addrType == DM_ADDR_RANDOM_IDENTITY ? DM_ADDR_RANDOM
                                                 : addrType;
}

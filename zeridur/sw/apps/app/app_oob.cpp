// Out-of-band pairing values of the applications; see app_common.h.

#include "app_common.h"

#include <cstring>

#include "wsf_buf.h"

// Only out-of-band pairing needs this: 16 fresh random bytes and the local public key's X
// coordinate go to the device manager, which computes the local confirm value. When SecRand fails,
// nothing is requested.
extern "C" void AppOobKeyInd(bool_t oob, const secEccMsg_t *pEccMsg)
{
    if (!oob)
    {
        return;
    }
    uint8_t rand[16];
    if (SecRand(rand, sizeof(rand)))
    {
        DmSecCalcOobReq(rand, const_cast<uint8_t *>(pEccMsg->data.key.pubKey_x));
    }
}

extern "C" void AppOobCalcInd(dmSecLescOobCfg_t **ppOobCfg, const dmSecOobCalcIndEvt_t *pEvt)
{
    // The configuration is allocated only on first use and is reused afterwards; each calculation
    // overwrites only the local confirm and random values.
    if (*ppOobCfg == nullptr)
    {
        // Zeroed: the peer's fields go to the pairing as they are.
        auto *pCfg = static_cast<dmSecLescOobCfg_t *>(WsfBufAlloc(sizeof(dmSecLescOobCfg_t)));
        if (pCfg == nullptr)
        {
            return;
        }
        std::memset(pCfg, 0, sizeof(*pCfg));
        *ppOobCfg = pCfg;
    }
    std::memcpy((*ppOobCfg)->localConfirm, pEvt->confirm, sizeof(pEvt->confirm));
    std::memcpy((*ppOobCfg)->localRandom, pEvt->random, sizeof(pEvt->random));
}

// Any OOB configuration is set before the authentication response, which carries no data.
extern "C" void AppOobAuthRsp(dmConnId_t connId, dmSecLescOobCfg_t *pOobCfg)
{
    if (pOobCfg != nullptr)
    {
        DmSecSetOob(connId, pOobCfg);
    }
    DmSecAuthRsp(connId, 0, nullptr);
}

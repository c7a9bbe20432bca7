// Central role: security.
//
// A link to a peer whose bond record holds the peer's LTK is encrypted
// with it; otherwise the central pairs, when its configuration starts
// security at open or the peripheral asks for it. A pairing with bonding
// stores the keys the peripheral distributes in a bond record (an LE
// Secure Connections key arrives as the peer's LTK, type DM_KEY_PEER_LTK,
// and is used as such on the next link), validated with the keys received
// when the pairing completes. With every record bound to an open link the
// pairing runs without one: the link is secured, nothing is kept.
//
// A controller hardware error reboots the radio. An application that
// plays both roles hands events without a connection to both; the
// peripheral role reboots then, so the radio reboots once.

#include <cstring>

#include "app_main.h"
#include "app_master.h"
#include "hci_api.h"
#include "smp_api.h"

namespace
{

// Starts encryption with the stored key, or pairing when allowed.
void appMasterInitiateSec(appConnCb_t *pCb, bool pairingAllowed)
{
    const dmConnId_t connId = pCb->connId;
    uint8_t secLevel = DM_SEC_LEVEL_NONE;
    dmSecKey_t *pKey = pCb->dbHdl != APP_DB_HDL_NONE
                           ? AppDbGetKey(pCb->dbHdl, DM_KEY_PEER_LTK, &secLevel)
                           : nullptr;
    if (pKey != nullptr)
    {
        pCb->bondByLtk = TRUE;
        pCb->initiatingSec = TRUE;
        dmSecLtk_t ltk = pKey->ltk;
        DmSecEncryptReq(connId, secLevel, &ltk);
        return;
    }
    if (!pairingAllowed || pAppSecCfg == nullptr)
    {
        return;
    }
    pCb->bondByPairing = (pAppSecCfg->auth & SMP_AUTH_BOND_FLAG) ? TRUE : FALSE;
    if (pCb->bondByPairing && pCb->dbHdl == APP_DB_HDL_NONE)
    {
        pCb->dbHdl = AppDbNewRecord(DmConnPeerAddrType(connId), DmConnPeerAddr(connId));
    }
    pCb->rcvdKeys = 0;
    uint8_t rKeyDist = pAppSecCfg->rKeyDist;
    if (DmHostAddrType(DmConnPeerAddrType(connId)) == DM_ADDR_RANDOM)
    {
        rKeyDist |= SMP_KEY_DIST_ID; // its identity, to know it again
    }
    pCb->initiatingSec = TRUE;
    DmSecPairReq(connId, pAppSecCfg->oob, pAppSecCfg->auth, pAppSecCfg->iKeyDist, rKeyDist);
}

// The peripheral's or the application's request: only when the
// configuration does not start security at open, none is being started
// and the link is unencrypted.
void securityRequest(appConnCb_t *pCb)
{
    if (pAppSecCfg == nullptr || pAppSecCfg->initiateSec || pCb->initiatingSec || !appConnUp(pCb) ||
        DmConnSecLevel(pCb->connId) != DM_SEC_LEVEL_NONE)
    {
        return;
    }
    appMasterInitiateSec(pCb, true);
}

void secConnOpen(appConnCb_t *pCb)
{
    pCb->bonded = FALSE;
    pCb->bondByLtk = FALSE;
    pCb->bondByPairing = FALSE;
    pCb->initiatingSec = FALSE;
    appMasterInitiateSec(pCb, pAppSecCfg != nullptr && pAppSecCfg->initiateSec);
}

void secPairCmpl(dmEvt_t *pMsg, appConnCb_t *pCb)
{
    if (pMsg->pairCmpl.auth & SMP_AUTH_BOND_FLAG)
    {
        pCb->bonded = TRUE;
        if (pCb->dbHdl != APP_DB_HDL_NONE)
        {
            AppDbValidateRecord(pCb->dbHdl, pCb->rcvdKeys);
            AppAddDevToResList(pMsg, pCb->connId);
        }
    }
    pCb->initiatingSec = FALSE;
}

} // namespace

extern "C" void AppMasterSecurityReq(dmConnId_t connId)
{
    appConnCb_t *pCb = appConnCbById(connId);
    if (pCb != nullptr)
    {
        securityRequest(pCb);
    }
}

extern "C" void AppMasterSecProcDmMsg(dmEvt_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    if (appPrivProcDmMsg(pMsg))
    {
        return;
    }
    if (pMsg->hdr.event == DM_HW_ERROR_IND)
    {
        // In a dual-role application the peripheral role has the event too
        // and reboots.
        if (appCb.slaveCback == nullptr)
        {
            HciRadioReboot();
        }
        return;
    }

    appConnCb_t *pCb = appConnCbById(static_cast<dmConnId_t>(pMsg->hdr.param));
    if (pCb == nullptr)
    {
        return;
    }
    switch (pMsg->hdr.event)
    {
        case DM_CONN_OPEN_IND:
            secConnOpen(pCb);
            break;
        case DM_CONN_CLOSE_IND:
            AppDbCheckValidRecord(pCb->dbHdl);
            break;
        case DM_SEC_PAIR_CMPL_IND:
            secPairCmpl(pMsg, pCb);
            break;
        case DM_SEC_PAIR_FAIL_IND:
            pCb->initiatingSec = FALSE;
            break;
        case DM_SEC_ENCRYPT_IND:
            appSecEncryptInd(pMsg, pCb);
            break;
        case DM_SEC_KEY_IND:
            appSecKeyInd(pMsg, pCb);
            break;
        case DM_SEC_SLAVE_REQ_IND:
            securityRequest(pCb);
            break;
        default:
            break;
    }
}

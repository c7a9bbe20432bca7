// Peripheral role: security and privacy.
//
// Pairing answers follow the application's security configuration; a
// pairing with bonding stores the keys the central distributes in a bond
// record, validated only when the pairing completes (a record never
// validated is deleted at the close).
//
// A central on a resolvable private address is matched to its bond record
// by trying the IRK of each valid record in turn (one resolution at a time
// for all connections). A Secure Connections LTK request (EDIV 0, random
// number 0) from such a central cannot name its record, so it waits for
// the resolution and is answered when it ends: with the key of the record
// it found, or with a negative reply when none matched.
//
// The connection's `bonded` flag starts clear at every open: it says the
// link itself bonded (pairing with bonding, or encryption with a stored
// key), never what an earlier peer on the same entry did.

#include <cstring>

#include "app_slave_main.h"
#include "hci_api.h"
#include "smp_api.h"

namespace
{

bool isSlave(dmConnId_t connId)
{
    return DmConnRole(connId) == DM_ROLE_SLAVE;
}

// Answers the connection's LTK request from its bond record.
void ltkAnswer(appConnCb_t *pCb)
{
    uint8_t secLevel = DM_SEC_LEVEL_NONE;
    dmSecKey_t *pKey = pCb->dbHdl != APP_DB_HDL_NONE
                           ? AppDbGetKey(pCb->dbHdl, DM_KEY_LOCAL_LTK, &secLevel)
                           : nullptr;
    if (pKey != nullptr)
    {
        DmSecLtkRsp(pCb->connId, TRUE, secLevel, pKey->ltk.key);
        pCb->bondByLtk = pCb->bonded ? FALSE : TRUE;
    }
    else
    {
        DmSecLtkRsp(pCb->connId, FALSE, DM_SEC_LEVEL_NONE, nullptr);
        pCb->bondByLtk = FALSE;
    }
}

void resolveStart(appConnCb_t *pCb, const uint8_t *pAddr)
{
    if (appSlaveCb.inProgress)
    {
        return;
    }
    const appDbHdl_t hdl = appDbRecordWithIrkFrom(AppDbGetNextRecord(APP_DB_HDL_NONE));
    if (hdl == APP_DB_HDL_NONE)
    {
        return;
    }
    uint8_t addr[BDA_ADDR_LEN];
    std::memcpy(addr, pAddr, sizeof(addr));
    uint8_t irk[16];
    std::memcpy(irk, appDbPeerIrk(hdl)->key, sizeof(irk));
    appSlaveCb.inProgress = TRUE;
    appSlaveCb.findLtk = FALSE;
    appSlaveCb.dbHdl = hdl;
    appSlaveCb.resConnId = pCb->connId;
    DmPrivResolveAddr(addr, irk, pCb->connId);
}

void secConnOpen(dmEvt_t *pMsg, appConnCb_t *pCb)
{
    pCb->bondByLtk = FALSE;
    pCb->bondByPairing = FALSE;
    pCb->bonded = FALSE;
    pCb->dbHdl = AppDbFindByAddr(pMsg->connOpen.addrType, pMsg->connOpen.peerAddr);
    if (pCb->dbHdl == APP_DB_HDL_NONE && appIsRpa(pMsg->connOpen.addrType, pMsg->connOpen.peerAddr))
    {
        resolveStart(pCb, pMsg->connOpen.peerAddr);
    }
    if (pAppSecCfg != nullptr && pAppSecCfg->initiateSec && AppDbCheckBonded())
    {
        DmSecSlaveReq(pCb->connId, pAppSecCfg->auth);
    }
}

void secPairInd(dmEvt_t *pMsg, appConnCb_t *pCb)
{
    const dmSecPairIndEvt_t &req = pMsg->pairInd;
    const dmConnId_t connId = pCb->connId;
    // A peer that re-pairs on a link to its own valid record may bond again
    // while unencrypted (it lost its keys); anyone else needs bondable.
    const bool ownRecord = pCb->bonded || AppDbRecordInUse(pCb->dbHdl);
    const bool unencrypted = DmConnSecLevel(connId) == DM_SEC_LEVEL_NONE;
    if (pAppSecCfg == nullptr ||
        (!appSlaveCb.bondable && (req.auth & SMP_AUTH_BOND_FLAG) && !(ownRecord && unencrypted)))
    {
        DmSecCancelReq(connId, SMP_ERR_PAIRING_NOT_SUP);
        return;
    }
    pCb->bondByPairing =
        ((req.auth & SMP_AUTH_BOND_FLAG) && (pAppSecCfg->auth & SMP_AUTH_BOND_FLAG)) ? TRUE : FALSE;
    if (pCb->bondByPairing && pCb->dbHdl == APP_DB_HDL_NONE)
    {
        pCb->dbHdl = AppDbNewRecord(DmConnPeerAddrType(connId), DmConnPeerAddr(connId));
    }
    pCb->rcvdKeys = 0;
    const uint8_t rKeyDist = pAppSecCfg->rKeyDist & req.rKeyDist;
    uint8_t iKeyDist = pAppSecCfg->iKeyDist;
    if (DmHostAddrType(DmConnPeerAddrType(connId)) == DM_ADDR_RANDOM)
    {
        iKeyDist |= SMP_KEY_DIST_ID;
    }
    iKeyDist &= req.iKeyDist;
    DmSecPairRsp(connId, pAppSecCfg->oob, pAppSecCfg->auth, iKeyDist, rKeyDist);
}

void secPairCmpl(dmEvt_t *pMsg, appConnCb_t *pCb)
{
    if (!pCb->bondByPairing)
    {
        return;
    }
    pCb->bonded = TRUE;
    if (pCb->dbHdl != APP_DB_HDL_NONE)
    {
        AppDbValidateRecord(pCb->dbHdl, pCb->rcvdKeys);
    }
    appSlaveCb.bondable = FALSE;
    if (appSlaveCb.discMode == APP_MODE_DISCOVERABLE)
    {
        pCb->setConnectable = TRUE;
    }
    if (pCb->dbHdl != APP_DB_HDL_NONE)
    {
        AppAddDevToResList(pMsg, pCb->connId);
    }
}

void secLtkReq(dmEvt_t *pMsg, appConnCb_t *pCb)
{
    if (pCb->dbHdl == APP_DB_HDL_NONE)
    {
        hciLeLtkReqEvt_t &req = pMsg->ltkReqInd;
        static const uint8_t zeroRand[8] = {};
        const bool secureConnections =
            req.encDiversifier == 0 && std::memcmp(req.randNum, zeroRand, sizeof(zeroRand)) == 0;
        const bool resolving = appSlaveCb.inProgress && appSlaveCb.resConnId == pCb->connId;
        if (secureConnections)
        {
            if (resolving)
            {
                appSlaveCb.findLtk = TRUE; // answered when the resolution ends
                return;
            }
        }
        else
        {
            // The legacy key names its record: bind it to the link.
            pCb->dbHdl = AppDbFindByLtkReq(req.encDiversifier, req.randNum);
            if (pCb->dbHdl != APP_DB_HDL_NONE && resolving)
            {
                appSlaveCb.inProgress = FALSE;
                appSlaveCb.findLtk = FALSE;
                appSlaveCb.dbHdl = APP_DB_HDL_NONE;
            }
        }
    }
    ltkAnswer(pCb);
}

// A peripheral link's peer in the resolving list is the advertising peer
// address (its identity); once it leaves the list, the address is cleared.
void resListAdvPeer(dmEvt_t *pMsg)
{
    const bool added = pMsg->hdr.event == DM_PRIV_ADD_DEV_TO_RES_LIST_IND;
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->hdr.param);
    const appDbHdl_t hdl = AppDbGetHdl(connId);
    if ((!added && pMsg->hdr.event != DM_PRIV_REM_DEV_FROM_RES_LIST_IND) ||
        pMsg->hdr.status != HCI_SUCCESS || hdl == APP_DB_HDL_NONE || !isSlave(connId))
    {
        return;
    }
    const dmSecIrk_t *pIrk = appDbPeerIrk(hdl);
    if (added && pIrk != nullptr)
    {
        uint8_t addr[BDA_ADDR_LEN];
        std::memcpy(addr, pIrk->bdAddr, sizeof(addr));
        AppSetAdvPeerAddr(pIrk->addrType, addr);
    }
    else if (!added)
    {
        AppSetAdvPeerAddr(DM_ADDR_PUBLIC, nullptr);
    }
}

} // namespace

extern "C" void appSlaveResolveEnd(appConnCb_t *pCb)
{
    appSlaveCb.inProgress = FALSE;
    appSlaveCb.dbHdl = APP_DB_HDL_NONE;
    if (appSlaveCb.findLtk)
    {
        appSlaveCb.findLtk = FALSE;
        // The waiting request is answered, with a negative reply when the
        // resolution found no record; a closed link needs no answer.
        if (pCb != nullptr && appConnUp(pCb))
        {
            ltkAnswer(pCb);
        }
    }
}

extern "C" void appSlaveResolvedAddrInd(dmEvt_t *pMsg, appConnCb_t *pCb)
{
    if (!appSlaveCb.inProgress || !appConnUp(pCb) || appSlaveCb.resConnId != pCb->connId)
    {
        return;
    }
    if (pMsg->hdr.status == HCI_SUCCESS)
    {
        pCb->dbHdl = appSlaveCb.dbHdl;
        appSlaveResolveEnd(pCb);
        return;
    }
    if (pMsg->hdr.status == HCI_ERR_AUTH_FAILURE)
    {
        // Not this key: try the next record that has one.
        const appDbHdl_t next = appDbRecordWithIrkFrom(AppDbGetNextRecord(appSlaveCb.dbHdl));
        if (next != APP_DB_HDL_NONE)
        {
            appSlaveCb.dbHdl = next;
            uint8_t irk[16];
            std::memcpy(irk, appDbPeerIrk(next)->key, sizeof(irk));
            DmPrivResolveAddr(DmConnPeerAddr(pCb->connId), irk, pCb->connId);
            return;
        }
    }
    appSlaveResolveEnd(pCb);
}

extern "C" void AppSlaveSecProcDmMsg(dmEvt_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    if (appPrivProcDmMsg(pMsg))
    {
        resListAdvPeer(pMsg);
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
            secConnOpen(pMsg, pCb);
            break;
        case DM_CONN_CLOSE_IND:
            AppDbCheckValidRecord(pCb->dbHdl);
            break;
        case DM_SEC_PAIR_CMPL_IND:
            secPairCmpl(pMsg, pCb);
            break;
        case DM_SEC_ENCRYPT_IND:
            appSecEncryptInd(pMsg, pCb);
            break;
        case DM_SEC_KEY_IND:
            appSecKeyInd(pMsg, pCb);
            break;
        case DM_SEC_LTK_REQ_IND:
            if (appConnUp(pCb))
            {
                secLtkReq(pMsg, pCb);
            }
            break;
        case DM_SEC_PAIR_IND:
            if (appConnUp(pCb))
            {
                secPairInd(pMsg, pCb);
            }
            break;
        default:
            break;
    }
}

extern "C" void AppSetBondable(bool_t bondable)
{
    appSlaveCb.bondable = bondable;
}

extern "C" void AppSlaveSecurityReq(dmConnId_t connId)
{
    if (pAppSecCfg != nullptr && DmConnSecLevel(connId) == DM_SEC_LEVEL_NONE)
    {
        DmSecSlaveReq(connId, pAppSecCfg->auth);
    }
}

extern "C" void AppAddDevToResList(dmEvt_t *pMsg, dmConnId_t connId)
{
    const dmSecIrk_t *pIrk = appDbPeerIrk(AppDbGetHdl(connId));
    if (pMsg == nullptr || !HciLlPrivacySupported() || pIrk == nullptr)
    {
        return;
    }
    uint8_t irk[16];
    std::memcpy(irk, pIrk->key, sizeof(irk));
    DmPrivAddDevToResList(pIrk->addrType, pIrk->bdAddr, irk, DmSecGetLocalIrk(), TRUE,
                          pMsg->hdr.param);
}

extern "C" void AppUpdatePrivacyMode(appDbHdl_t hdl)
{
    const dmSecIrk_t *pIrk = appDbPeerIrk(hdl);
    if (!AppDbGetPeerAddedToRl(hdl) || AppDbGetPeerRpao(hdl) || pIrk == nullptr)
    {
        return;
    }
    DmPrivSetPrivacyMode(pIrk->addrType, pIrk->bdAddr, DM_PRIV_MODE_DEVICE);
    AppDbSetPeerAddedToRl(hdl, FALSE);
}

// What both roles do alike: bond records with a peer IRK, resolvable
// private addresses, the answer to a peer's connection-parameter request,
// the keys of a pairing, encryption with a stored key, and the
// resolving-list events. Apart from the core, so that an image links them
// only with a role.

#include "app_main.h"
#include "svc_core.h"

extern "C" const dmSecIrk_t *appDbPeerIrk(appDbHdl_t hdl)
{
    dmSecKey_t *pKey = AppDbGetKey(hdl, DM_KEY_IRK, nullptr);
    return pKey != nullptr ? &pKey->irk : nullptr;
}

extern "C" appDbHdl_t appDbRecordWithIrkFrom(appDbHdl_t hdl)
{
    while (hdl != APP_DB_HDL_NONE && appDbPeerIrk(hdl) == nullptr)
    {
        hdl = AppDbGetNextRecord(hdl);
    }
    return hdl;
}

extern "C" bool_t appIsRpa(uint8_t addrType, const uint8_t *pAddr)
{
    constexpr uint8_t kRpaMask = 0xC0;
    constexpr uint8_t kRpaBits = 0x40;
    return DmHostAddrType(addrType) == DM_ADDR_RANDOM && pAddr != nullptr &&
                   (pAddr[BDA_ADDR_LEN - 1] & kRpaMask) == kRpaBits
               ? TRUE
               : FALSE;
}

extern "C" void appRemConnParamReqRsp(const appReqActCfg_t *pReqAct, dmConnId_t connId,
                                      const hciLeRemConnParamReqEvt_t *pReq)
{
    const uint8_t act = pReqAct != nullptr ? pReqAct->remConnParamReqAct : APP_ACT_ACCEPT;
    if (act == APP_ACT_ACCEPT)
    {
        hciConnSpec_t spec{};
        spec.connIntervalMin = pReq->intervalMin;
        spec.connIntervalMax = pReq->intervalMax;
        spec.connLatency = pReq->latency;
        spec.supTimeout = pReq->timeout;
        DmRemoteConnParamReqReply(connId, &spec);
    }
    else if (act == APP_ACT_REJECT)
    {
        DmRemoteConnParamReqNegReply(connId, HCI_ERR_UNSUP_FEAT);
    }
}

extern "C" bool_t appPrivProcDmMsg(dmEvt_t *pMsg)
{
    switch (pMsg->hdr.event)
    {
        case DM_PRIV_ADD_DEV_TO_RES_LIST_IND:
        case DM_PRIV_REM_DEV_FROM_RES_LIST_IND:
        {
            // Its param is the link whose peer was added or removed.
            const appDbHdl_t hdl = AppDbGetHdl(static_cast<dmConnId_t>(pMsg->hdr.param));
            if (pMsg->hdr.status == HCI_SUCCESS && hdl != APP_DB_HDL_NONE)
            {
                AppDbSetPeerAddedToRl(
                    hdl, pMsg->hdr.event == DM_PRIV_ADD_DEV_TO_RES_LIST_IND ? TRUE : FALSE);
            }
            return TRUE;
        }
        case DM_PRIV_SET_ADDR_RES_ENABLE_IND:
            if (pMsg->hdr.status == HCI_SUCCESS)
            {
                SvcCoreGapCentAddrResUpdate(DmLlPrivEnabled());
            }
            return TRUE;
        default:
            return FALSE;
    }
}

extern "C" void appSecKeyInd(dmEvt_t *pMsg, appConnCb_t *pCb)
{
    if (pCb->bondByPairing && pCb->dbHdl != APP_DB_HDL_NONE)
    {
        pCb->rcvdKeys |= pMsg->keyInd.type;
        AppDbSetKey(pCb->dbHdl, &pMsg->keyInd);
    }
}

extern "C" void appSecEncryptInd(dmEvt_t *pMsg, appConnCb_t *pCb)
{
    if (pMsg->encryptInd.usingLtk && pCb->bondByLtk)
    {
        pCb->bonded = TRUE;
        pCb->bondByLtk = FALSE;
        pCb->initiatingSec = FALSE;
    }
}

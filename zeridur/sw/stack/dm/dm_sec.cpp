// Device manager, security: link encryption (with a stored key or the key
// of a pairing), the controller's LTK requests, the local IRK and P-256
// key, the out-of-band confirm value, and the application's pairing calls,
// which go to SMP.
//
// An LTK request goes to a running pairing first (SMP answers it with the
// pairing's key, or refuses it when the pairing is not at that step); only
// a request no pairing answers becomes DM_SEC_LTK_REQ_IND. Every
// encryption the DM starts or answers ends in DM_SEC_ENCRYPT_IND or
// DM_SEC_ENCRYPT_FAIL_IND: a refused LTK request, a refused LE Start
// Encryption and a failed Encryption Change included.

#include <cstring>

#include "byte_stream.h"
#include "dm_main.h"
#include "hci_api.h"
#include "smp_api.h"
#include "wsf_trace.h"
#include "wstr.h"

namespace
{

struct DmSecCb
{
    uint8_t localIrk[SMP_KEY_LEN];
    bool_t lesc;
    uint8_t oobRand[SMP_KEY_LEN]; // of the out-of-band calculation running
};

DmSecCb dmSecCb;

void encryptFailed(dmConnCcb_t *pCcb, uint8_t status)
{
    pCcb->sec.encrypting = FALSE;
    dmEvt_t evt{};
    evt.hdr.event = DM_SEC_ENCRYPT_FAIL_IND;
    evt.hdr.param = pCcb->connId;
    evt.hdr.status = status;
    dmConnEvt(&evt);
}

void encrypted(dmConnCcb_t *pCcb)
{
    // An encryption the DM did not start or answer (a controller's slip)
    // still encrypts the link: at the lowest level, with no stored key.
    const bool ours = pCcb->sec.encrypting && pCcb->sec.pendingLevel != DM_SEC_LEVEL_NONE;
    pCcb->sec.secLevel = ours ? pCcb->sec.pendingLevel : DM_SEC_LEVEL_ENC;
    pCcb->sec.usingLtk = ours ? pCcb->sec.usingLtk : FALSE;
    pCcb->sec.encrypting = FALSE;
    dmEvt_t evt{};
    evt.hdr.event = DM_SEC_ENCRYPT_IND;
    evt.hdr.param = pCcb->connId;
    evt.encryptInd.usingLtk = pCcb->sec.usingLtk;
    dmConnEvt(&evt);
}

void ltkRequest(hciEvt_t *pEvt)
{
    dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->leLtkReq.handle);
    if (pCcb == nullptr)
    {
        return;
    }
    if (smpDmLtkReq(pCcb->connId, pEvt->leLtkReq.randNum, pEvt->leLtkReq.encDiversifier))
    {
        return;
    }
    pEvt->hdr.event = DM_SEC_LTK_REQ_IND;
    pEvt->hdr.param = pCcb->connId;
    pEvt->hdr.status = HCI_SUCCESS;
    dmConnEvt(reinterpret_cast<dmEvt_t *>(pEvt));
}

void hciEvt(hciEvt_t *pEvt)
{
    switch (pEvt->hdr.event)
    {
        case HCI_LE_LTK_REQ_CBACK_EVT:
            ltkRequest(pEvt);
            break;

        case HCI_LE_LTK_REQ_REPL_CMD_CMPL_CBACK_EVT:
            if (pEvt->hdr.status != HCI_SUCCESS)
            {
                if (dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->leLtkReqReplCmdCmpl.handle))
                {
                    encryptFailed(pCcb, pEvt->hdr.status);
                }
            }
            break;

        case HCI_LE_LTK_REQ_NEG_REPL_CMD_CMPL_CBACK_EVT:
            // The peripheral's controller reports nothing more: the central
            // hears that the key is missing, and so does the application.
            if (dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->leLtkReqNegReplCmdCmpl.handle))
            {
                encryptFailed(pCcb, HCI_ERR_KEY_MISSING);
            }
            break;

        case HCI_ENC_CHANGE_CBACK_EVT:
            if (dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->encChange.handle))
            {
                if (pEvt->hdr.status != HCI_SUCCESS)
                {
                    encryptFailed(pCcb, pEvt->hdr.status);
                }
                else if (pEvt->encChange.enabled)
                {
                    encrypted(pCcb);
                }
                else
                {
                    pCcb->sec.secLevel = DM_SEC_LEVEL_NONE;
                }
            }
            break;

        case HCI_ENC_KEY_REFRESH_CMPL_CBACK_EVT:
            if (dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->encKeyRefreshCmpl.handle))
            {
                if (pEvt->hdr.status != HCI_SUCCESS)
                {
                    encryptFailed(pCcb, pEvt->hdr.status);
                }
                else
                {
                    encrypted(pCcb);
                }
            }
            break;

        case HCI_CMD_STATUS_FAIL_CBACK_EVT: // LE Start Encryption refused
            if (dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->hdr.param))
            {
                encryptFailed(pCcb, pEvt->hdr.status);
            }
            break;

        default:
            break;
    }
}

} // namespace

void DmSecInit(void)
{
    dmCb.secHciCback = hciEvt;
}

void DmSecLescInit(void)
{
    dmSecCb.lesc = TRUE;
}

bool_t dmSecLescEnabled(void)
{
    return dmSecCb.lesc;
}

// ---- Encryption ----

void dmSecStartEncryption(dmConnId_t connId, const uint8_t *pKey, const uint8_t *pRand,
                          uint16_t ediv, uint8_t secLevel, bool_t usingLtk)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    if (pCcb == nullptr || pCcb->state != DM_CONN_STATE_CONNECTED)
    {
        return;
    }
    pCcb->sec.encrypting = TRUE;
    pCcb->sec.usingLtk = usingLtk;
    pCcb->sec.pendingLevel = secLevel;
    HciLeStartEncryptionCmd(pCcb->handle, pRand, ediv, pKey);
}

void dmSecLtkReply(dmConnId_t connId, const uint8_t *pKey, uint8_t secLevel, bool_t usingLtk)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    if (pCcb == nullptr)
    {
        return;
    }
    pCcb->sec.encrypting = TRUE;
    pCcb->sec.usingLtk = usingLtk;
    pCcb->sec.pendingLevel = secLevel;
    HciLeLtkReqReplCmd(pCcb->handle, pKey);
}

void DmSecEncryptReq(dmConnId_t connId, uint8_t secLevel, dmSecLtk_t *pLtk)
{
    if (DmConnRole(connId) == DM_ROLE_MASTER)
    {
        dmSecStartEncryption(connId, pLtk->key, pLtk->rand, pLtk->ediv, secLevel, TRUE);
    }
}

void DmSecLtkRsp(dmConnId_t connId, bool_t keyFound, uint8_t secLevel, uint8_t *pKey)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    if (pCcb == nullptr)
    {
        return;
    }
    if (keyFound && pKey != nullptr)
    {
        dmSecLtkReply(connId, pKey, secLevel, TRUE);
    }
    else
    {
        HciLeLtkReqNegReplCmd(pCcb->handle);
    }
}

// ---- Pairing: SMP's ----

void DmSecPairReq(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist, uint8_t rKeyDist)
{
    smpDmPairReq(connId, oob, auth, iKeyDist, rKeyDist);
}

void DmSecPairRsp(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist, uint8_t rKeyDist)
{
    smpDmPairRsp(connId, oob, auth, iKeyDist, rKeyDist);
}

void DmSecSlaveReq(dmConnId_t connId, uint8_t auth)
{
    smpDmSlaveReq(connId, auth);
}

void DmSecCancelReq(dmConnId_t connId, uint8_t reason)
{
    smpDmCancel(connId, reason);
}

void DmSecAuthRsp(dmConnId_t connId, uint8_t authDataLen, uint8_t *pAuthData)
{
    smpDmAuthRsp(connId, authDataLen, pAuthData);
}

void DmSecCompareRsp(dmConnId_t connId, bool_t valid)
{
    smpDmCompareRsp(connId, valid);
}

uint32_t DmSecGetCompareValue(uint8_t *pConfirm)
{
    // g2's value is its MAC's low 32 bits; six decimal digits are shown.
    return ByteReader(pConfirm, 4).u32() % 1000000u;
}

void DmSecSetOob(dmConnId_t connId, dmSecLescOobCfg_t *pConfig)
{
    smpDmSetOob(connId, pConfig);
}

// ---- Keys ----

void DmSecCalcOobReq(uint8_t *pRand, uint8_t *pPubKey)
{
    std::memcpy(dmSecCb.oobRand, pRand, SMP_KEY_LEN);
    uint8_t r[SMP_KEY_LEN];
    WStrReverseCpy(r, pRand, SMP_KEY_LEN);
    if (!smpCalcF4(pPubKey, pPubKey, r, 0, dmCb.handlerId, 0, DM_MSG_SEC_CALC_OOB))
    {
        dmEvt_t evt{};
        evt.hdr.event = DM_SEC_CALC_OOB_IND;
        evt.hdr.status = HCI_ERR_MEMORY_EXCEEDED;
        dmDevEvt(&evt);
    }
}

void DmSecGenerateEccKeyReq(void)
{
    if (!SecEccGenKey(dmCb.handlerId, 0, DM_MSG_SEC_ECC_KEY))
    {
        WSF_TRACE_WARN0("DM no buffer for a P-256 key request");
    }
}

void DmSecSetEccKey(secEccKey_t *pKey)
{
    // A failed key request hands on a zero key, which is no point of the
    // curve: Secure Connections stay off rather than run with it.
    static const uint8_t kZero[SEC_ECC_KEY_LEN] = {};
    if (pKey == nullptr || (std::memcmp(pKey->pubKey_x, kZero, SEC_ECC_KEY_LEN) == 0 &&
                            std::memcmp(pKey->pubKey_y, kZero, SEC_ECC_KEY_LEN) == 0))
    {
        return;
    }
    smpDmSetEccKey(pKey);
}

void DmSecSetLocalIrk(uint8_t *pIrk)
{
    std::memcpy(dmSecCb.localIrk, pIrk, SMP_KEY_LEN);
}

uint8_t *DmSecGetLocalIrk(void)
{
    return dmSecCb.localIrk;
}

void dmSecMsg(wsfMsgHdr_t *pMsg)
{
    dmEvt_t evt{};
    if (pMsg->event == DM_MSG_SEC_ECC_KEY)
    {
        std::memcpy(&evt.eccMsg, pMsg, sizeof(secEccMsg_t));
        evt.hdr.event = DM_SEC_ECC_KEY_IND;
        evt.hdr.param = 0;
    }
    else
    {
        const auto *pCalc = reinterpret_cast<const secCalcMsg_t *>(pMsg);
        evt.hdr.event = DM_SEC_CALC_OOB_IND;
        evt.hdr.status = pCalc->hdr.status;
        if (pCalc->hdr.status == HCI_SUCCESS)
        {
            WStrReverseCpy(evt.oobCalcInd.confirm, pCalc->result, SMP_KEY_LEN);
            std::memcpy(evt.oobCalcInd.random, dmSecCb.oobRand, SMP_KEY_LEN);
        }
    }
    dmDevEvt(&evt);
}

void DmSecResetState(void)
{
    dmSecCb = DmSecCb{};
}

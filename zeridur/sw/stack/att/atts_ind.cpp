// Attribute server: notifications and indications.
//
// Neither checks the CCC or the attribute's maximum length: the callers do
// (a profile may send MTU-sized chunks through a one-byte attribute). The
// value is copied into the PDU at once, so the caller's buffer is free when
// the call returns. Every outcome is posted (never called back within the
// call): a notification's confirmation when its PDU goes to L2CAP, an
// indication's when the peer confirms it or its 30 s run out. After a
// time-out the link takes no more indications: the peer is not answering.

#include "atts_main.h"
#include "byte_stream.h"

namespace
{

constexpr uint16_t kValueHdrLen = 3; // opcode, handle

// The link a value goes to, or null with the status to post.
attCcb_t *valueLink(dmConnId_t connId, uint8_t *pStatus)
{
    if (!attCb.indEnabled)
    {
        *pStatus = ATT_ERR_NOT_SUP;
        return nullptr;
    }
    attCcb_t *pCcb = attCcbByConnId(connId);
    if (pCcb == nullptr)
    {
        *pStatus = ATT_ERR_CANCELLED;
    }
    return pCcb;
}

// Builds the PDU of a notification or indication and sends or queues it:
// ATT_SUCCESS, or the status to post.
uint8_t sendValue(attCcb_t *pCcb, uint8_t opcode, uint8_t kind, uint16_t handle, uint16_t len,
                  const uint8_t *pValue)
{
    if (len > pCcb->mtu - kValueHdrLen)
    {
        return ATT_ERR_MTU_EXCEEDED;
    }
    const uint16_t pduLen = static_cast<uint16_t>(kValueHdrLen + len);
    uint8_t *pBuf = attMsgAlloc(pduLen);
    if (pBuf == nullptr)
    {
        return ATT_ERR_MEMORY;
    }
    ByteWriter w(pBuf + L2C_PAYLOAD_START, pduLen);
    w.u8(opcode);
    w.u16(handle);
    w.bytes(pValue, len);
    return attTxSend(pCcb, pBuf, pduLen, kind, handle) ? ATT_SUCCESS : ATT_ERR_MEMORY;
}

} // namespace

void AttsIndInit(void)
{
    attCb.indEnabled = TRUE;
}

void AttsHandleValueNtf(dmConnId_t connId, uint16_t handle, uint16_t len, uint8_t *pValue)
{
    uint8_t status;
    if (attCcb_t *pCcb = valueLink(connId, &status))
    {
        status = sendValue(pCcb, ATT_PDU_VALUE_NTF, ATT_TX_NTF, handle, len, pValue);
    }
    if (status != ATT_SUCCESS)
    {
        attPostEvt(connId, ATTS_HANDLE_VALUE_CNF, handle, status);
    }
}

void AttsHandleValueInd(dmConnId_t connId, uint16_t handle, uint16_t len, uint8_t *pValue)
{
    uint8_t status;
    if (attCcb_t *pCcb = valueLink(connId, &status))
    {
        attsCcb_t &srv = pCcb->srv;
        if (srv.indTimedOut)
        {
            status = ATT_ERR_TIMEOUT;
        }
        else if (srv.indOut)
        {
            status = ATT_ERR_OVERFLOW;
        }
        else
        {
            srv.indOut = TRUE;
            srv.indHandle = handle;
            status = sendValue(pCcb, ATT_PDU_VALUE_IND, ATT_TX_IND, handle, len, pValue);
            srv.indOut = status == ATT_SUCCESS;
        }
    }
    if (status != ATT_SUCCESS)
    {
        attPostEvt(connId, ATTS_HANDLE_VALUE_CNF, handle, status);
    }
}

void attsIndSent(attCcb_t *pCcb)
{
    WsfTimerStartSec(&pCcb->srv.indTimer, ATT_TIMEOUT_SEC);
}

void attsProcValueCnf(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    (void)pPdu;
    attsCcb_t &srv = pCcb->srv;
    // Only the confirmation of an indication that went out counts.
    if (len != 1 || !srv.indOut || !srv.indTimer.isStarted)
    {
        return;
    }
    WsfTimerStop(&srv.indTimer);
    srv.indOut = FALSE;
    attPostEvt(pCcb->connId, ATTS_HANDLE_VALUE_CNF, srv.indHandle, ATT_SUCCESS);
}

void attsIndTimeout(attCcb_t *pCcb)
{
    attsCcb_t &srv = pCcb->srv;
    if (!srv.indOut)
    {
        return;
    }
    srv.indOut = FALSE;
    srv.indTimedOut = TRUE;
    attPostEvt(pCcb->connId, ATTS_HANDLE_VALUE_CNF, srv.indHandle, ATT_ERR_TIMEOUT);
}

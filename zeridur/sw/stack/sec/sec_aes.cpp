// AES-128 through the controller: one LE Encrypt per block.
//
// LE Encrypt carries key, plaintext and ciphertext least significant byte
// first; requests and results here are in FIPS-197 order, so both are
// turned round at the HCI boundary. The command buffer is taken before the
// request is queued, so a request is either at the controller or refused at
// once, never waiting for an answer that cannot come.

#include <cstring>

#include "sec_main.h"
#include "wsf_msg.h"
#include "wstr.h"

namespace
{

// SecAes: the request buffer becomes the result message.
void aesDone(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pOut)
{
    secCalcSend(pBuf, handlerId, status, pOut, SEC_BLOCK_LEN);
}

} // namespace

void SecAesInit(void)
{
    secCb.aesHciCback = secAesHciEvt;
}

bool_t secAesReq(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, const uint8_t *pKey,
                 const uint8_t *pText, secAesCback_t cback)
{
    if (secCb.aesHciCback == nullptr)
    {
        return FALSE;
    }
    uint8_t *pCmd = hciCmdAlloc(HCI_OPCODE_LE_ENCRYPT, 2 * SEC_BLOCK_LEN);
    if (pCmd == nullptr)
    {
        return FALSE;
    }
    WStrReverseCpy(pCmd + HCI_CMD_HDR_LEN, pKey, SEC_BLOCK_LEN);
    WStrReverseCpy(pCmd + HCI_CMD_HDR_LEN + SEC_BLOCK_LEN, pText, SEC_BLOCK_LEN);
    pBuf->type = SEC_TYPE_AES;
    pBuf->cback = cback;
    WsfMsgEnq(&secCb.aesQueue, handlerId, pBuf);
    hciCmdSend(pCmd);
    return TRUE;
}

void secAesHciEvt(hciEvt_t *pEvt)
{
    wsfHandlerId_t handlerId = 0;
    auto *pBuf = static_cast<secQueueBuf_t *>(WsfMsgDeq(&secCb.aesQueue, &handlerId));
    if (pBuf == nullptr)
    {
        // Not ours (an LE Encrypt of someone else's): nothing waits for it.
        return;
    }
    const uint8_t status = pEvt->hdr.status;
    if (status != HCI_SUCCESS)
    {
        pBuf->cback(pBuf, handlerId, status, nullptr);
        return;
    }
    uint8_t out[SEC_BLOCK_LEN];
    WStrReverseCpy(out, pEvt->leEncryptCmdCmpl.data, SEC_BLOCK_LEN);
    pBuf->cback(pBuf, handlerId, HCI_SUCCESS, out);
}

void secCalcSend(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pOut,
                 uint8_t len)
{
    // The result may lie inside the buffer being overwritten: copy it first.
    uint8_t out[2 * SEC_BLOCK_LEN] = {};
    if (status == HCI_SUCCESS && pOut != nullptr && len <= sizeof(out))
    {
        std::memcpy(out, pOut, len);
    }
    wsfMsgHdr_t hdr = pBuf->hdr;
    hdr.status = status;
    auto *pMsg = reinterpret_cast<uint8_t *>(pBuf);
    std::memcpy(pMsg, &hdr, sizeof(hdr));
    std::memcpy(pMsg + sizeof(hdr), out, len <= sizeof(out) ? len : sizeof(out));
    WsfMsgSend(handlerId, pMsg);
}

bool_t SecAes(const uint8_t *pKey, const uint8_t *pPlaintext, wsfHandlerId_t handlerId,
              uint16_t param, uint8_t event)
{
    constexpr uint16_t kLen =
        sizeof(secQueueBuf_t) > sizeof(secAes_t) ? sizeof(secQueueBuf_t) : sizeof(secAes_t);
    auto *pBuf = static_cast<secQueueBuf_t *>(WsfMsgAlloc(kLen));
    if (pBuf == nullptr)
    {
        return FALSE;
    }
    pBuf->hdr.param = param;
    pBuf->hdr.event = event;
    pBuf->hdr.status = HCI_SUCCESS;
    if (!secAesReq(pBuf, handlerId, pKey, pPlaintext, aesDone))
    {
        WsfMsgFree(pBuf);
        return FALSE;
    }
    return TRUE;
}

// P-256 in the controller: the local key pair (LE Read Local P-256 Public
// Key) and the answers to the shared-secret requests that
// SecEccGenSharedSecret() (HCI layer) queued.
//
// The private key never leaves the controller: a key result carries the
// public key, most significant byte first, and a zero private key. Each
// answer is matched to the oldest request of its kind; a request the
// controller refuses in its Command Status is answered with that status.

#include <cstring>

#include "sec_main.h"
#include "wsf_msg.h"
#include "wstr.h"

namespace
{

// The oldest request on pQueue becomes its result message: status and,
// on success, the bytes filled in by fill().
template <typename Fill> void answer(wsfQueue_t *pQueue, uint8_t status, Fill fill)
{
    wsfHandlerId_t handlerId = 0;
    auto *pReq = static_cast<secQueueBuf_t *>(WsfMsgDeq(pQueue, &handlerId));
    if (pReq == nullptr)
    {
        return;
    }
    const wsfMsgHdr_t hdr = pReq->hdr;
    auto *pMsg = reinterpret_cast<secEccMsg_t *>(pReq);
    std::memset(pMsg, 0, sizeof(secEccMsg_t));
    pMsg->hdr = hdr;
    pMsg->hdr.status = status;
    if (status == HCI_SUCCESS)
    {
        fill(pMsg);
    }
    WsfMsgSend(handlerId, pMsg);
}

} // namespace

void SecEccInit(void)
{
    secCb.eccHciCback = secEccHciEvt;
}

bool_t SecEccGenKey(wsfHandlerId_t handlerId, uint16_t param, uint8_t event)
{
    if (secCb.eccHciCback == nullptr)
    {
        return FALSE;
    }
    static_assert(sizeof(secEccMsg_t) >= sizeof(secQueueBuf_t), "the request holds its result");
    auto *pReq = static_cast<secQueueBuf_t *>(WsfMsgAlloc(sizeof(secEccMsg_t)));
    if (pReq == nullptr)
    {
        return FALSE;
    }
    uint8_t *pCmd = hciCmdAlloc(HCI_OPCODE_LE_READ_LOCAL_P256_PUB_KEY, 0);
    if (pCmd == nullptr)
    {
        WsfMsgFree(pReq);
        return FALSE;
    }
    pReq->hdr.param = param;
    pReq->hdr.event = event;
    pReq->hdr.status = HCI_SUCCESS;
    pReq->type = SEC_TYPE_KEY;
    pReq->cback = nullptr;
    WsfMsgEnq(&secCb.keyQueue, handlerId, pReq);
    hciCmdSend(pCmd);
    return TRUE;
}

void secEccHciEvt(hciEvt_t *pEvt)
{
    switch (pEvt->hdr.event)
    {
        case HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_CBACK_EVT:
        {
            const uint8_t *pKey = pEvt->leP256.key;
            answer(&secCb.keyQueue, pEvt->hdr.status,
                   [pKey](secEccMsg_t *pMsg)
                   {
                       // HCI: X then Y, each least significant byte first.
                       WStrReverseCpy(pMsg->data.key.pubKey_x, pKey, SEC_ECC_KEY_LEN);
                       WStrReverseCpy(pMsg->data.key.pubKey_y, pKey + SEC_ECC_KEY_LEN,
                                      SEC_ECC_KEY_LEN);
                   });
            break;
        }

        case HCI_LE_GENERATE_DHKEY_CMPL_CBACK_EVT:
        {
            const uint8_t *pKey = pEvt->leGenDHKey.key;
            answer(&secCb.queue, pEvt->hdr.status,
                   [pKey](secEccMsg_t *pMsg)
                   { WStrReverseCpy(pMsg->data.sharedSecret.secret, pKey, SEC_ECC_KEY_LEN); });
            break;
        }

        case HCI_CMD_STATUS_FAIL_CBACK_EVT:
            if (pEvt->cmdStatusFail.opcode == HCI_OPCODE_LE_READ_LOCAL_P256_PUB_KEY)
            {
                answer(&secCb.keyQueue, pEvt->hdr.status, [](secEccMsg_t *) {});
            }
            else if (pEvt->cmdStatusFail.opcode == HCI_OPCODE_LE_GENERATE_DHKEY)
            {
                answer(&secCb.queue, pEvt->hdr.status, [](secEccMsg_t *) {});
            }
            break;

        default:
            break;
    }
}

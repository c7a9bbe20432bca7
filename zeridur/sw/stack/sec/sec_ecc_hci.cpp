// LE Secure Connections shared secret through the controller. The peer's
// public key is checked before it is handed to LE Generate DHKey: a point
// that is not on P-256 is refused here and the requester is told so, with
// no secret, so that pairing fails instead of going on with a key an
// attacker could predict.

#include "hci_cmd.h"
#include "sec_api.h"
#include "sec_main.h"
#include "uECC.h"
#include "wsf_msg.h"
#include "wstr.h"

bool_t SecEccGenSharedSecret(secEccKey_t *pKey, wsfHandlerId_t handlerId, uint16_t param,
                             uint8_t event)
{
    secQueueBuf_t *pReq = static_cast<secQueueBuf_t *>(WsfMsgAlloc(SEC_ECC_REQ_BUF_LEN));
    if (pReq == nullptr)
    {
        return FALSE;
    }

    // HCI order: least significant byte first, X then Y.
    uint8_t key[2 * SEC_ECC_KEY_LEN];
    WStrReverseCpy(key, pKey->pubKey_x, SEC_ECC_KEY_LEN);
    WStrReverseCpy(key + SEC_ECC_KEY_LEN, pKey->pubKey_y, SEC_ECC_KEY_LEN);

    if (!uECC_valid_public_key(key, uECC_secp256r1()))
    {
        WsfMsgFree(pReq);
        secEccMsg_t *pMsg = static_cast<secEccMsg_t *>(WsfMsgAlloc(sizeof(secEccMsg_t)));
        if (pMsg == nullptr)
        {
            return FALSE;
        }
        *pMsg = secEccMsg_t{};
        pMsg->hdr.param = param;
        pMsg->hdr.event = event;
        pMsg->hdr.status = HCI_ERR_INVALID_PARAM;
        WsfMsgSend(handlerId, pMsg);
        return TRUE;
    }

    pReq->hdr.param = param;
    pReq->hdr.event = event;
    pReq->hdr.status = HCI_SUCCESS;
    pReq->type = SEC_TYPE_DH;
    WsfMsgEnq(&secCb.queue, handlerId, pReq);
    HciLeGenerateDHKey(key, key + SEC_ECC_KEY_LEN);
    return TRUE;
}

// Security service core: the control block, registration with the HCI
// layer and the dispatch of the records the HCI layer hands the security
// service to the part that waits for them.
//
// HciResetCmd() hands over a hardware-error header before it resets the
// controller: every request still waiting is dropped then (its buffer
// freed, no answer sent), since the controller will never answer it, and the
// random pool starts again with the reset's own LE Rand results.

#include "sec_main.h"

#include "wsf_msg.h"

static_assert(sizeof(secQueueBuf_t) + sizeof(secEccMsg_t) <= SEC_ECC_REQ_BUF_LEN,
              "a pending request holds its result message");

secCb_t secCb;

namespace
{

void dropAll(wsfQueue_t *pQueue)
{
    void *p;
    while ((p = WsfMsgDeq(pQueue, nullptr)) != nullptr)
    {
        WsfMsgFree(p);
    }
}

void passTo(secHciCback_t cback, hciEvt_t *pEvt)
{
    if (cback != nullptr)
    {
        cback(pEvt);
    }
}

void secCback(hciEvt_t *pEvt)
{
    switch (pEvt->hdr.event)
    {
        case HCI_LE_ENCRYPT_CMD_CMPL_CBACK_EVT:
            passTo(secCb.aesHciCback, pEvt);
            break;

        case HCI_LE_RAND_CMD_CMPL_CBACK_EVT:
            secRandHciEvt(pEvt);
            break;

        case HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_CBACK_EVT:
        case HCI_LE_GENERATE_DHKEY_CMPL_CBACK_EVT:
        case HCI_CMD_STATUS_FAIL_CBACK_EVT: // a refused P-256 or DHKey command
            passTo(secCb.eccHciCback, pEvt);
            break;

        case HCI_HW_ERROR_CBACK_EVT:
            dropAll(&secCb.queue);
            dropAll(&secCb.aesQueue);
            dropAll(&secCb.keyQueue);
            secRandResetStarted();
            break;

        default:
            break;
    }
}

} // namespace

void SecInit(void)
{
    HciSecRegister(secCback);
}

void SecResetState(void)
{
    secCb = secCb_t{};
}

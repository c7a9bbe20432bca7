// HCI handler layer: the control block shared with the HCI core, the
// handler the scheduler calls, and the host's callback registration.

#include "hci_main.h"

#include "hci_core.h"

hciCb_t hciCb;

void HciMainResetState(void)
{
    hciCb = hciCb_t{};
}

void HciHandlerInit(wsfHandlerId_t handlerId)
{
    // Callbacks stay: the security service registers before the HCI handler
    // exists (stack bring-up), the device manager and L2CAP after.
    WSF_QUEUE_INIT(&hciCb.rxQueue);
    hciCb.handlerId = handlerId;
    hciCb.resetting = FALSE;
    HciCoreInit();
}

void HciHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    HciCoreHandler(event, pMsg);
}

void HciEvtRegister(hciEvtCback_t evtCback)
{
    hciCb.evtCback = evtCback;
}

void HciSecRegister(hciSecCback_t secCback)
{
    hciCb.secCback = secCback;
}

void HciAclRegister(hciAclCback_t aclCback, hciFlowCback_t flowCback)
{
    hciCb.aclCback = aclCback;
    hciCb.flowCback = flowCback;
}

#include "hci_buffer_accounting.hpp"

#include <vector>

#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "sec_main.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os_int.h"

namespace testsupport
{

namespace
{

void freeQueue(wsfQueue_t *pQueue)
{
    void *p;
    while ((p = WsfMsgDeq(pQueue, nullptr)) != nullptr)
    {
        WsfMsgFree(p);
    }
}

} // namespace

unsigned freePoolBuffers()
{
    // The smallest request takes from the first pool with a buffer free, so
    // this drains every pool.
    std::vector<void *> taken;
    while (taken.size() < 1000)
    {
        void *p = WsfBufAlloc(1);
        if (p == nullptr)
        {
            break;
        }
        taken.push_back(p);
    }
    for (void *p : taken)
    {
        WsfBufFree(p);
    }
    return static_cast<unsigned>(taken.size());
}

void freeHciLayerHoldings()
{
    freeQueue(&hciCb.rxQueue);
    freeQueue(&hciCmdCb.cmdQueue);
    freeQueue(&hciCoreCb.aclQueue);
    freeQueue(&secCb.queue);
    freeQueue(&secCb.aesQueue);
    freeQueue(&secCb.keyQueue);
    freeQueue(&wsfOs.task.msgQueue);
    WsfMsgFree(hciTrRxCb.pPktRx);
    hciTrRxCb = hciTrRxCb_t{};
    // A refused ACL packet the transport holds: a whole packet is its own
    // buffer; a fragment belongs to its connection's packet, freed below.
    if (hciTrTxCb.pHeld != nullptr &&
        (hciTrTxCb.pHeldConn == nullptr || !hciTrTxCb.pHeldConn->fragmenting))
    {
        WsfMsgFree(hciTrTxCb.pHeld);
    }
    hciTrTxCb.pHeld = nullptr;
    hciTrTxCb.pHeldConn = nullptr;
    for (hciCoreConn_t &c : hciCoreCb.conn)
    {
        WsfMsgFree(c.pTxAclPkt);
        c.pTxAclPkt = nullptr;
        c.fragmenting = FALSE;
        WsfMsgFree(c.pRxAclPkt);
        c.pRxAclPkt = nullptr;
        freeQueue(&c.rxHeld);
        c.rxHeldCount = 0;
    }
}

} // namespace testsupport

// Messages and message queues.
//
// Every message is a pool buffer with WSF_MSG_HDR_HIDDEN_LEN bytes in front of
// what the caller sees: the queue link and the destination handler id. The
// link is the distance to the next queued message rather than a pointer, so
// the hidden part is 8 bytes on the 64-bit host too and a message of a given
// length takes the same pool on both builds.

#include "wsf_msg.h"

#include "wsf_buf.h"
#include "wsf_cs.h"
#include "wsf_os_int.h"

namespace
{

struct Hidden
{
    int32_t next; // bytes from this message to the next in its queue; 0: last
    uint8_t handlerId;
    uint8_t reserved[3];
};
static_assert(sizeof(Hidden) == WSF_MSG_HDR_HIDDEN_LEN, "hidden header size decides pool choice");

Hidden *hiddenOf(void *pMsg)
{
    return reinterpret_cast<Hidden *>(static_cast<uint8_t *>(pMsg) - WSF_MSG_HDR_HIDDEN_LEN);
}

void *allocTotal(uint32_t len)
{
    // Summed without wrapping: a length near 0xFFFF must fail, not come back
    // as a tiny buffer.
    uint32_t total = len + WSF_MSG_HDR_HIDDEN_LEN;
    if (total > 0xFFFFu)
    {
        return nullptr;
    }
    uint8_t *p = static_cast<uint8_t *>(WsfBufAlloc(static_cast<uint16_t>(total)));
    if (p == nullptr)
    {
        return nullptr;
    }
    Hidden *h = reinterpret_cast<Hidden *>(p);
    *h = Hidden{};
    return p + WSF_MSG_HDR_HIDDEN_LEN;
}

} // namespace

void *WsfMsgAlloc(uint16_t len)
{
    return allocTotal(len);
}

void *WsfMsgDataAlloc(uint16_t len, uint8_t tailroom)
{
    return allocTotal(uint32_t(len) + tailroom);
}

void WsfMsgFree(void *pMsg)
{
    if (pMsg != nullptr)
    {
        WsfBufFree(hiddenOf(pMsg));
    }
}

void WsfMsgSend(wsfHandlerId_t handlerId, void *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    // Nobody would ever receive (and free) it.
    if (!wsfOsHandlerRegistered(handlerId))
    {
        WsfMsgFree(pMsg);
        return;
    }
    WsfMsgEnq(WsfTaskMsgQueue(handlerId), handlerId, pMsg);
    WsfTaskSetReady(handlerId, WSF_MSG_QUEUE_EVENT);
}

void WsfMsgEnq(wsfQueue_t *pQueue, wsfHandlerId_t handlerId, void *pMsg)
{
    Hidden *h = hiddenOf(pMsg);
    h->handlerId = handlerId;
    h->next = 0;

    WsfCsEnter();
    if (pQueue->pTail == nullptr)
    {
        pQueue->pHead = pMsg;
    }
    else
    {
        // Messages live in the one pool memory (under 64 KiB), so the
        // distance always fits.
        intptr_t delta =
            reinterpret_cast<intptr_t>(pMsg) - reinterpret_cast<intptr_t>(pQueue->pTail);
        hiddenOf(pQueue->pTail)->next = static_cast<int32_t>(delta);
    }
    pQueue->pTail = pMsg;
    WsfCsExit();
}

void *WsfMsgDeq(wsfQueue_t *pQueue, wsfHandlerId_t *pHandlerId)
{
    WsfCsEnter();
    uint8_t *pMsg = static_cast<uint8_t *>(pQueue->pHead);
    if (pMsg != nullptr)
    {
        Hidden *h = hiddenOf(pMsg);
        if (h->next == 0)
        {
            pQueue->pHead = nullptr;
            pQueue->pTail = nullptr;
        }
        else
        {
            pQueue->pHead = pMsg + h->next;
        }
        h->next = 0;
        if (pHandlerId != nullptr)
        {
            *pHandlerId = h->handlerId;
        }
    }
    WsfCsExit();
    return pMsg;
}

bool_t WsfQueueEmpty(wsfQueue_t *pQueue)
{
    return pQueue->pHead == nullptr ? TRUE : FALSE;
}

// ATT transmit side.
//
// Every PDU is built in a message buffer with L2CAP's headroom and handed
// to L2CAP, which passes the buffer on to the HCI layer.
//
// Flow: when the HCI layer has as much queued for a link as it takes, it
// says so (L2C_CTRL_FLOW_DISABLE_IND), often within the very L2cDataReq
// that filled it. From then on notifications, indications and write
// commands wait in the link's queue (ATT_TX_QUEUE_MAX deep, in order; the
// buffer's headroom holds what the PDU is until it goes) and go out when
// the flow is back. Their confirmations are posted as they go, so an
// application that waits for each confirmation before its next
// notification is paced by the controller and never meets a full queue.
// Responses, requests and confirmations are not held back: the peer waits
// for them, and only one of each is out at a time.
//
// No buffer: a response of a few bytes (an error, a write response) is
// kept in the link's record and tried again every ATT_RETRY_MS; the
// server drops the peer's requests while it waits. The client's
// confirmation of an indication waits in the same way.
//
// Posted events: the confirmation of a call that must not call back
// within the call waits in a ring, counted in runs of equal events, and
// the handler delivers what was posted before it started; what is posted
// while it delivers waits for its next turn, so an application answering
// every confirmation with a notification lets the HCI layer run in between.

#include <cstring>

#include "att_main.h"
#include "byte_stream.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

namespace
{

// Headroom use of a queued PDU: kind, PDU length, attribute handle.
constexpr uint8_t kMetaLen = 5;
static_assert(kMetaLen <= L2C_PAYLOAD_START, "the meta data fits the headroom");

constexpr uint8_t kValueCnf = ATT_PDU_VALUE_CNF;

void handedOver(attCcb_t *pCcb, uint8_t kind, uint16_t handle)
{
    switch (kind)
    {
        case ATT_TX_NTF:
            attPostEvt(pCcb->connId, ATTS_HANDLE_VALUE_CNF, handle, ATT_SUCCESS);
            break;
        case ATT_TX_WRITE_CMD:
            attPostEvt(pCcb->connId, ATTC_WRITE_CMD_RSP, handle, ATT_SUCCESS);
            break;
        case ATT_TX_IND:
            attsIndSent(pCcb);
            break;
        default:
            break;
    }
}

// Sends what waits on the link while its flow stays on.
void drain(attCcb_t *pCcb)
{
    while (!pCcb->flowDisabled && pCcb->txQueued != 0)
    {
        wsfHandlerId_t unused;
        auto *pBuf = static_cast<uint8_t *>(WsfMsgDeq(&pCcb->txQueue, &unused));
        if (pBuf == nullptr)
        {
            pCcb->txQueued = 0;
            break;
        }
        pCcb->txQueued--;
        ByteReader meta(pBuf, kMetaLen);
        const uint8_t kind = meta.u8();
        const uint16_t len = meta.u16();
        const uint16_t handle = meta.u16();
        attL2cSend(pCcb, pBuf, len);
        handedOver(pCcb, kind, handle);
    }
}

bool sameRun(const attPosted_t &r, dmConnId_t connId, uint8_t event, uint16_t handle,
             uint8_t status)
{
    return r.count != 0 && r.count != 0xFFFF && r.connId == connId && r.event == event &&
           r.handle == handle && r.status == status;
}

} // namespace

uint8_t *attMsgAlloc(uint16_t pduLen)
{
    return static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(L2C_PAYLOAD_START + pduLen)));
}

void attL2cSend(attCcb_t *pCcb, uint8_t *pBuf, uint16_t pduLen)
{
    L2cDataReq(L2C_CID_ATT, pCcb->handle, pduLen, pBuf);
}

bool_t attTxSend(attCcb_t *pCcb, uint8_t *pBuf, uint16_t pduLen, uint8_t kind, uint16_t handle)
{
    if (!pCcb->flowDisabled && pCcb->txQueued == 0)
    {
        attL2cSend(pCcb, pBuf, pduLen);
        handedOver(pCcb, kind, handle);
        return TRUE;
    }
    if (pCcb->txQueued >= ATT_TX_QUEUE_MAX)
    {
        WsfMsgFree(pBuf);
        return FALSE;
    }
    ByteWriter meta(pBuf, kMetaLen);
    meta.u8(kind);
    meta.u16(pduLen);
    meta.u16(handle);
    WsfMsgEnq(&pCcb->txQueue, 0, pBuf);
    pCcb->txQueued++;
    return TRUE;
}

void attTxResume(void)
{
    for (attCcb_t &ccb : attCb.ccb)
    {
        if (ccb.connId != DM_CONN_ID_NONE)
        {
            drain(&ccb);
        }
    }
}

void attSendSmall(attCcb_t *pCcb, const uint8_t *pPdu, uint8_t len)
{
    if (len > ATT_HELD_RSP_MAX)
    {
        return;
    }
    if (uint8_t *pBuf = attMsgAlloc(len))
    {
        std::memcpy(pBuf + L2C_PAYLOAD_START, pPdu, len);
        attL2cSend(pCcb, pBuf, len);
        return;
    }
    std::memcpy(pCcb->heldRsp, pPdu, len);
    pCcb->heldRspLen = len;
    WsfTimerStartMs(&pCcb->retryTimer, ATT_RETRY_MS);
}

void attSendCnf(attCcb_t *pCcb)
{
    if (uint8_t *pBuf = attMsgAlloc(1))
    {
        pBuf[L2C_PAYLOAD_START] = kValueCnf;
        attL2cSend(pCcb, pBuf, 1);
        return;
    }
    pCcb->cli.cnfHeld = TRUE;
    WsfTimerStartMs(&pCcb->retryTimer, ATT_RETRY_MS);
}

void attRetryHeld(attCcb_t *pCcb)
{
    if (pCcb->heldRspLen != 0)
    {
        uint8_t *pBuf = attMsgAlloc(pCcb->heldRspLen);
        if (pBuf != nullptr)
        {
            std::memcpy(pBuf + L2C_PAYLOAD_START, pCcb->heldRsp, pCcb->heldRspLen);
            attL2cSend(pCcb, pBuf, pCcb->heldRspLen);
            pCcb->heldRspLen = 0;
        }
    }
    if (pCcb->cli.cnfHeld)
    {
        uint8_t *pBuf = attMsgAlloc(1);
        if (pBuf != nullptr)
        {
            pBuf[L2C_PAYLOAD_START] = kValueCnf;
            attL2cSend(pCcb, pBuf, 1);
            pCcb->cli.cnfHeld = FALSE;
        }
    }
    if (pCcb->heldRspLen != 0 || pCcb->cli.cnfHeld)
    {
        WsfTimerStartMs(&pCcb->retryTimer, ATT_RETRY_MS);
    }
}

void attPostEvt(dmConnId_t connId, uint8_t event, uint16_t handle, uint8_t status)
{
    if (attCb.postedCount != 0)
    {
        attPosted_t &newest =
            attCb.posted[(attCb.postedHead + attCb.postedCount - 1) % ATT_POSTED_MAX];
        if (sameRun(newest, connId, event, handle, status))
        {
            newest.count++;
            WsfSetEvent(attCb.handlerId, ATT_EVT_POSTED);
            return;
        }
    }
    if (attCb.postedCount == ATT_POSTED_MAX)
    {
        WSF_TRACE_WARN2("ATT event %u of handle 0x%04x lost: too many pending", event, handle);
        return;
    }
    attPosted_t &r = attCb.posted[(attCb.postedHead + attCb.postedCount) % ATT_POSTED_MAX];
    r = attPosted_t{connId, event, status, handle, 1};
    attCb.postedCount++;
    WsfSetEvent(attCb.handlerId, ATT_EVT_POSTED);
}

void attDeliverPosted(void)
{
    for (uint8_t runs = attCb.postedCount; runs != 0 && attCb.postedCount != 0; runs--)
    {
        const attPosted_t r = attCb.posted[attCb.postedHead];
        attCb.postedHead = static_cast<uint8_t>((attCb.postedHead + 1) % ATT_POSTED_MAX);
        attCb.postedCount--;
        for (uint16_t i = 0; i < r.count; i++)
        {
            attEvt_t evt = attEvtFor(r.connId, r.event, r.status, r.handle);
            attExecCallback(&evt);
        }
    }
}

void attTxConnClosed(attCcb_t *pCcb)
{
    wsfHandlerId_t unused;
    while (void *pBuf = WsfMsgDeq(&pCcb->txQueue, &unused))
    {
        WsfMsgFree(pBuf);
    }
    pCcb->txQueued = 0;
    pCcb->heldRspLen = 0;
    for (attPosted_t &r : attCb.posted)
    {
        if (r.connId == pCcb->connId)
        {
            r.count = 0;
        }
    }
}

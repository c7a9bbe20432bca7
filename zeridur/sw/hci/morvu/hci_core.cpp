// HCI core: connection records, ACL transmission under the controller's
// credits with in-place fragmentation, flow control towards L2CAP,
// reassembly of received fragments and the HCI handler.
//
// Transmit path without copies: a packet longer than the controller's buffer
// goes out in fragments straight from L2CAP's buffer. Each continuation
// header is written over the last four data bytes of the fragment before it,
// which the driver has already taken (hci_drv.h), and the buffer is freed
// once, when its last fragment is written.
//
// What one connection holds of the pool is bounded. L2CAP stops sending at
// the flow-off mark, but answers to the peer still come; a peer that keeps
// asking while it lets none of our packets complete would fill the pool
// with them. Once a connection has HCI_ACL_LINK_MAX buffers' worth out and
// waiting, what it receives is held (at most HCI_ACL_RX_HELD_MAX packets,
// in order; more are dropped and counted) and goes up only when its
// packets have completed below that mark again.

#include "hci_core.h"

#include <cstring>

#include "byte_stream.h"
#include "hci_cmd.h"
#include "hci_ctrl.h"
#include "hci_evt.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

hciCoreCb_t hciCoreCb;

void HciCoreResetState(void)
{
    hciCoreCb = hciCoreCb_t{};
}

namespace
{

// Bytes of the L2CAP header at the start of a first fragment.
constexpr uint16_t kL2cHdrLen = 4;

// An ACL packet's header: the handle field (handle and flags) and the data
// length. A packet from L2CAP carries no flags (a first packet from the
// host), so its field is the handle itself; one with other flags names no
// connection.
struct AclHdr
{
    uint16_t field;
    uint16_t len;
};

AclHdr aclHdrOf(const uint8_t *pData)
{
    ByteReader r(pData, HCI_ACL_HDR_LEN);
    const uint16_t field = r.u16();
    return {field, r.u16()};
}

void putAclHdr(uint8_t *pData, uint16_t handleField, uint16_t len)
{
    ByteWriter w(pData, HCI_ACL_HDR_LEN);
    w.u16(handleField);
    w.u16(len);
}

uint8_t saturatedAdd(uint8_t a, uint32_t b)
{
    uint32_t sum = a + b;
    return sum > 0xFFu ? uint8_t(0xFF) : static_cast<uint8_t>(sum);
}

// Controller buffers a packet of len data bytes fills. Before the reset
// sequence has read the buffer size nothing is sent; the packet then counts
// as one buffer for flow control.
uint8_t buffersFor(uint16_t len)
{
    const uint16_t bufSize = hciCoreCb.bufSize;
    if (bufSize == 0)
    {
        return 1;
    }
    uint32_t n = len == 0 ? 1u : (len - 1u) / bufSize + 1u;
    return n > 0xFFu ? uint8_t(0xFF) : static_cast<uint8_t>(n);
}

// Credits, a known buffer size, and no refused packet waiting to go first.
bool canTransmit()
{
    return hciCoreCb.availBufs != 0 && hciCoreCb.bufSize != 0 && !hciTrAclHeld();
}

// One packet or fragment to the transport.
void writeAcl(hciCoreConn_t *pConn, uint8_t *pData)
{
    pConn->outBufs = saturatedAdd(pConn->outBufs, 1);
    hciTrSendAclData(pConn, pData);
    if (hciCoreCb.availBufs != 0)
    {
        hciCoreCb.availBufs--;
    }
}

// The next continuation fragment of pConn; false when nothing is left.
bool sendNextFrag(hciCoreConn_t *pConn)
{
    const uint16_t fragLen =
        pConn->txAclRemLen < hciCoreCb.bufSize ? pConn->txAclRemLen : hciCoreCb.bufSize;
    if (fragLen == 0)
    {
        return false;
    }
    pConn->txAclRemLen -= fragLen;
    const bool more = pConn->txAclRemLen != 0;

    uint8_t *p = pConn->pNextTxFrag;
    putAclHdr(p, static_cast<uint16_t>((pConn->handle & HCI_HANDLE_MASK) | HCI_PB_CONTINUE),
              fragLen);

    // After the last fragment the buffer is gone (hciCoreTxAclComplete).
    writeAcl(pConn, p);
    if (more)
    {
        pConn->pNextTxFrag += fragLen;
    }
    return true;
}

// Starts a packet of pConn: whole, or its first fragment and as many
// continuations as there are credits.
void startTx(hciCoreConn_t *pConn, uint8_t *pData)
{
    const uint16_t len = aclHdrOf(pData).len;
    const uint16_t bufSize = hciCoreCb.bufSize;
    if (len <= bufSize)
    {
        writeAcl(pConn, pData);
        return;
    }

    pConn->pTxAclPkt = pData;
    pConn->txAclRemLen = static_cast<uint16_t>(len - bufSize);
    pConn->pNextTxFrag = pData + bufSize;
    pConn->fragmenting = TRUE;
    ByteWriter(pData + 2, 2).u16(bufSize);
    writeAcl(pConn, pData);

    while (canTransmit() && pConn->fragmenting && sendNextFrag(pConn))
    {
    }
}

hciCoreConn_t *firstFragmenting()
{
    for (hciCoreConn_t &c : hciCoreCb.conn)
    {
        if (c.handle != HCI_HANDLE_NONE && c.fragmenting)
        {
            return &c;
        }
    }
    return nullptr;
}

void freeHeld(hciCoreConn_t *pConn)
{
    void *p;
    while ((p = WsfMsgDeq(&pConn->rxHeld, nullptr)) != nullptr)
    {
        WsfMsgFree(p);
    }
    pConn->rxHeldCount = 0;
}

bool linkFull(const hciCoreConn_t *pConn)
{
    return pConn->queuedBufs >= HCI_ACL_LINK_MAX;
}

void deliverAcl(uint8_t *pPacket)
{
    if (hciCb.aclCback != nullptr)
    {
        hciCb.aclCback(pPacket);
    }
    else
    {
        WsfMsgFree(pPacket);
    }
}

// A whole received packet: up, or held while its connection is full (and
// behind what it already holds, so that order is kept).
void receiveAcl(uint8_t *pPacket)
{
    hciCoreConn_t *pConn = hciCoreConnByHandle(aclHdrOf(pPacket).field & HCI_HANDLE_MASK);
    if (pConn == nullptr || (!linkFull(pConn) && pConn->rxHeldCount == 0))
    {
        deliverAcl(pPacket);
        return;
    }
    if (pConn->rxHeldCount < HCI_ACL_RX_HELD_MAX)
    {
        WsfMsgEnq(&pConn->rxHeld, 0, pPacket);
        pConn->rxHeldCount++;
        return;
    }
    WsfMsgFree(pPacket);
    if (pConn->rxDropped < 0xFFFF)
    {
        pConn->rxDropped++;
    }
    WSF_TRACE_WARN1("HCI connection 0x%04x full: received packet dropped", pConn->handle);
}

// What connections no longer full hold goes up, in order; each packet may
// fill its connection again.
void releaseHeld()
{
    for (hciCoreConn_t &c : hciCoreCb.conn)
    {
        while (c.handle != HCI_HANDLE_NONE && c.rxHeldCount != 0 && !linkFull(&c))
        {
            auto *pPacket = static_cast<uint8_t *>(WsfMsgDeq(&c.rxHeld, nullptr));
            c.rxHeldCount--;
            deliverAcl(pPacket);
        }
    }
}

void closeRecord(hciCoreConn_t *pConn)
{
    hciTrConnClosed(pConn);
    freeHeld(pConn);
    WsfMsgFree(pConn->pTxAclPkt);
    pConn->pTxAclPkt = nullptr;
    WsfMsgFree(pConn->pRxAclPkt);
    pConn->pRxAclPkt = nullptr;
    pConn->fragmenting = FALSE;
    pConn->txAclRemLen = 0;
    pConn->rxAclRemLen = 0;
    pConn->handle = HCI_HANDLE_NONE;

    // The controller frees the buffers of a closed connection.
    const uint8_t outBufs = pConn->outBufs;
    pConn->outBufs = 0;
    pConn->queuedBufs = 0;
    hciCoreTxReady(outBufs);
}

void setFlow(hciCoreConn_t *pConn, bool_t disabled)
{
    pConn->flowDisabled = disabled;
    if (hciCb.flowCback != nullptr)
    {
        hciCb.flowCback(pConn->handle, disabled);
    }
}

} // namespace

// ---- Connections ----

hciCoreConn_t *hciCoreConnByHandle(uint16_t handle)
{
    if (handle == HCI_HANDLE_NONE)
    {
        return nullptr;
    }
    for (hciCoreConn_t &c : hciCoreCb.conn)
    {
        if (c.handle == handle)
        {
            return &c;
        }
    }
    return nullptr;
}

void hciCoreConnOpen(uint16_t handle)
{
    // A controller that reports the same connection again must not leave a
    // second, never-closed record behind: start the existing one afresh.
    if (hciCoreConn_t *pOld = hciCoreConnByHandle(handle))
    {
        closeRecord(pOld);
    }
    for (hciCoreConn_t &c : hciCoreCb.conn)
    {
        if (c.handle == HCI_HANDLE_NONE)
        {
            c = hciCoreConn_t{};
            c.handle = handle;
            return;
        }
    }
    // All records in use: the connection's data is dropped like that of an
    // unknown handle.
    WSF_TRACE_WARN1("HCI no record for connection 0x%04x", handle);
}

void hciCoreConnClose(uint16_t handle)
{
    if (hciCoreConn_t *pConn = hciCoreConnByHandle(handle))
    {
        closeRecord(pConn);
    }
}

// ---- Transmit ----

void HciSendAclData(uint8_t *pData)
{
    const AclHdr hdr = aclHdrOf(pData);
    hciCoreConn_t *pConn = hciCoreConnByHandle(hdr.field);
    if (pConn == nullptr)
    {
        WsfMsgFree(pData);
        return;
    }

    if (WsfQueueEmpty(&hciCoreCb.aclQueue) && canTransmit())
    {
        startTx(pConn, pData);
    }
    else
    {
        WsfMsgEnq(&hciCoreCb.aclQueue, 0, pData);
    }

    pConn->queuedBufs = saturatedAdd(pConn->queuedBufs, buffersFor(hdr.len));
    if (pConn->queuedBufs >= hciCoreCb.aclQueueHi && !pConn->flowDisabled)
    {
        setFlow(pConn, TRUE);
    }
}

void hciCoreTxAclComplete(hciCoreConn_t *pConn, uint8_t *pData)
{
    if (pConn != nullptr && pConn->fragmenting)
    {
        // Intermediate fragments free nothing: they are parts of pTxAclPkt.
        if (pConn->txAclRemLen == 0)
        {
            WsfMsgFree(pConn->pTxAclPkt);
            pConn->pTxAclPkt = nullptr;
            pConn->fragmenting = FALSE;
        }
    }
    else
    {
        WsfMsgFree(pData);
    }
}

void hciCoreTxReady(uint8_t bufs)
{
    if (bufs != 0)
    {
        uint32_t avail = uint32_t(hciCoreCb.availBufs) + bufs;
        hciCoreCb.availBufs =
            avail > hciCoreCb.numBufs ? hciCoreCb.numBufs : static_cast<uint8_t>(avail);
    }
    if (hciCoreCb.bufSize == 0)
    {
        return;
    }

    // Continuations first: a packet cut in fragments finishes before the
    // next one starts. A held packet goes before anything (hci_tr).
    while (canTransmit())
    {
        if (hciCoreConn_t *pFrag = firstFragmenting())
        {
            if (!sendNextFrag(pFrag))
            {
                break;
            }
            continue;
        }
        uint8_t *pData = static_cast<uint8_t *>(WsfMsgDeq(&hciCoreCb.aclQueue, nullptr));
        if (pData == nullptr)
        {
            break;
        }
        if (hciCoreConn_t *pConn = hciCoreConnByHandle(aclHdrOf(pData).field))
        {
            startTx(pConn, pData);
        }
        else
        {
            WsfMsgFree(pData);
        }
    }
}

void hciCoreNumCmplPkts(uint8_t *p, uint8_t len)
{
    ByteReader r(p, len);
    const uint8_t numHandles = r.u8();
    uint32_t total = 0;

    for (unsigned i = 0; i < numHandles && r.left() >= 4; i++)
    {
        const uint16_t handle = r.u16() & HCI_HANDLE_MASK;
        const uint16_t count = r.u16();
        hciCoreConn_t *pConn = hciCoreConnByHandle(handle);
        if (pConn == nullptr)
        {
            continue;
        }
        // Completions beyond what is outstanding (a confused controller, or
        // packets of a record closed since) neither wrap the counters nor
        // create credits the controller does not have.
        const uint8_t done = count < pConn->outBufs ? static_cast<uint8_t>(count) : pConn->outBufs;
        pConn->outBufs -= done;
        pConn->queuedBufs =
            count < pConn->queuedBufs ? static_cast<uint8_t>(pConn->queuedBufs - count) : 0;
        total += done;

        if (pConn->flowDisabled && pConn->queuedBufs <= hciCoreCb.aclQueueLo)
        {
            setFlow(pConn, FALSE);
        }
        if (pConn->rxHeldCount != 0 && !linkFull(pConn))
        {
            WsfSetEvent(hciCb.handlerId, HCI_EVT_RX);
        }
    }

    hciCoreTxReady(total > 0xFFu ? uint8_t(0xFF) : static_cast<uint8_t>(total));
}

// ---- Receive ----

void hciCoreRecv(uint8_t type, uint8_t *pBuf)
{
    WsfMsgEnq(&hciCb.rxQueue, type, pBuf);
    WsfSetEvent(hciCb.handlerId, HCI_EVT_RX);
}

uint8_t *hciCoreAclReassembly(uint8_t *pData)
{
    // The transport hands over whole packets of the length their header
    // says.
    const AclHdr hdr = aclHdrOf(pData);
    const uint16_t pb = hdr.field & HCI_PB_FLAG_MASK;
    const uint16_t len = hdr.len;
    hciCoreConn_t *pConn = hciCoreConnByHandle(hdr.field & HCI_HANDLE_MASK);
    if (pConn == nullptr)
    {
        WsfMsgFree(pData);
        return nullptr;
    }

    if (pb == HCI_PB_START_C2H)
    {
        if (pConn->pRxAclPkt != nullptr)
        {
            WsfMsgFree(pConn->pRxAclPkt);
            pConn->pRxAclPkt = nullptr;
        }
        if (len < kL2cHdrLen)
        {
            WsfMsgFree(pData);
            return nullptr;
        }
        const uint32_t total =
            uint32_t(ByteReader(pData + HCI_ACL_HDR_LEN, len).u16()) + kL2cHdrLen;
        // The whole packet, with its ACL header, must also fit a 16-bit
        // allocation length, whatever limit the application set.
        if (total > hciCoreCb.maxRxAclLen || total + HCI_ACL_HDR_LEN > 0xFFFFu)
        {
            WsfMsgFree(pData);
            return nullptr;
        }
        if (len >= total)
        {
            return pData;
        }

        uint8_t *pBuf = static_cast<uint8_t *>(
            WsfMsgDataAlloc(static_cast<uint16_t>(total + HCI_ACL_HDR_LEN), 0));
        if (pBuf != nullptr)
        {
            putAclHdr(pBuf, pConn->handle, static_cast<uint16_t>(total));
            std::memcpy(pBuf + HCI_ACL_HDR_LEN, pData + HCI_ACL_HDR_LEN, len);
            pConn->pRxAclPkt = pBuf;
            pConn->pNextRxFrag = pBuf + HCI_ACL_HDR_LEN + len;
            pConn->rxAclRemLen = static_cast<uint16_t>(total - len);
        }
        WsfMsgFree(pData);
        return nullptr;
    }

    if (pb == HCI_PB_CONTINUE)
    {
        uint8_t *pWhole = nullptr;
        if (pConn->pRxAclPkt != nullptr && pConn->rxAclRemLen >= len)
        {
            std::memcpy(pConn->pNextRxFrag, pData + HCI_ACL_HDR_LEN, len);
            pConn->pNextRxFrag += len;
            pConn->rxAclRemLen -= len;
            if (pConn->rxAclRemLen == 0)
            {
                pWhole = pConn->pRxAclPkt;
                pConn->pRxAclPkt = nullptr;
            }
        }
        WsfMsgFree(pData);
        return pWhole;
    }

    WsfMsgFree(pData);
    return nullptr;
}

// ---- Handler ----

void HciCoreHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        if (pMsg->event == HCI_MSG_CMD_TIMEOUT)
        {
            hciCmdTimeout(pMsg);
        }
        else if (pMsg->event == HCI_MSG_TX_RETRY)
        {
            hciTrRetryAcl();
        }
        return;
    }

    if ((event & HCI_EVT_RX) == 0)
    {
        return;
    }

    releaseHeld();
    wsfHandlerId_t type;
    uint8_t *pBuf;
    while ((pBuf = static_cast<uint8_t *>(WsfMsgDeq(&hciCb.rxQueue, &type))) != nullptr)
    {
        if (type == HCI_EVT_TYPE)
        {
            hciEvtProcessMsg(pBuf);
            if (hciCb.resetting)
            {
                hciCoreResetSequence(pBuf);
            }
            WsfMsgFree(pBuf);
            // A Number Of Completed Packets may have made room: what was
            // held goes before what came after it.
            releaseHeld();
        }
        else if (uint8_t *pWhole = hciCoreAclReassembly(pBuf))
        {
            receiveAcl(pWhole);
        }
    }
}

// ---- Lifecycle and controller facts ----

void HciCoreInit(void)
{
    hciCoreCb = hciCoreCb_t{};
    WSF_QUEUE_INIT(&hciCoreCb.aclQueue);
    for (hciCoreConn_t &c : hciCoreCb.conn)
    {
        c.handle = HCI_HANDLE_NONE;
    }
    hciCoreCb.maxRxAclLen = HCI_ACL_DEFAULT_LEN;
    hciCoreCb.aclQueueHi = HCI_ACL_QUEUE_HI;
    hciCoreCb.aclQueueLo = hci_ctrl::kAclQueueLo;
    hciCoreCb.extResetSeq = nullptr;
    hciCmdInit();
    hciTrInit();
}

void HciResetSequence(void)
{
    wsfHandlerId_t type;
    void *pBuf;
    while ((pBuf = WsfMsgDeq(&hciCb.rxQueue, &type)) != nullptr)
    {
        WsfMsgFree(pBuf);
    }
    for (hciCoreConn_t &c : hciCoreCb.conn)
    {
        closeRecord(&c);
    }
    hciCb.resetting = TRUE;
    hciCoreResetStart();
}

void HciSetMaxRxAclLen(uint16_t len)
{
    hciCoreCb.maxRxAclLen = len;
}

uint16_t HciGetMaxRxAclLen(void)
{
    return hciCoreCb.maxRxAclLen;
}

uint8_t *HciGetBdAddr(void)
{
    return hciCoreCb.bdAddr;
}

uint16_t HciGetBufSize(void)
{
    return hciCoreCb.bufSize;
}

uint8_t HciGetNumBufs(void)
{
    return hciCoreCb.numBufs;
}

uint16_t HciGetLeSupFeat(void)
{
    return hciCoreCb.leSupFeat & static_cast<uint16_t>(~HCI_LE_SUP_FEAT_CONN_PARAM_REQ_PROC);
}

bool_t HciLlPrivacySupported(void)
{
    return hciCoreCb.resListSize != 0 ? TRUE : FALSE;
}

// Attribute client: requests to the peer's server, its responses, and its
// notifications and indications.
//
// One request per link is outstanding. The outstanding request keeps what
// its response is checked against (opcode, handle or range) and what a
// continuing procedure needs to send its next request; requests made
// meanwhile wait in the link's queue as built PDUs (the buffer's headroom
// holds their length and whether they continue) and go out in order. A
// response that does not answer the outstanding request is dropped; one
// that answers it but is malformed ends it with ATT_ERR_INVALID_RSP. 30 s
// without a response ends the request with ATT_ERR_TIMEOUT and closes the
// link (the protocol allows nothing more on it).
//
// The next request goes out before the event of the last one is delivered,
// so a request the application makes in its callback queues behind those
// already waiting. An indication is confirmed after its callback returns.

#include "att_main.h"
#include "byte_stream.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

namespace
{

// A notification's, indication's or write's opcode and handle.
constexpr uint16_t kValueHdrLen = 3;

uint8_t rspEvent(uint8_t reqOpcode)
{
    switch (reqOpcode)
    {
        case ATT_PDU_MTU_REQ:
            return ATT_MTU_UPDATE_IND;
        case ATT_PDU_FIND_INFO_REQ:
            return ATTC_FIND_INFO_RSP;
        case ATT_PDU_FIND_TYPE_REQ:
            return ATTC_FIND_BY_TYPE_VALUE_RSP;
        case ATT_PDU_READ_TYPE_REQ:
            return ATTC_READ_BY_TYPE_RSP;
        case ATT_PDU_READ_REQ:
            return ATTC_READ_RSP;
        case ATT_PDU_READ_BLOB_REQ:
            return ATTC_READ_LONG_RSP;
        case ATT_PDU_READ_MULT_REQ:
            return ATTC_READ_MULTIPLE_RSP;
        case ATT_PDU_READ_GROUP_TYPE_REQ:
            return ATTC_READ_BY_GROUP_TYPE_RSP;
        case ATT_PDU_WRITE_REQ:
            return ATTC_WRITE_RSP;
        case ATT_PDU_PREP_WRITE_REQ:
            return ATTC_PREPARE_WRITE_RSP;
        case ATT_PDU_EXEC_WRITE_REQ:
            return ATTC_EXECUTE_WRITE_RSP;
        default:
            return 0;
    }
}

bool isRange(uint8_t opcode)
{
    return opcode == ATT_PDU_FIND_INFO_REQ || opcode == ATT_PDU_FIND_TYPE_REQ ||
           opcode == ATT_PDU_READ_TYPE_REQ || opcode == ATT_PDU_READ_GROUP_TYPE_REQ;
}

// Makes the request in pBuf the outstanding one and sends it.
void sendReq(attCcb_t *pCcb, uint8_t *pBuf)
{
    attcCcb_t &cli = pCcb->cli;
    ByteReader meta(pBuf, L2C_PAYLOAD_START);
    const bool continuing = meta.u8() != 0;
    const uint16_t len = meta.u16();
    // Fields the request lacks read as 0.
    ByteReader r(pBuf + L2C_PAYLOAD_START, len);
    cli.reqOpcode = r.u8();
    cli.reqContinuing = continuing && isRange(cli.reqOpcode);
    cli.reqHandle = r.u16();
    cli.reqEnd = r.u16();
    cli.reqParamLen = 0;
    if (cli.reqOpcode == ATT_PDU_FIND_TYPE_REQ)
    {
        cli.reqType = r.u16();
    }
    if (cli.reqOpcode == ATT_PDU_FIND_TYPE_REQ || cli.reqOpcode == ATT_PDU_READ_TYPE_REQ ||
        cli.reqOpcode == ATT_PDU_READ_GROUP_TYPE_REQ)
    {
        // The UUID, or the value looked for: what a continuation repeats.
        if (r.left() <= sizeof(cli.reqParam))
        {
            cli.reqParamLen = static_cast<uint8_t>(r.left());
            r.copy(cli.reqParam, cli.reqParamLen);
        }
        else
        {
            cli.reqContinuing = FALSE;
        }
    }
    WsfTimerStartSec(&cli.reqTimer, ATT_TIMEOUT_SEC);
    attL2cSend(pCcb, pBuf, len);
}

// A request PDU of pduLen bytes (opcode written), or null. The buffer's
// headroom holds whether it continues a procedure and the PDU's length
// while it waits in the queue.
uint8_t *reqAlloc(uint16_t pduLen, uint8_t opcode, bool continuing, ByteWriter *pW)
{
    uint8_t *pBuf = attMsgAlloc(pduLen);
    if (pBuf != nullptr)
    {
        ByteWriter meta(pBuf, L2C_PAYLOAD_START);
        meta.u8(continuing ? 1 : 0);
        meta.u16(pduLen);
        *pW = ByteWriter(pBuf + L2C_PAYLOAD_START, pduLen);
        pW->u8(opcode);
    }
    return pBuf;
}

// Sends the request or queues it behind the outstanding one. A request
// that cannot go (no link, no buffer, the link timed out) is answered by a
// posted event.
void submit(dmConnId_t connId, uint8_t opcode, uint16_t handle, uint8_t *pBuf)
{
    attCcb_t *pCcb = attCcbByConnId(connId);
    uint8_t status = ATT_SUCCESS;
    if (pCcb == nullptr)
    {
        status = ATT_ERR_CANCELLED;
    }
    else if (pCcb->cli.timedOut)
    {
        status = ATT_ERR_TIMEOUT;
    }
    else if (pBuf == nullptr || (pCcb->cli.reqOpcode != 0 && pCcb->cli.queued >= ATTC_QUEUE_MAX))
    {
        // No buffer, or as many requests waiting as a link may hold: an
        // application that keeps asking cannot take the pool from the
        // other links and the peer's answers.
        status = ATT_ERR_MEMORY;
    }
    if (status != ATT_SUCCESS)
    {
        if (pBuf != nullptr)
        {
            WsfMsgFree(pBuf);
        }
        attPostEvt(connId, rspEvent(opcode), handle, status);
        return;
    }
    if (pCcb->cli.reqOpcode == 0)
    {
        sendReq(pCcb, pBuf);
    }
    else
    {
        WsfMsgEnq(&pCcb->cli.queue, 0, pBuf);
        pCcb->cli.queued++;
    }
}

void sendNextQueued(attCcb_t *pCcb)
{
    wsfHandlerId_t unused;
    if (pCcb->cli.reqOpcode == 0)
    {
        if (auto *pBuf = static_cast<uint8_t *>(WsfMsgDeq(&pCcb->cli.queue, &unused)))
        {
            pCcb->cli.queued--;
            sendReq(pCcb, pBuf);
        }
    }
}

// The next request of a continuing procedure, from handle next on; false
// when no buffer is free.
bool sendContinuation(attCcb_t *pCcb, uint16_t next)
{
    attcCcb_t &cli = pCcb->cli;
    const uint16_t len = static_cast<uint16_t>(
        5 + (cli.reqOpcode == ATT_PDU_FIND_TYPE_REQ ? 2 : 0) + cli.reqParamLen);
    ByteWriter w(nullptr, 0);
    uint8_t *pBuf = reqAlloc(len, cli.reqOpcode, true, &w);
    if (pBuf == nullptr)
    {
        return false;
    }
    w.u16(next);
    w.u16(cli.reqEnd);
    if (cli.reqOpcode == ATT_PDU_FIND_TYPE_REQ)
    {
        w.u16(cli.reqType);
    }
    w.bytes(cli.reqParam, cli.reqParamLen);
    sendReq(pCcb, pBuf);
    return true;
}

// Checks the entries of a response to a range request (what r has left):
// entries of entryLen bytes, each starting with its handle (and, withEnd,
// the end of its group), inside the range and rising. Returns the last
// handle, or 0 when the response is malformed.
uint16_t checkEntries(const attcCcb_t &cli, ByteReader r, uint16_t entryLen, bool withEnd)
{
    if (entryLen < (withEnd ? 4 : 2) || r.left() == 0 || r.left() % entryLen != 0)
    {
        return 0;
    }
    uint16_t prev = 0;
    uint16_t last = 0;
    while (r.left() != 0)
    {
        ByteReader entry(r.bytes(entryLen), entryLen);
        const uint16_t h = entry.u16();
        last = withEnd ? entry.u16() : h;
        if (h < cli.reqHandle || h > cli.reqEnd || h <= prev || last < h)
        {
            return 0;
        }
        prev = last;
    }
    return last;
}

// The last handle a response to a range request returns, 0 if malformed.
uint16_t lastHandleOf(const attcCcb_t &cli, const uint8_t *pPdu, uint16_t len)
{
    ByteReader r(pPdu + 1, len - 1);
    switch (cli.reqOpcode)
    {
        case ATT_PDU_FIND_INFO_REQ:
        {
            const uint8_t format = r.u8();
            if (format != 1 && format != 2)
            {
                return 0;
            }
            return checkEntries(cli, r, format == 1 ? 4 : 18, false);
        }
        case ATT_PDU_FIND_TYPE_REQ:
            return checkEntries(cli, r, 4, true);
        case ATT_PDU_READ_TYPE_REQ:
        case ATT_PDU_READ_GROUP_TYPE_REQ:
        {
            const uint8_t entryLen = r.u8();
            return checkEntries(cli, r, entryLen, cli.reqOpcode == ATT_PDU_READ_GROUP_TYPE_REQ);
        }
        default:
            return 0;
    }
}

// Ends the outstanding request (or sends the next part of its procedure)
// and delivers its event.
void finish(attCcb_t *pCcb, uint8_t status, const uint8_t *pValue, uint16_t valueLen,
            uint16_t lastHandle)
{
    attcCcb_t &cli = pCcb->cli;
    WsfTimerStop(&cli.reqTimer);
    const uint8_t opcode = cli.reqOpcode;
    attEvt_t evt = attEvtFor(pCcb->connId, rspEvent(opcode), status,
                             opcode == ATT_PDU_MTU_REQ ? ATT_HANDLE_NONE : cli.reqHandle);
    evt.pValue = const_cast<uint8_t *>(pValue);
    evt.valueLen = valueLen;
    const bool more = status == ATT_SUCCESS && cli.reqContinuing && lastHandle < cli.reqEnd &&
                      lastHandle != ATT_HANDLE_MAX;
    cli.reqOpcode = 0;
    if (more)
    {
        cli.reqOpcode = opcode;
        if (sendContinuation(pCcb, static_cast<uint16_t>(lastHandle + 1)))
        {
            evt.continuing = TRUE;
        }
        else
        {
            cli.reqOpcode = 0;
            evt.hdr.status = ATT_ERR_MEMORY;
        }
    }
    sendNextQueued(pCcb);
    attExecCallback(&evt);
}

void recvResponse(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    attcCcb_t &cli = pCcb->cli;
    const uint8_t opcode = pPdu[0];
    if (cli.reqOpcode == 0)
    {
        return;
    }
    if (opcode == ATT_PDU_ERR_RSP)
    {
        ByteReader r(pPdu + 1, len - 1);
        const uint8_t reqOpcode = r.u8();
        r.skip(2); // the handle
        const uint8_t code = r.u8();
        if (!r.done() || reqOpcode != cli.reqOpcode)
        {
            return;
        }
        finish(pCcb, code != ATT_SUCCESS ? code : static_cast<uint8_t>(ATT_ERR_INVALID_RSP),
               nullptr, 0, 0);
        return;
    }
    if (opcode != cli.reqOpcode + 1)
    {
        return;
    }
    const uint8_t *pValue = pPdu + 1;
    const uint16_t valueLen = static_cast<uint16_t>(len - 1);
    uint16_t last = 0;
    bool valid = true;
    switch (cli.reqOpcode)
    {
        case ATT_PDU_MTU_REQ:
        {
            ByteReader r(pValue, valueLen);
            uint16_t mtu = r.u16();
            valid = r.done();
            if (valid)
            {
                // The same rule as the server's: the smaller of the two
                // receive MTUs, and the link's MTU only ever grows.
                attRaiseMtu(pCcb, mtu < ATT_MAX_MTU ? mtu : static_cast<uint16_t>(ATT_MAX_MTU));
            }
            finish(pCcb, valid ? ATT_SUCCESS : ATT_ERR_INVALID_RSP, nullptr, 0, 0);
            return;
        }
        case ATT_PDU_FIND_INFO_REQ:
        case ATT_PDU_FIND_TYPE_REQ:
        case ATT_PDU_READ_TYPE_REQ:
        case ATT_PDU_READ_GROUP_TYPE_REQ:
            last = lastHandleOf(cli, pPdu, len);
            valid = last != 0;
            break;
        case ATT_PDU_WRITE_REQ:
        case ATT_PDU_EXEC_WRITE_REQ:
            valid = len == 1;
            break;
        case ATT_PDU_PREP_WRITE_REQ:
            valid = len >= 5;
            break;
        default:
            break;
    }
    if (!valid)
    {
        finish(pCcb, ATT_ERR_INVALID_RSP, nullptr, 0, 0);
        return;
    }
    finish(pCcb, ATT_SUCCESS, pValue, valueLen, last);
}

void deliverValue(attCcb_t *pCcb, uint8_t event, uint16_t handle, const uint8_t *pValue,
                  uint16_t len)
{
    attEvt_t evt = attEvtFor(pCcb->connId, event, ATT_SUCCESS, handle);
    evt.pValue = const_cast<uint8_t *>(pValue);
    evt.valueLen = len;
    attExecCallback(&evt);
}

// Multiple Handle Value Notification: (handle, length, value) tuples, each
// delivered as a notification as far as they are whole.
void recvMultNtf(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    ByteReader r(pPdu + 1, len - 1);
    while (r.left() != 0)
    {
        const uint16_t handle = r.u16();
        const uint16_t valueLen = r.u16();
        const uint8_t *pValue = r.bytes(valueLen);
        if (!r.ok())
        {
            return;
        }
        deliverValue(pCcb, ATTC_HANDLE_VALUE_NTF, handle, pValue, valueLen);
    }
}

} // namespace

void AttcInit(void)
{
    attCb.cliEnabled = TRUE;
}

void attcRecv(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    // A notification's or indication's handle, then its value.
    ByteReader r(pPdu + 1, len - 1);
    const uint16_t handle = r.u16();
    const uint16_t valueLen = static_cast<uint16_t>(r.left());
    switch (pPdu[0])
    {
        case ATT_PDU_VALUE_NTF:
            if (r.ok())
            {
                deliverValue(pCcb, ATTC_HANDLE_VALUE_NTF, handle, r.rest(), valueLen);
            }
            break;
        case ATT_PDU_MULT_VALUE_NTF:
            recvMultNtf(pCcb, pPdu, len);
            break;
        case ATT_PDU_VALUE_IND:
            // A second indication before our confirmation breaks the protocol.
            if (r.ok() && !pCcb->cli.cnfHeld)
            {
                const dmConnId_t connId = pCcb->connId;
                deliverValue(pCcb, ATTC_HANDLE_VALUE_IND, handle, r.rest(), valueLen);
                if (attCcb_t *p = attCcbByConnId(connId))
                {
                    attSendCnf(p);
                }
            }
            break;
        default:
            recvResponse(pCcb, pPdu, len);
            break;
    }
}

void attcReqTimeout(attCcb_t *pCcb)
{
    attcCcb_t &cli = pCcb->cli;
    if (cli.reqOpcode == 0)
    {
        return;
    }
    const dmConnId_t connId = pCcb->connId;
    attEvt_t evt = attEvtFor(connId, rspEvent(cli.reqOpcode), ATT_ERR_TIMEOUT,
                             cli.reqOpcode == ATT_PDU_MTU_REQ ? ATT_HANDLE_NONE : cli.reqHandle);
    cli.reqOpcode = 0;
    cli.timedOut = TRUE;
    WSF_TRACE_WARN1("ATT request timed out on link %u: closing it", connId);
    attExecCallback(&evt);
    DmConnClose(DM_CLIENT_ID_ATT, connId, HCI_ERR_REMOTE_TERMINATED);
}

void attcConnClosed(attCcb_t *pCcb)
{
    WsfTimerStop(&pCcb->cli.reqTimer);
    wsfHandlerId_t unused;
    while (void *pBuf = WsfMsgDeq(&pCcb->cli.queue, &unused))
    {
        WsfMsgFree(pBuf);
    }
    pCcb->cli.queued = 0;
}

void AttcReadReq(dmConnId_t connId, uint16_t handle)
{
    ByteWriter w(nullptr, 0);
    uint8_t *pBuf = reqAlloc(3, ATT_PDU_READ_REQ, false, &w);
    if (pBuf != nullptr)
    {
        w.u16(handle);
    }
    submit(connId, ATT_PDU_READ_REQ, handle, pBuf);
}

void AttcWriteReq(dmConnId_t connId, uint16_t handle, uint16_t valueLen, uint8_t *pValue)
{
    if (valueLen > AttGetMtu(connId) - kValueHdrLen)
    {
        attPostEvt(connId, ATTC_WRITE_RSP, handle, ATT_ERR_MTU_EXCEEDED);
        return;
    }
    ByteWriter w(nullptr, 0);
    uint8_t *pBuf =
        reqAlloc(static_cast<uint16_t>(kValueHdrLen + valueLen), ATT_PDU_WRITE_REQ, false, &w);
    if (pBuf != nullptr)
    {
        w.u16(handle);
        w.bytes(pValue, valueLen);
    }
    submit(connId, ATT_PDU_WRITE_REQ, handle, pBuf);
}

void AttcFindInfoReq(dmConnId_t connId, uint16_t startHandle, uint16_t endHandle, bool_t continuing)
{
    ByteWriter w(nullptr, 0);
    uint8_t *pBuf = reqAlloc(5, ATT_PDU_FIND_INFO_REQ, continuing, &w);
    if (pBuf != nullptr)
    {
        w.u16(startHandle);
        w.u16(endHandle);
    }
    submit(connId, ATT_PDU_FIND_INFO_REQ, startHandle, pBuf);
}

void AttcFindByTypeValueReq(dmConnId_t connId, uint16_t startHandle, uint16_t endHandle,
                            uint16_t uuid16, uint16_t valueLen, uint8_t *pValue, bool_t continuing)
{
    if (valueLen > AttGetMtu(connId) - 7)
    {
        attPostEvt(connId, ATTC_FIND_BY_TYPE_VALUE_RSP, startHandle, ATT_ERR_MTU_EXCEEDED);
        return;
    }
    ByteWriter w(nullptr, 0);
    uint8_t *pBuf =
        reqAlloc(static_cast<uint16_t>(7 + valueLen), ATT_PDU_FIND_TYPE_REQ, continuing, &w);
    if (pBuf != nullptr)
    {
        w.u16(startHandle);
        w.u16(endHandle);
        w.u16(uuid16);
        w.bytes(pValue, valueLen);
    }
    submit(connId, ATT_PDU_FIND_TYPE_REQ, startHandle, pBuf);
}

namespace
{

void typeReq(dmConnId_t connId, uint8_t opcode, uint16_t startHandle, uint16_t endHandle,
             uint8_t uuidLen, const uint8_t *pUuid, bool_t continuing)
{
    if (uuidLen != ATT_16_UUID_LEN && uuidLen != ATT_128_UUID_LEN)
    {
        attPostEvt(connId, rspEvent(opcode), startHandle, ATT_ERR_INVALID_PDU);
        return;
    }
    ByteWriter w(nullptr, 0);
    uint8_t *pBuf = reqAlloc(static_cast<uint16_t>(5 + uuidLen), opcode, continuing, &w);
    if (pBuf != nullptr)
    {
        w.u16(startHandle);
        w.u16(endHandle);
        w.bytes(pUuid, uuidLen);
    }
    submit(connId, opcode, startHandle, pBuf);
}

} // namespace

void AttcReadByTypeReq(dmConnId_t connId, uint16_t startHandle, uint16_t endHandle, uint8_t uuidLen,
                       uint8_t *pUuid, bool_t continuing)
{
    typeReq(connId, ATT_PDU_READ_TYPE_REQ, startHandle, endHandle, uuidLen, pUuid, continuing);
}

void AttcReadByGroupTypeReq(dmConnId_t connId, uint16_t startHandle, uint16_t endHandle,
                            uint8_t uuidLen, uint8_t *pUuid, bool_t continuing)
{
    typeReq(connId, ATT_PDU_READ_GROUP_TYPE_REQ, startHandle, endHandle, uuidLen, pUuid,
            continuing);
}

void AttcWriteCmd(dmConnId_t connId, uint16_t handle, uint16_t valueLen, uint8_t *pValue)
{
    attCcb_t *pCcb = attCcbByConnId(connId);
    uint8_t status = ATT_ERR_CANCELLED;
    if (pCcb != nullptr)
    {
        status = ATT_ERR_MTU_EXCEEDED;
        if (valueLen <= pCcb->mtu - kValueHdrLen)
        {
            status = ATT_ERR_MEMORY;
            const uint16_t len = static_cast<uint16_t>(kValueHdrLen + valueLen);
            if (uint8_t *pBuf = attMsgAlloc(len))
            {
                ByteWriter w(pBuf + L2C_PAYLOAD_START, len);
                w.u8(ATT_PDU_WRITE_CMD);
                w.u16(handle);
                w.bytes(pValue, valueLen);
                if (attTxSend(pCcb, pBuf, len, ATT_TX_WRITE_CMD, handle))
                {
                    return;
                }
            }
        }
    }
    attPostEvt(connId, ATTC_WRITE_CMD_RSP, handle, status);
}

void AttcMtuReq(dmConnId_t connId, uint16_t mtu)
{
    attCcb_t *pCcb = attCcbByConnId(connId);
    if (pCcb == nullptr || pCcb->cli.mtuReqSent)
    {
        return;
    }
    pCcb->cli.mtuReqSent = TRUE;
    // One receive MTU whichever side asks: the request offers what the
    // server's response offers (a device that is client and server offers
    // the same MTU both ways).
    (void)mtu;
    ByteWriter w(nullptr, 0);
    uint8_t *pBuf = reqAlloc(3, ATT_PDU_MTU_REQ, false, &w);
    if (pBuf != nullptr)
    {
        w.u16(ATT_MAX_MTU);
    }
    submit(connId, ATT_PDU_MTU_REQ, 0, pBuf);
}

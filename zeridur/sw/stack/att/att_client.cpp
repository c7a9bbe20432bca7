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

#include "att_pdu.h"
#include "atts_main.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

namespace
{

constexpr uint8_t kMetaContinuing = 0;
constexpr uint8_t kMetaLen = 1;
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
    const uint8_t *pPdu = pBuf + L2C_PAYLOAD_START;
    const uint16_t len = attGet16(pBuf + kMetaLen);
    cli.reqOpcode = pPdu[0];
    cli.reqContinuing = pBuf[kMetaContinuing] != 0 && isRange(cli.reqOpcode);
    cli.reqHandle = len >= 3 ? attGet16(pPdu + 1) : 0;
    cli.reqEnd = len >= 5 ? attGet16(pPdu + 3) : 0;
    cli.reqParamLen = 0;
    if (cli.reqOpcode == ATT_PDU_FIND_TYPE_REQ)
    {
        cli.reqType = attGet16(pPdu + 5);
        const uint16_t valueLen = static_cast<uint16_t>(len - 7);
        if (valueLen <= sizeof(cli.reqParam))
        {
            std::memcpy(cli.reqParam, pPdu + 7, valueLen);
            cli.reqParamLen = static_cast<uint8_t>(valueLen);
        }
        else
        {
            cli.reqContinuing = FALSE;
        }
    }
    else if (cli.reqOpcode == ATT_PDU_READ_TYPE_REQ || cli.reqOpcode == ATT_PDU_READ_GROUP_TYPE_REQ)
    {
        cli.reqParamLen = static_cast<uint8_t>(len - 5);
        std::memcpy(cli.reqParam, pPdu + 5, cli.reqParamLen);
    }
    WsfTimerStartSec(&cli.reqTimer, ATT_TIMEOUT_SEC);
    attL2cSend(pCcb, pBuf, len);
}

// A request PDU of pduLen bytes (opcode written), or null.
uint8_t *reqAlloc(uint16_t pduLen, uint8_t opcode, bool continuing, attWriter *pW)
{
    uint8_t *pBuf = attMsgAlloc(pduLen);
    if (pBuf != nullptr)
    {
        pBuf[kMetaContinuing] = continuing ? 1 : 0;
        pBuf[kMetaLen] = static_cast<uint8_t>(pduLen);
        pBuf[kMetaLen + 1] = static_cast<uint8_t>(pduLen >> 8);
        *pW = attWriter(pBuf + L2C_PAYLOAD_START);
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
    attWriter w(nullptr);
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

// Checks a response to a range request: entries of entryLen bytes after
// skip bytes, handles (at hdlPos, and the last handle returned at lastPos)
// inside the range and rising. Returns the last handle, or 0 when the
// response is malformed.
uint16_t checkEntries(const attcCcb_t &cli, const uint8_t *p, uint16_t len, uint16_t entryLen,
                      uint16_t hdlPos, uint16_t lastPos)
{
    if (entryLen == 0 || len == 0 || len % entryLen != 0)
    {
        return 0;
    }
    uint16_t prev = 0;
    uint16_t last = 0;
    for (uint16_t pos = 0; pos < len; pos = static_cast<uint16_t>(pos + entryLen))
    {
        const uint16_t h = attGet16(p + pos + hdlPos);
        last = attGet16(p + pos + lastPos);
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
    const uint8_t *p = pPdu + 1;
    const uint16_t n = static_cast<uint16_t>(len - 1);
    switch (cli.reqOpcode)
    {
        case ATT_PDU_FIND_INFO_REQ:
            if (n < 1 || (p[0] != 1 && p[0] != 2))
            {
                return 0;
            }
            return checkEntries(cli, p + 1, static_cast<uint16_t>(n - 1), p[0] == 1 ? 4 : 18, 0, 0);
        case ATT_PDU_FIND_TYPE_REQ:
            return checkEntries(cli, p, n, 4, 0, 2);
        case ATT_PDU_READ_TYPE_REQ:
            if (n < 1 || p[0] < 2)
            {
                return 0;
            }
            return checkEntries(cli, p + 1, static_cast<uint16_t>(n - 1), p[0], 0, 0);
        case ATT_PDU_READ_GROUP_TYPE_REQ:
            if (n < 1 || p[0] < 4)
            {
                return 0;
            }
            return checkEntries(cli, p + 1, static_cast<uint16_t>(n - 1), p[0], 0, 2);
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
        if (len != 5 || pPdu[1] != cli.reqOpcode)
        {
            return;
        }
        const uint8_t err =
            pPdu[4] != ATT_SUCCESS ? pPdu[4] : static_cast<uint8_t>(ATT_ERR_INVALID_RSP);
        finish(pCcb, err, nullptr, 0, 0);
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
            valid = len == 3;
            if (valid)
            {
                // The same rule as the server's: the smaller of the two
                // receive MTUs, and the link's MTU only ever grows.
                const uint16_t peerMtu = attGet16(pPdu + 1);
                attRaiseMtu(pCcb, peerMtu < ATT_MAX_MTU ? peerMtu : ATT_MAX_MTU);
            }
            finish(pCcb, valid ? ATT_SUCCESS : ATT_ERR_INVALID_RSP, nullptr, 0, 0);
            return;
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
    attReader r(pPdu + 1, static_cast<uint16_t>(len - 1));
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
    switch (pPdu[0])
    {
        case ATT_PDU_VALUE_NTF:
            if (len >= kValueHdrLen)
            {
                deliverValue(pCcb, ATTC_HANDLE_VALUE_NTF, attGet16(pPdu + 1), pPdu + kValueHdrLen,
                             static_cast<uint16_t>(len - kValueHdrLen));
            }
            break;
        case ATT_PDU_MULT_VALUE_NTF:
            recvMultNtf(pCcb, pPdu, len);
            break;
        case ATT_PDU_VALUE_IND:
            // A second indication before our confirmation breaks the protocol.
            if (len >= kValueHdrLen && !pCcb->cli.cnfHeld)
            {
                const dmConnId_t connId = pCcb->connId;
                deliverValue(pCcb, ATTC_HANDLE_VALUE_IND, attGet16(pPdu + 1), pPdu + kValueHdrLen,
                             static_cast<uint16_t>(len - kValueHdrLen));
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
    attWriter w(nullptr);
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
    attWriter w(nullptr);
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
    attWriter w(nullptr);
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
    attWriter w(nullptr);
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
    attWriter w(nullptr);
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
                attWriter w(pBuf + L2C_PAYLOAD_START);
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
    attWriter w(nullptr);
    uint8_t *pBuf = reqAlloc(3, ATT_PDU_MTU_REQ, false, &w);
    if (pBuf != nullptr)
    {
        w.u16(ATT_MAX_MTU);
    }
    submit(connId, ATT_PDU_MTU_REQ, 0, pBuf);
}

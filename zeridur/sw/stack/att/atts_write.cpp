// Attribute server: writes. Write Request and Write Command, and the
// prepare queue of long and reliable writes.
//
// The rules of a write (attsWriteCheck): a value the server stores may be
// written at an offset only with ATTS_SET_ALLOW_OFFSET and not beyond its
// current length (else ATT_ERR_OFFSET); an attribute with a write callback
// gets the offset and decides; nothing goes beyond maxLen and, without
// ATTS_SET_VARIABLE_LEN, a write must be exactly maxLen (ATT_ERR_LENGTH); a
// CCC takes only the bits of its range (ATT_ERR_CCCD).
//
// Prepare queue: each link queues its prepared writes packed into at most
// ATTS_PREP_BUFS pool buffers (a full queue, or no buffer, is
// ATT_ERR_QUEUE_FULL). Permissions are checked as each part comes; Execute
// Write then checks every part (a fixed-length attribute's parts together
// must end at its maxLen) before the first is written, so a part the
// server itself refuses (offset, length, CCC value, constant storage)
// fails the execute with nothing written. A part that an attribute's write
// callback refuses fails it as it is written, after the parts before it:
// they stay written, since what a callback took cannot be taken back. The
// peer gets the error response for that part, and the Core specification
// leaves the state of the queued attributes undefined then. Execute or
// cancel empties the queue.

#include <cstring>

#include "atts_main.h"
#include "byte_stream.h"
#include "wsf_buf.h"
#include "wsf_msg.h"

namespace
{

constexpr uint16_t kWriteHdrLen = 3;     // opcode, handle
constexpr uint16_t kPrepWriteHdrLen = 5; // opcode, handle, offset
constexpr uint16_t kExecWriteLen = 2;

bool hasWriteCback(const attsAttr_t *pAttr, const attsGroup_t *pGroup)
{
    return (pAttr->settings & ATTS_SET_WRITE_CBACK) != 0 && pGroup->writeCback != nullptr;
}

uint16_t currentLen(const attsAttr_t *pAttr)
{
    return pAttr->pLen != nullptr ? *pAttr->pLen : pAttr->maxLen;
}

// One queued write.
struct PrepEntry
{
    uint16_t handle;
    uint16_t offset;
    uint16_t len;
    const uint8_t *pValue;
};

// Calls f(entry) for each queued write in order until it returns false.
template <typename F> bool forEachPrep(const attCcb_t *pCcb, F f)
{
    for (uint8_t b = 0; b < ATTS_PREP_BUFS && pCcb->srv.pPrepBuf[b] != nullptr; b++)
    {
        ByteReader r(pCcb->srv.pPrepBuf[b], pCcb->srv.prepUsed[b]);
        while (r.left() != 0)
        {
            PrepEntry e;
            e.handle = r.u16();
            e.offset = r.u16();
            e.len = r.u16();
            e.pValue = r.bytes(e.len);
            if (!r.ok() || !f(e))
            {
                return false;
            }
        }
    }
    return true;
}

bool prepAppend(attCcb_t *pCcb, uint16_t handle, uint16_t offset, const uint8_t *pValue,
                uint16_t len)
{
    const uint16_t need = static_cast<uint16_t>(ATTS_PREP_HDR_LEN + len);
    if (need > ATTS_PREP_BUF_LEN)
    {
        return false;
    }
    attsCcb_t &srv = pCcb->srv;
    uint8_t b = 0;
    while (b + 1 < ATTS_PREP_BUFS && srv.pPrepBuf[b + 1] != nullptr)
    {
        b++;
    }
    if (srv.pPrepBuf[b] != nullptr && srv.prepUsed[b] + need > ATTS_PREP_BUF_LEN)
    {
        b++;
    }
    if (b == ATTS_PREP_BUFS)
    {
        return false;
    }
    if (srv.pPrepBuf[b] == nullptr)
    {
        srv.pPrepBuf[b] = static_cast<uint8_t *>(WsfBufAlloc(ATTS_PREP_BUF_LEN));
        srv.prepUsed[b] = 0;
        if (srv.pPrepBuf[b] == nullptr)
        {
            return false;
        }
    }
    ByteWriter w(srv.pPrepBuf[b] + srv.prepUsed[b], need);
    w.u16(handle);
    w.u16(offset);
    w.u16(len);
    w.bytes(pValue, len);
    srv.prepUsed[b] = static_cast<uint16_t>(srv.prepUsed[b] + need);
    return true;
}

// Checks the queued write e, the index-th of the queue, against the
// attribute as the parts before it would leave it. 0, or the error.
uint8_t checkPrepEntry(const attCcb_t *pCcb, const PrepEntry &e, unsigned index)
{
    attsGroup_t *pGroup;
    const attsAttr_t *pAttr = attsFindAttr(e.handle, &pGroup);
    if (pAttr == nullptr)
    {
        return ATT_ERR_HANDLE;
    }
    const bool variable = (pAttr->settings & ATTS_SET_VARIABLE_LEN) != 0;
    uint16_t curLen = currentLen(pAttr);
    uint32_t end = 0; // furthest end of this attribute's parts
    bool lastOfAttr = true;
    unsigned i = 0;
    forEachPrep(pCcb,
                [&](const PrepEntry &o)
                {
                    if (o.handle == e.handle)
                    {
                        if (i < index && variable)
                        {
                            curLen = static_cast<uint16_t>(o.offset + o.len);
                        }
                        if (i > index)
                        {
                            lastOfAttr = false;
                        }
                        if (uint32_t(o.offset) + o.len > end)
                        {
                            end = uint32_t(o.offset) + o.len;
                        }
                    }
                    i++;
                    return true;
                });
    const uint8_t err =
        attsWriteCheck(pAttr, pGroup, e.handle, e.offset, e.len, e.pValue, curLen, FALSE);
    if (err != ATT_SUCCESS)
    {
        return err;
    }
    if (!variable && lastOfAttr && end != pAttr->maxLen)
    {
        return ATT_ERR_LENGTH;
    }
    return ATT_SUCCESS;
}

} // namespace

uint8_t attsWritePermitted(attCcb_t *pCcb, uint16_t handle, const attsAttr_t *pAttr)
{
    const int cccIdx = (pAttr->settings & ATTS_SET_CCC) != 0 ? attsCccIdx(handle) : -1;
    return attsPermissions(pCcb->connId, ATTS_PERMIT_WRITE, pAttr->permissions,
                           attsCccSecLevel(cccIdx));
}

uint8_t attsWriteCheck(const attsAttr_t *pAttr, const attsGroup_t *pGroup, uint16_t handle,
                       uint16_t offset, uint16_t len, const uint8_t *pValue, uint16_t curLen,
                       bool_t whole)
{
    if (offset > pAttr->maxLen)
    {
        return ATT_ERR_OFFSET;
    }
    if (!hasWriteCback(pAttr, pGroup) &&
        (offset > curLen || (offset != 0 && (pAttr->settings & ATTS_SET_ALLOW_OFFSET) == 0)))
    {
        return ATT_ERR_OFFSET;
    }
    if (uint32_t(offset) + len > pAttr->maxLen)
    {
        return ATT_ERR_LENGTH;
    }
    if (whole && (pAttr->settings & ATTS_SET_VARIABLE_LEN) == 0 && offset + len != pAttr->maxLen)
    {
        return ATT_ERR_LENGTH;
    }
    const int cccIdx = (pAttr->settings & ATTS_SET_CCC) != 0 ? attsCccIdx(handle) : -1;
    if (cccIdx >= 0)
    {
        if (offset != 0 || len != 2)
        {
            return ATT_ERR_LENGTH;
        }
        return attsCccCheck(cccIdx, ByteReader(pValue, len).u16());
    }
    // The server stores the value itself: never into constant data, which a
    // table could only let a peer write by mistake.
    if (!hasWriteCback(pAttr, pGroup) && pAttr->pValue != nullptr &&
        !attsValueWritable(pAttr, offset, len, (pAttr->settings & ATTS_SET_VARIABLE_LEN) != 0))
    {
        return ATT_ERR_WRITE;
    }
    return ATT_SUCCESS;
}

uint8_t attsWritePerform(attCcb_t *pCcb, uint8_t opcode, uint16_t handle, attsAttr_t *pAttr,
                         attsGroup_t *pGroup, uint16_t offset, uint16_t len, const uint8_t *pValue)
{
    const int cccIdx = (pAttr->settings & ATTS_SET_CCC) != 0 ? attsCccIdx(handle) : -1;
    if (cccIdx >= 0)
    {
        attsCccWrite(pCcb, cccIdx, handle, ByteReader(pValue, len).u16());
        return ATT_SUCCESS;
    }
    if (hasWriteCback(pAttr, pGroup))
    {
        // The value lies in the received packet's pool buffer; the callback
        // type takes it writable.
        return pGroup->writeCback(pCcb->connId, handle, opcode, offset, len,
                                  const_cast<uint8_t *>(pValue), pAttr);
    }
    if (pAttr->pValue != nullptr && len != 0)
    {
        std::memcpy(pAttr->pValue + offset, pValue, len);
    }
    if ((pAttr->settings & ATTS_SET_VARIABLE_LEN) != 0 && pAttr->pLen != nullptr)
    {
        *pAttr->pLen = static_cast<uint16_t>(offset + len);
    }
    return ATT_SUCCESS;
}

// Write Request and Write Command.
void attsProcWrite(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    const uint8_t opcode = pPdu[0];
    const bool command = opcode == ATT_PDU_WRITE_CMD;
    if (len < kWriteHdrLen || (command && len > pCcb->mtu))
    {
        if (!command)
        {
            attsErrRsp(pCcb, opcode, 0, ATT_ERR_INVALID_PDU);
        }
        return;
    }
    ByteReader r(pPdu + 1, len - 1);
    const uint16_t handle = r.u16();
    const uint8_t *pValue = r.rest();
    const uint16_t valueLen = static_cast<uint16_t>(r.left());
    attsGroup_t *pGroup;
    attsAttr_t *pAttr = attsFindAttr(handle, &pGroup);
    uint8_t err = ATT_ERR_HANDLE;
    if (pAttr != nullptr && (err = attsWritePermitted(pCcb, handle, pAttr)) == ATT_SUCCESS &&
        (err = attsWriteCheck(pAttr, pGroup, handle, 0, valueLen, pValue, currentLen(pAttr),
                              TRUE)) == ATT_SUCCESS)
    {
        err = attsWritePerform(pCcb, opcode, handle, pAttr, pGroup, 0, valueLen, pValue);
    }
    if (command)
    {
        return;
    }
    if (err != ATT_SUCCESS)
    {
        attsErrRsp(pCcb, opcode, handle, err);
        return;
    }
    const uint8_t rsp = ATT_PDU_WRITE_RSP;
    attSendSmall(pCcb, &rsp, 1);
}

void attsProcPrepWrite(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    if (len < kPrepWriteHdrLen)
    {
        attsErrRsp(pCcb, ATT_PDU_PREP_WRITE_REQ, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    ByteReader r(pPdu + 1, len - 1);
    const uint16_t handle = r.u16();
    const uint16_t offset = r.u16();
    const uint8_t *pValue = r.rest();
    const uint16_t valueLen = static_cast<uint16_t>(r.left());
    attsAttr_t *pAttr = attsFindAttr(handle, nullptr);
    if (pAttr == nullptr)
    {
        attsErrRsp(pCcb, ATT_PDU_PREP_WRITE_REQ, handle, ATT_ERR_HANDLE);
        return;
    }
    const uint8_t err = attsWritePermitted(pCcb, handle, pAttr);
    if (err != ATT_SUCCESS)
    {
        attsErrRsp(pCcb, ATT_PDU_PREP_WRITE_REQ, handle, err);
        return;
    }
    // The response echoes the request.
    uint8_t *pBuf = attMsgAlloc(len);
    if (pBuf == nullptr)
    {
        attsErrRsp(pCcb, ATT_PDU_PREP_WRITE_REQ, handle, ATT_ERR_RESOURCES);
        return;
    }
    if (!prepAppend(pCcb, handle, offset, pValue, valueLen))
    {
        WsfMsgFree(pBuf);
        attsErrRsp(pCcb, ATT_PDU_PREP_WRITE_REQ, handle, ATT_ERR_QUEUE_FULL);
        return;
    }
    std::memcpy(pBuf + L2C_PAYLOAD_START, pPdu, len);
    pBuf[L2C_PAYLOAD_START] = ATT_PDU_PREP_WRITE_RSP;
    attL2cSend(pCcb, pBuf, len);
}

void attsProcExecWrite(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    if (len != kExecWriteLen || pPdu[1] > ATT_EXEC_WRITE_ALL)
    {
        attsErrRsp(pCcb, ATT_PDU_EXEC_WRITE_REQ, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    uint16_t errHandle = 0;
    uint8_t err = ATT_SUCCESS;
    if (pPdu[1] == ATT_EXEC_WRITE_ALL)
    {
        unsigned index = 0;
        forEachPrep(pCcb,
                    [&](const PrepEntry &e)
                    {
                        err = checkPrepEntry(pCcb, e, index++);
                        errHandle = e.handle;
                        return err == ATT_SUCCESS;
                    });
        if (err == ATT_SUCCESS)
        {
            forEachPrep(pCcb,
                        [&](const PrepEntry &e)
                        {
                            attsGroup_t *pGroup;
                            attsAttr_t *pAttr = attsFindAttr(e.handle, &pGroup);
                            err = attsWritePerform(pCcb, ATT_PDU_EXEC_WRITE_REQ, e.handle, pAttr,
                                                   pGroup, e.offset, e.len, e.pValue);
                            errHandle = e.handle;
                            return err == ATT_SUCCESS;
                        });
        }
    }
    attsPrepClear(pCcb);
    if (err != ATT_SUCCESS)
    {
        attsErrRsp(pCcb, ATT_PDU_EXEC_WRITE_REQ, errHandle, err);
        return;
    }
    const uint8_t rsp = ATT_PDU_EXEC_WRITE_RSP;
    attSendSmall(pCcb, &rsp, 1);
}

void attsPrepClear(attCcb_t *pCcb)
{
    for (uint8_t b = 0; b < ATTS_PREP_BUFS; b++)
    {
        if (pCcb->srv.pPrepBuf[b] != nullptr)
        {
            WsfBufFree(pCcb->srv.pPrepBuf[b]);
            pCcb->srv.pPrepBuf[b] = nullptr;
        }
        pCcb->srv.prepUsed[b] = 0;
    }
}

// Attribute server: the peer's requests, and every read of the database.
//
// Each request is checked before it is used: a PDU of the wrong length is
// answered ATT_ERR_INVALID_PDU, a handle range with start 0 or start above
// end ATT_ERR_HANDLE, an opcode nobody serves ATT_ERR_NOT_SUP. A request
// that comes while our previous response still waits for a buffer breaks
// the protocol and is dropped. Every read goes through attsReadValue (the
// permission check, the read callback, the link's CCC values); writes are
// in atts_write.cpp, the confirmation of our indications in atts_ind.cpp.
//
// A response is built in a buffer of the link's MTU. When no buffer is
// free, a read is answered ATT_ERR_RESOURCES (short enough to be held for
// a later try), so the peer never waits in vain.

#include <cstring>

#include "atts_main.h"
#include "byte_stream.h"
#include "wsf_msg.h"

namespace
{

constexpr uint16_t kFindInfoLen = 5;
constexpr uint16_t kReadLen = 3;
constexpr uint16_t kReadBlobLen = 5;
constexpr uint16_t kMtuReqLen = 3;
constexpr uint16_t kRangeLen = 5; // opcode, start, end
constexpr uint8_t kFindInfoFmt16 = 0x01;
constexpr uint8_t kFindInfoFmt128 = 0x02;
// Longest value in one entry of a Read By Type or Read By Group Type
// response (its length byte counts handle(s) and value).
constexpr uint16_t kMaxTypeValue = 253;
constexpr uint16_t kMaxGroupValue = 251;

// A response of up to the MTU, or null after answering ATT_ERR_RESOURCES.
uint8_t *rspAlloc(attCcb_t *pCcb, uint8_t opcode, uint16_t handle)
{
    uint8_t *pBuf = attMsgAlloc(pCcb->mtu);
    if (pBuf == nullptr)
    {
        attsErrRsp(pCcb, opcode, handle, ATT_ERR_RESOURCES);
    }
    return pBuf;
}

// Checks a request's handle range; answers the error and returns false.
bool rangeOk(attCcb_t *pCcb, uint8_t opcode, uint16_t start, uint16_t end)
{
    if (start == ATT_HANDLE_NONE || start > end)
    {
        attsErrRsp(pCcb, opcode, start, ATT_ERR_HANDLE);
        return false;
    }
    return true;
}

uint16_t minU16(uint16_t a, uint16_t b)
{
    return a < b ? a : b;
}

void procMtu(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    if (len != kMtuReqLen)
    {
        attsErrRsp(pCcb, ATT_PDU_MTU_REQ, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    // Only a PDU of exactly opcode plus a 16-bit client MTU gets here, so this read cannot run
    // short.
    ByteReader r(pPdu + 1, len - 1);
    uint16_t peerMtu = r.u16();
    // A peer MTU below the default is raised to it: a request of 20 is taken as ATT_DEFAULT_MTU.
    if (peerMtu < ATT_DEFAULT_MTU)
    {
        peerMtu = ATT_DEFAULT_MTU;
    }
    uint8_t rsp[3];
    ByteWriter w(rsp, sizeof(rsp));
    w.u8(ATT_PDU_MTU_RSP);
    // The response always offers our own ATT_MAX_MTU, and the link then uses the smaller of the
    // two: a peer offering 517 against a maximum of 247 gives 247.
    w.u16(ATT_MAX_MTU);
    attSendSmall(pCcb, rsp, sizeof(rsp));
    attRaiseMtu(pCcb, minU16(peerMtu, ATT_MAX_MTU));
    attEvt_t evt = attEvtFor(pCcb->connId, ATT_MTU_UPDATE_IND, ATT_SUCCESS, 0);
    // The application learns the new MTU only after the response has been handed on.
    attExecCallback(&evt);
}

void procFindInfo(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    if (len != kFindInfoLen)
    {
        attsErrRsp(pCcb, ATT_PDU_FIND_INFO_REQ, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    ByteReader r(pPdu + 1, len - 1);
    const uint16_t start = r.u16();
    const uint16_t end = r.u16();
    if (!rangeOk(pCcb, ATT_PDU_FIND_INFO_REQ, start, end))
    {
        return;
    }
    uint16_t h = start;
    // attsNextAttr moves h to the handle of the attribute it returns, so h names the entry written
    // below.
    attsAttr_t *pAttr = attsNextAttr(&h, end, nullptr);
    if (pAttr == nullptr)
    {
        attsErrRsp(pCcb, ATT_PDU_FIND_INFO_REQ, start, ATT_ERR_NOT_FOUND);
        return;
    }
    // The buffer is taken only once an attribute is known to exist, so a range with none is
    // answered ATT_ERR_NOT_FOUND without using one.
    uint8_t *pBuf = rspAlloc(pCcb, ATT_PDU_FIND_INFO_REQ, start);
    if (pBuf == nullptr)
    {
        return;
    }
    const uint8_t uuidLen = attsUuidLen(pAttr);
    ByteWriter w(pBuf + L2C_PAYLOAD_START, pCcb->mtu);
    w.u8(ATT_PDU_FIND_INFO_RSP);
    // One format byte covers the whole response, so it is chosen from the first attribute's UUID
    // length.
    w.u8(uuidLen == ATT_16_UUID_LEN ? kFindInfoFmt16 : kFindInfoFmt128);
    // The loop ends at the first UUID of another length or when the next entry would pass the MTU;
    // with an MTU of 23 and 16-bit UUIDs that is 2 + 5 × 4 = 22 bytes.
    while (pAttr != nullptr && attsUuidLen(pAttr) == uuidLen && w.len() + 2 + uuidLen <= pCcb->mtu)
    {
        w.u16(h);
        w.bytes(pAttr->pUuid, uuidLen);
        // Stopping at end before h++ keeps h from wrapping to 0 when end is 0xFFFF.
        if (h == end)
        {
            break;
        }
        h++;
        pAttr = attsNextAttr(&h, end, nullptr);
    }
    attL2cSend(pCcb, pBuf, w.len());
}

void procFindByTypeValue(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    ByteReader r(pPdu + 1, len - 1);
    const uint16_t start = r.u16();
    const uint16_t end = r.u16();
    const uint16_t type = r.u16();
    // The length is checked through the reader here rather than up front, because the value to
    // match has no fixed length.
    if (!r.ok())
    {
        attsErrRsp(pCcb, ATT_PDU_FIND_TYPE_REQ, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    if (!rangeOk(pCcb, ATT_PDU_FIND_TYPE_REQ, start, end))
    {
        return;
    }
    // Whatever follows the three fields is the value to match, possibly empty.
    const uint8_t *pValue = r.rest();
    const uint16_t valueLen = static_cast<uint16_t>(r.left());
    // For a service declaration the entry ends at the service's last handle; for any other type
    // the entry's end is its own handle.
    const bool grouping = type == ATT_UUID_PRIMARY_SERVICE || type == ATT_UUID_SECONDARY_SERVICE;
    uint8_t *pBuf = nullptr;
    // The writer stays empty until the first match allocates the response, so a search with no
    // match needs no buffer.
    ByteWriter w(nullptr, 0);
    uint16_t h = start;
    for (attsAttr_t *pAttr = attsNextAttr(&h, end, nullptr); pAttr != nullptr;
         pAttr = attsNextAttr(&h, end, nullptr))
    {
        // Without a length pointer the attribute's current length is taken to be maxLen.
        const uint16_t curLen = pAttr->pLen != nullptr ? *pAttr->pLen : pAttr->maxLen;
        if (attsUuidIs(pAttr, type) && curLen == valueLen &&
            (valueLen == 0 ||
             (pAttr->pValue != nullptr && std::memcmp(pAttr->pValue, pValue, valueLen) == 0)))
        {
            if (pBuf == nullptr)
            {
                if ((pBuf = rspAlloc(pCcb, ATT_PDU_FIND_TYPE_REQ, start)) == nullptr)
                {
                    return;
                }
                w = ByteWriter(pBuf + L2C_PAYLOAD_START, pCcb->mtu);
                w.u8(ATT_PDU_FIND_TYPE_RSP);
            }
            // Each entry is 4 bytes: with an MTU of 23 the opcode and five entries make 21, and a
            // sixth would need 25.
            if (w.len() + 4 > pCcb->mtu)
            {
                break;
            }
            w.u16(h);
            w.u16(grouping ? attsServiceEnd(h) : h);
        }
        if (h == end)
        {
            break;
        }
        h++;
    }
    if (pBuf == nullptr)
    {
        attsErrRsp(pCcb, ATT_PDU_FIND_TYPE_REQ, start, ATT_ERR_NOT_FOUND);
        return;
    }
    attL2cSend(pCcb, pBuf, w.len());
}

// Read By Type and Read By Group Type: entries of (handle, [group end,]
// value) for each readable attribute of the type, all of the first one's
// length, as many as the MTU takes.
void procReadByType(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len, bool group)
{
    const uint8_t opcode = pPdu[0];
    // The request is opcode, start, end and a 16- or 128-bit UUID, so 7 or 21 bytes.
    if (len != kRangeLen + ATT_16_UUID_LEN && len != kRangeLen + ATT_128_UUID_LEN)
    {
        attsErrRsp(pCcb, opcode, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    ByteReader r(pPdu + 1, len - 1);
    const uint16_t start = r.u16();
    const uint16_t end = r.u16();
    // After the two handles the length check leaves exactly the UUID, 2 or 16 bytes.
    const uint8_t uuidLen = static_cast<uint8_t>(r.left());
    const uint8_t *pUuid = r.bytes(uuidLen);
    if (!rangeOk(pCcb, opcode, start, end))
    {
        return;
    }
    // Grouping is defined only for primary and secondary service declarations; any other group
    // type is answered ATT_ERR_GROUP_TYPE.
    if (group && !attUuidEqual(pUuid, uuidLen, attPrimSvcUuid, ATT_16_UUID_LEN) &&
        !attUuidEqual(pUuid, uuidLen, attSecSvcUuid, ATT_16_UUID_LEN))
    {
        attsErrRsp(pCcb, opcode, start, ATT_ERR_GROUP_TYPE);
        return;
    }
    const uint16_t hdrLen = group ? 4 : 2;
    // The length byte counts handle(s) plus value, so a value is cut to fit both the MTU and that
    // byte: with an MTU of 23 a Read By Type value gets 23 − 2 − 2 = 19 bytes, a group value 17.
    const uint16_t maxValue = minU16(static_cast<uint16_t>(pCcb->mtu - 2 - hdrLen),
                                     group ? kMaxGroupValue : kMaxTypeValue);
    uint8_t *pBuf = nullptr;
    ByteWriter w(nullptr, 0);
    uint16_t entryLen = 0;
    attsGroup_t *pGroup = nullptr;
    for (uint16_t h = start;; h++)
    {
        attsAttr_t *pAttr = attsNextAttr(&h, end, &pGroup);
        if (pAttr == nullptr)
        {
            break;
        }
        if (attUuidEqual(pAttr->pUuid, attsUuidLen(pAttr), pUuid, uuidLen))
        {
            uint8_t cccBuf[2];
            const uint8_t *pValue;
            uint16_t valueLen;
            const uint8_t err =
                attsReadValue(pCcb, opcode, h, pAttr, pGroup, 0, cccBuf, &pValue, &valueLen);
            // An error on the first matching attribute is the answer; after that, the entries
            // already collected are sent instead.
            if (err != ATT_SUCCESS)
            {
                if (pBuf == nullptr)
                {
                    attsErrRsp(pCcb, opcode, h, err);
                    return;
                }
                break;
            }
            valueLen = minU16(valueLen, maxValue);
            if (pBuf == nullptr)
            {
                if ((pBuf = rspAlloc(pCcb, opcode, start)) == nullptr)
                {
                    return;
                }
                // The first entry fixes entryLen, which the response's length byte gives for all
                // entries.
                entryLen = static_cast<uint16_t>(hdrLen + valueLen);
                w = ByteWriter(pBuf + L2C_PAYLOAD_START, pCcb->mtu);
                // Each ATT response opcode is the opcode of its request plus one.
                w.u8(static_cast<uint8_t>(opcode + 1));
                w.u8(static_cast<uint8_t>(entryLen));
            }
            else if (hdrLen + valueLen != entryLen || w.len() + entryLen > pCcb->mtu)
            {
                break;
            }
            w.u16(h);
            if (group)
            {
                // A group entry carries the service's last handle between its handle and its
                // value.
                w.u16(attsServiceEnd(h));
            }
            w.bytes(pValue, valueLen);
        }
        // Stopping at end keeps h++ from wrapping to 0 when end is 0xFFFF.
        if (h == end)
        {
            break;
        }
    }
    if (pBuf == nullptr)
    {
        attsErrRsp(pCcb, opcode, start, ATT_ERR_NOT_FOUND);
        return;
    }
    attL2cSend(pCcb, pBuf, w.len());
}

// Read and Read Blob.
void procRead(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    const uint8_t opcode = pPdu[0];
    const bool blob = opcode == ATT_PDU_READ_BLOB_REQ;
    if (len != (blob ? kReadBlobLen : kReadLen))
    {
        attsErrRsp(pCcb, opcode, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    ByteReader r(pPdu + 1, len - 1);
    const uint16_t handle = r.u16();
    // A plain Read reads from offset 0.
    const uint16_t offset = blob ? r.u16() : 0;
    attsGroup_t *pGroup;
    attsAttr_t *pAttr = attsFindAttr(handle, &pGroup);
    if (pAttr == nullptr)
    {
        attsErrRsp(pCcb, opcode, handle, ATT_ERR_HANDLE);
        return;
    }
    uint8_t cccBuf[2];
    const uint8_t *pValue;
    uint16_t valueLen;
    const uint8_t err =
        attsReadValue(pCcb, opcode, handle, pAttr, pGroup, offset, cccBuf, &pValue, &valueLen);
    if (err != ATT_SUCCESS)
    {
        attsErrRsp(pCcb, opcode, handle, err);
        return;
    }
    uint8_t *pBuf = rspAlloc(pCcb, opcode, handle);
    if (pBuf == nullptr)
    {
        return;
    }
    ByteWriter w(pBuf + L2C_PAYLOAD_START, pCcb->mtu);
    w.u8(static_cast<uint8_t>(opcode + 1));
    // The value is cut to what fits after the opcode: with an MTU of 23 at most 22 bytes, and the
    // peer reads the rest with Read Blob.
    w.bytes(pValue, minU16(valueLen, static_cast<uint16_t>(pCcb->mtu - 1)));
    attL2cSend(pCcb, pBuf, w.len());
}

// Read Multiple (values joined) and Read Multiple Variable Length (each
// value after its length); what exceeds the MTU is cut.
void procReadMultiple(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    const uint8_t opcode = pPdu[0];
    const bool variable = opcode == ATT_PDU_READ_MULT_VAR_REQ;
    // At least two handles, opcode + 2 + 2 bytes, and a whole number of them.
    if (len < 5 || (len - 1) % 2 != 0)
    {
        attsErrRsp(pCcb, opcode, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    // Every handle first: an error names the first that fails.
    for (ByteReader r(pPdu + 1, len - 1); r.left() != 0;)
    {
        const uint16_t handle = r.u16();
        attsGroup_t *pGroup;
        attsAttr_t *pAttr = attsFindAttr(handle, &pGroup);
        if (pAttr == nullptr)
        {
            attsErrRsp(pCcb, opcode, handle, ATT_ERR_HANDLE);
            return;
        }
        const uint8_t err = attsPermissions(pCcb->connId, ATTS_PERMIT_READ, pAttr->permissions, 0);
        if (err != ATT_SUCCESS)
        {
            attsErrRsp(pCcb, opcode, handle, err);
            return;
        }
    }
    ByteReader handles(pPdu + 1, len - 1);
    // A copy of the reader takes the first handle for a possible ATT_ERR_RESOURCES while handles
    // stays at the first entry.
    uint8_t *pBuf = rspAlloc(pCcb, opcode, ByteReader(handles).u16());
    if (pBuf == nullptr)
    {
        return;
    }
    ByteWriter w(pBuf + L2C_PAYLOAD_START, pCcb->mtu);
    w.u8(static_cast<uint8_t>(opcode + 1));
    while (handles.left() != 0 && w.len() < pCcb->mtu)
    {
        const uint16_t handle = handles.u16();
        attsGroup_t *pGroup;
        attsAttr_t *pAttr = attsFindAttr(handle, &pGroup);
        uint8_t cccBuf[2];
        const uint8_t *pValue;
        uint16_t valueLen;
        const uint8_t err =
            attsReadValue(pCcb, opcode, handle, pAttr, pGroup, 0, cccBuf, &pValue, &valueLen);
        if (err != ATT_SUCCESS)
        {
            // A read callback can still fail here after the permission pass; the partly built
            // response is freed and the error names this handle.
            WsfMsgFree(pBuf);
            attsErrRsp(pCcb, opcode, handle, err);
            return;
        }
        if (variable)
        {
            // In the variable form each value is preceded by its 16-bit length, which gives the
            // full length even when the value itself is cut.
            if (w.len() + 2 > pCcb->mtu)
            {
                break;
            }
            w.u16(valueLen);
        }
        // The value is cut at the MTU, which ends the loop.
        w.bytes(pValue, minU16(valueLen, static_cast<uint16_t>(pCcb->mtu - w.len())));
    }
    attL2cSend(pCcb, pBuf, w.len());
}

} // namespace

void AttsInit(void)
{
    // Until this is called, requests are answered ATT_ERR_NOT_SUP and write commands are ignored.
    attCb.srvEnabled = TRUE;
}

void attsConnClosed(attCcb_t *pCcb)
{
    // The indication timer is stopped first so it cannot fire for a link whose prepared writes and
    // signing state are cleared next.
    WsfTimerStop(&pCcb->srv.indTimer);
    attsPrepClear(pCcb);
    attsSignConnClosed(pCcb);
}

void attsErrRsp(attCcb_t *pCcb, uint8_t opcode, uint16_t handle, uint8_t err)
{
    // The error response is built in a buffer of the size attSendSmall can hold, so it survives a
    // lack of buffers and is sent on retry.
    uint8_t rsp[ATT_HELD_RSP_MAX];
    ByteWriter w(rsp, sizeof(rsp));
    w.u8(ATT_PDU_ERR_RSP);
    w.u8(opcode);
    w.u16(handle);
    w.u8(err);
    attSendSmall(pCcb, rsp, sizeof(rsp));
}

uint8_t attsReadValue(attCcb_t *pCcb, uint8_t opcode, uint16_t handle, attsAttr_t *pAttr,
                      attsGroup_t *pGroup, uint16_t offset, uint8_t cccBuf[2],
                      const uint8_t **ppValue, uint16_t *pLen)
{
    uint8_t err = attsPermissions(pCcb->connId, ATTS_PERMIT_READ, pAttr->permissions, 0);
    if (err != ATT_SUCCESS)
    {
        return err;
    }
    // For an attribute with ATTS_SET_READ_CBACK, pGroup must be non-null; the callback may refresh
    // the value before it is read, or refuse the read.
    if ((pAttr->settings & ATTS_SET_READ_CBACK) != 0 && pGroup->readCback != nullptr)
    {
        err = pGroup->readCback(pCcb->connId, handle, opcode, offset, pAttr);
        if (err != ATT_SUCCESS)
        {
            return err;
        }
    }
    // attsCccIdx gives the attribute's slot in the link's CCC table, or a negative index, in which
    // case the stored value is read.
    const int cccIdx = (pAttr->settings & ATTS_SET_CCC) != 0 ? attsCccIdx(handle) : -1;
    const uint8_t *pValue = pAttr->pValue;
    uint16_t len = pAttr->pLen != nullptr ? *pAttr->pLen : pAttr->maxLen;
    if (cccIdx >= 0)
    {
        // A CCC value is per link, so it is written little-endian into the caller's cccBuf, which
        // outlives this call while *ppValue points into it.
        ByteWriter(cccBuf, 2).u16(pCcb->srv.cccTbl[cccIdx]);
        pValue = cccBuf;
        len = 2;
    }
    else if (pValue == nullptr)
    {
        len = 0;
    }
    else if (len > pAttr->maxLen)
    {
        // A length set wrongly by the application never reads past the
        // value it provided.
        len = pAttr->maxLen;
    }
    // An offset equal to the length is allowed and yields an empty value; only one beyond it is an
    // error.
    if (offset > len)
    {
        return ATT_ERR_OFFSET;
    }
    *ppValue = pValue + offset;
    *pLen = static_cast<uint16_t>(len - offset);
    return ATT_SUCCESS;
}

void attsRecv(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    const uint8_t opcode = pPdu[0];
    switch (opcode)
    {
        // Commands and the confirmation take no response, so they are handled before the
        // held-response check and never dropped by it.
        case ATT_PDU_WRITE_CMD:
            if (attCb.srvEnabled)
            {
                attsProcWrite(pCcb, pPdu, len);
            }
            return;
        case ATT_PDU_SIGNED_WRITE_CMD:
            if (attCb.srvEnabled)
            {
                attsProcSignedWrite(pCcb, pPdu, len);
            }
            return;
        case ATT_PDU_VALUE_CNF:
            if (attCb.indEnabled)
            {
                attsProcValueCnf(pCcb, pPdu, len);
            }
            return;
        default:
            break;
    }

    // Our previous response still waits in heldRsp, so the request is dropped instead of answered
    // out of order.
    if (pCcb->heldRspLen != 0)
    {
        return;
    }
    if (!attCb.srvEnabled)
    {
        attsErrRsp(pCcb, opcode, 0, ATT_ERR_NOT_SUP);
        return;
    }
    // A PDU longer than the link's MTU is rejected before any handler sees it.
    if (len > pCcb->mtu)
    {
        attsErrRsp(pCcb, opcode, 0, ATT_ERR_INVALID_PDU);
        return;
    }
    switch (opcode)
    {
        case ATT_PDU_MTU_REQ:
            procMtu(pCcb, pPdu, len);
            break;
        case ATT_PDU_FIND_INFO_REQ:
            procFindInfo(pCcb, pPdu, len);
            break;
        case ATT_PDU_FIND_TYPE_REQ:
            procFindByTypeValue(pCcb, pPdu, len);
            break;
        case ATT_PDU_READ_TYPE_REQ:
            procReadByType(pCcb, pPdu, len, false);
            break;
        case ATT_PDU_READ_GROUP_TYPE_REQ:
            procReadByType(pCcb, pPdu, len, true);
            break;
        case ATT_PDU_READ_REQ:
        case ATT_PDU_READ_BLOB_REQ:
            procRead(pCcb, pPdu, len);
            break;
        case ATT_PDU_READ_MULT_REQ:
        case ATT_PDU_READ_MULT_VAR_REQ:
            procReadMultiple(pCcb, pPdu, len);
            break;
        case ATT_PDU_WRITE_REQ:
            attsProcWrite(pCcb, pPdu, len);
            break;
        case ATT_PDU_PREP_WRITE_REQ:
            attsProcPrepWrite(pCcb, pPdu, len);
            break;
        case ATT_PDU_EXEC_WRITE_REQ:
            attsProcExecWrite(pCcb, pPdu, len);
            break;
        // An opcode with no handler here, including other responses, is answered ATT_ERR_NOT_SUP.
        default:
            attsErrRsp(pCcb, opcode, 0, ATT_ERR_NOT_SUP);
            break;
    }
}

// Attribute client: discovery of one service and its characteristics, and
// the configuration list, driven by the caller with each response event.
//
// Characteristics: Read By Type of the characteristic declarations over the
// service's range (continuing); a declaration whose UUID is in the list
// gives its value handle to the entry (the first one found wins). The next
// declaration ends the characteristic before it; while discovery runs, that
// end is kept in the handle list slot of its first descriptor entry (the
// slot is not filled before the descriptor phase, and the control block
// has no room of its own). Then, for each characteristic with descriptor
// entries, Find Information over (value handle, end] fills them.
// Descriptors of a characteristic that was not found are not required.
//
// charListIdx: during the characteristic phase 0 or (index + 1) of the
// last characteristic found that has descriptors, whose end is not known
// yet; during the descriptor phase the characteristic being searched;
// during configuration the list entry being sent.

#include "att_main.h"
#include "byte_stream.h"

namespace
{

constexpr uint8_t kCharDeclHdrLen = 5; // declaration handle, properties, value handle

bool isDescriptor(const attcDiscCb_t *pCb, unsigned i)
{
    return i < pCb->charListLen && (pCb->pCharList[i]->settings & ATTC_SET_DESCRIPTOR) != 0;
}

uint8_t entryUuidLen(const attcDiscChar_t *pChar)
{
    return (pChar->settings & ATTC_SET_UUID_128) != 0 ? ATT_128_UUID_LEN : ATT_16_UUID_LEN;
}

bool entryMatches(const attcDiscChar_t *pChar, const uint8_t *pUuid, uint8_t uuidLen)
{
    return attUuidEqual(pChar->pUuid, entryUuidLen(pChar), pUuid, uuidLen);
}

// One characteristic declaration: ends the pending characteristic, and
// takes the value handle when the UUID is listed.
void procDecl(attcDiscCb_t *pCb, uint16_t declHandle, uint16_t valueHandle, const uint8_t *pUuid,
              uint8_t uuidLen)
{
    if (pCb->charListIdx != 0)
    {
        pCb->pHdlList[pCb->charListIdx] = static_cast<uint16_t>(declHandle - 1);
        pCb->charListIdx = 0;
    }
    for (uint8_t i = 0; i < pCb->charListLen; i++)
    {
        if (isDescriptor(pCb, i) || pCb->pHdlList[i] != 0 ||
            !entryMatches(pCb->pCharList[i], pUuid, uuidLen))
        {
            continue;
        }
        pCb->pHdlList[i] = valueHandle;
        if (isDescriptor(pCb, i + 1u))
        {
            // Until the next declaration, the service's end ends it.
            pCb->pHdlList[i + 1] = pCb->svcEndHdl;
            pCb->charListIdx = static_cast<uint8_t>(i + 1);
        }
        return;
    }
}

uint8_t checkRequired(const attcDiscCb_t *pCb)
{
    bool charFound = false;
    for (uint8_t i = 0; i < pCb->charListLen; i++)
    {
        const bool found = pCb->pHdlList[i] != 0;
        if (!isDescriptor(pCb, i))
        {
            charFound = found;
        }
        else if (!charFound)
        {
            continue;
        }
        if (!found && (pCb->pCharList[i]->settings & ATTC_SET_REQUIRED) != 0)
        {
            return ATT_ERR_REQ_NOT_FOUND;
        }
    }
    return ATT_SUCCESS;
}

// Starts the descriptor search of the next characteristic from
// charListIdx on; at the end, the result of the discovery.
uint8_t nextDescriptors(attcDiscCb_t *pCb)
{
    for (; pCb->charListIdx < pCb->charListLen; pCb->charListIdx++)
    {
        const uint8_t i = pCb->charListIdx;
        if (isDescriptor(pCb, i) || pCb->pHdlList[i] == 0 || !isDescriptor(pCb, i + 1u))
        {
            continue;
        }
        const uint16_t start = static_cast<uint16_t>(pCb->pHdlList[i] + 1);
        const uint16_t end = pCb->pHdlList[i + 1];
        for (unsigned d = i + 1u; isDescriptor(pCb, d); d++)
        {
            pCb->pHdlList[d] = 0;
        }
        if (pCb->pHdlList[i] != ATT_HANDLE_MAX && start <= end)
        {
            AttcFindInfoReq(pCb->connId, start, end, TRUE);
            return ATT_CONTINUING;
        }
    }
    return checkRequired(pCb);
}

void procCharRsp(attcDiscCb_t *pCb, const attEvt_t *pMsg)
{
    ByteReader r(pMsg->pValue, pMsg->valueLen);
    const uint8_t entryLen = r.u8();
    const uint8_t uuidLen = static_cast<uint8_t>(entryLen - kCharDeclHdrLen);
    if (uuidLen != ATT_16_UUID_LEN && uuidLen != ATT_128_UUID_LEN)
    {
        return;
    }
    while (r.left() >= entryLen)
    {
        const uint16_t declHandle = r.u16();
        r.u8(); // properties
        const uint16_t valueHandle = r.u16();
        const uint8_t *pUuid = r.bytes(uuidLen);
        // A declaration outside the service, or a value handle not after
        // its declaration and inside the service, is the peer's error:
        // skipped, so no handle outside the service reaches the list.
        if (declHandle < pCb->svcStartHdl || declHandle >= valueHandle ||
            valueHandle > pCb->svcEndHdl)
        {
            continue;
        }
        procDecl(pCb, declHandle, valueHandle, pUuid, uuidLen);
    }
}

void procInfoRsp(attcDiscCb_t *pCb, const attEvt_t *pMsg)
{
    ByteReader r(pMsg->pValue, pMsg->valueLen);
    const uint8_t uuidLen = r.u8() == 1 ? ATT_16_UUID_LEN : ATT_128_UUID_LEN;
    while (r.left() >= 2u + uuidLen)
    {
        const uint16_t handle = r.u16();
        const uint8_t *pUuid = r.bytes(uuidLen);
        // Only after the characteristic's value and inside the service.
        if (handle <= pCb->pHdlList[pCb->charListIdx] || handle > pCb->svcEndHdl)
        {
            continue;
        }
        for (unsigned d = pCb->charListIdx + 1u; isDescriptor(pCb, d); d++)
        {
            if (pCb->pHdlList[d] == 0 && entryMatches(pCb->pCharList[d], pUuid, uuidLen))
            {
                pCb->pHdlList[d] = handle;
                break;
            }
        }
    }
}

uint8_t configNext(dmConnId_t connId, attcDiscCb_t *pCb)
{
    for (; pCb->charListIdx < pCb->cfgListLen; pCb->charListIdx++)
    {
        const attcDiscCfg_t &cfg = pCb->pCfgList[pCb->charListIdx];
        const uint16_t handle = cfg.hdlIdx < pCb->charListLen ? pCb->pHdlList[cfg.hdlIdx] : 0;
        if (handle == ATT_HANDLE_NONE)
        {
            continue;
        }
        if (cfg.valueLen == 0)
        {
            AttcReadReq(connId, handle);
        }
        else
        {
            AttcWriteReq(connId, handle, cfg.valueLen, const_cast<uint8_t *>(cfg.pValue));
        }
        return ATT_CONTINUING;
    }
    return ATT_SUCCESS;
}

} // namespace

void AttcDiscService(dmConnId_t connId, attcDiscCb_t *pCb, uint8_t uuidLen, uint8_t *pUuid)
{
    pCb->connId = connId;
    pCb->svcStartHdl = 0;
    pCb->svcEndHdl = 0;
    AttcFindByTypeValueReq(connId, ATT_HANDLE_START, ATT_HANDLE_MAX, ATT_UUID_PRIMARY_SERVICE,
                           uuidLen, pUuid, FALSE);
}

uint8_t AttcDiscServiceCmpl(attcDiscCb_t *pCb, attEvt_t *pMsg)
{
    if (pMsg->hdr.event != ATTC_FIND_BY_TYPE_VALUE_RSP)
    {
        return ATT_ERR_UNDEFINED;
    }
    if (pMsg->hdr.status != ATT_SUCCESS)
    {
        return pMsg->hdr.status;
    }
    ByteReader r(pMsg->pValue, pMsg->valueLen);
    const uint16_t start = r.u16();
    const uint16_t end = r.u16();
    if (!r.ok())
    {
        return ATT_ERR_NOT_FOUND;
    }
    // A range no service can have is the same as none found.
    if (start == ATT_HANDLE_NONE || end < start)
    {
        return ATT_ERR_NOT_FOUND;
    }
    pCb->svcStartHdl = start;
    pCb->svcEndHdl = end;
    return ATT_SUCCESS;
}

void AttcDiscCharStart(dmConnId_t connId, attcDiscCb_t *pCb)
{
    pCb->connId = connId;
    pCb->charListIdx = 0;
    for (uint8_t i = 0; i < pCb->charListLen; i++)
    {
        pCb->pHdlList[i] = 0;
    }
    AttcReadByTypeReq(connId, pCb->svcStartHdl, pCb->svcEndHdl, ATT_16_UUID_LEN,
                      const_cast<uint8_t *>(attChUuid), TRUE);
}

uint8_t AttcDiscCharCmpl(attcDiscCb_t *pCb, attEvt_t *pMsg)
{
    const uint8_t status = pMsg->hdr.status;
    if (pMsg->hdr.event == ATTC_READ_BY_TYPE_RSP)
    {
        if (status == ATT_SUCCESS)
        {
            procCharRsp(pCb, pMsg);
            if (pMsg->continuing)
            {
                return ATT_CONTINUING;
            }
        }
        else if (status != ATT_ERR_NOT_FOUND)
        {
            return status;
        }
        pCb->charListIdx = 0;
        return nextDescriptors(pCb);
    }
    if (pMsg->hdr.event == ATTC_FIND_INFO_RSP)
    {
        if (status == ATT_SUCCESS)
        {
            procInfoRsp(pCb, pMsg);
            if (pMsg->continuing)
            {
                return ATT_CONTINUING;
            }
        }
        else if (status != ATT_ERR_NOT_FOUND)
        {
            return status;
        }
        pCb->charListIdx++;
        return nextDescriptors(pCb);
    }
    return ATT_ERR_UNDEFINED;
}

uint8_t AttcDiscConfigStart(dmConnId_t connId, attcDiscCb_t *pCb)
{
    pCb->charListIdx = 0;
    return configNext(connId, pCb);
}

uint8_t AttcDiscConfigCmpl(dmConnId_t connId, attcDiscCb_t *pCb)
{
    pCb->charListIdx++;
    return configNext(connId, pCb);
}

uint8_t AttcDiscConfigResume(dmConnId_t connId, attcDiscCb_t *pCb)
{
    return configNext(connId, pCb);
}

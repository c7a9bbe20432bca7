// Advertising data: fragments joined into the controller's 31 bytes, AD
// element edits in the application's buffers, and the AD element search.
//
// AD data is a run of elements, each a length byte (type plus value) and
// then that many bytes. Every walk here stops at a length byte of 0 and at
// an element that runs past the data, so a malformed buffer is never read
// or written beyond its end.

#include <cstring>

#include "dm_main.h"
#include "hci_api.h"
#include "wsf_trace.h"

namespace
{

// Bytes of the element at offset i that lie inside len, or 0 when the
// element ends the data (length 0) or does not fit whole.
uint16_t wholeElement(const uint8_t *pData, uint16_t len, uint16_t i)
{
    if (i >= len || pData[i] == 0)
    {
        return 0;
    }
    const uint16_t elemLen = static_cast<uint16_t>(pData[i] + 1u);
    return elemLen <= len - i ? elemLen : 0;
}

void sendData(uint8_t location, dmAdvData_t &d)
{
    if (location == DM_DATA_LOC_SCAN)
    {
        HciLeSetScanRespDataCmd(d.len, d.buf);
    }
    else
    {
        HciLeSetAdvDataCmd(d.len, d.buf);
    }
}

} // namespace

void DmAdvSetData(uint8_t advHandle, uint8_t op, uint8_t location, uint8_t len, uint8_t *pData)
{
    (void)advHandle;
    if (location > DM_DATA_LOC_SCAN || op > HCI_ADV_DATA_OP_COMP_FRAG)
    {
        return;
    }
    dmAdvData_t &d = dmAdvCb.data[location];
    const bool first = (op & HCI_ADV_DATA_OP_FRAG_FIRST) != 0;
    const bool last = (op & HCI_ADV_DATA_OP_FRAG_LAST) != 0;

    if (first)
    {
        d.len = 0;
        d.joining = TRUE;
    }
    else if (!d.joining)
    {
        WSF_TRACE_WARN0("DM advertising data fragment without a first one refused");
        return;
    }
    if (len > HCI_ADV_DATA_LEN - d.len)
    {
        WSF_TRACE_WARN0("DM advertising data longer than 31 bytes refused");
        d.joining = FALSE;
        d.len = 0;
        return;
    }
    if (len != 0)
    {
        std::memcpy(d.buf + d.len, pData, len);
    }
    d.len = static_cast<uint8_t>(d.len + len);
    if (last)
    {
        d.joining = FALSE;
        sendData(location, d);
    }
}

uint8_t *DmFindAdType(uint8_t adType, uint16_t dataLen, uint8_t *pData)
{
    if (pData == nullptr)
    {
        return nullptr;
    }
    uint16_t i = 0;
    while (uint16_t elemLen = wholeElement(pData, dataLen, i))
    {
        // An element of length 1 has a type and no value.
        if (pData[i + 1] == adType)
        {
            return pData + i;
        }
        i = static_cast<uint16_t>(i + elemLen);
    }
    return nullptr;
}

bool_t DmAdvSetAdValue(uint8_t adType, uint8_t len, uint8_t *pValue, uint16_t *pAdvDataLen,
                       uint8_t *pAdvData, uint16_t advDataBufLen)
{
    if (pAdvDataLen == nullptr || pAdvData == nullptr || *pAdvDataLen > advDataBufLen || len > 0xFE)
    {
        return FALSE;
    }
    const uint16_t dataLen = *pAdvDataLen;
    const uint16_t newElemLen = static_cast<uint16_t>(len + 2u);

    // Only whole elements count: the data ends at the first length of 0 or
    // an element that runs past the end, and what lies behind is dropped.
    uint16_t validLen = 0;
    uint16_t found = 0xFFFF;
    uint16_t foundLen = 0;
    while (uint16_t elemLen = wholeElement(pAdvData, dataLen, validLen))
    {
        if (found == 0xFFFF && pAdvData[validLen + 1] == adType)
        {
            found = validLen;
            foundLen = elemLen;
        }
        validLen = static_cast<uint16_t>(validLen + elemLen);
    }

    const uint32_t resultLen = uint32_t(validLen) - foundLen + newElemLen;
    if (resultLen > advDataBufLen)
    {
        return FALSE;
    }
    // A replaced element keeps its place; a new one goes at the end.
    uint16_t at = validLen;
    if (found != 0xFFFF)
    {
        at = found;
        const uint16_t tail = static_cast<uint16_t>(found + foundLen);
        std::memmove(pAdvData + found + newElemLen, pAdvData + tail, validLen - tail);
    }
    pAdvData[at] = static_cast<uint8_t>(len + 1u);
    pAdvData[at + 1] = adType;
    if (len != 0)
    {
        std::memcpy(pAdvData + at + 2, pValue, len);
    }
    *pAdvDataLen = static_cast<uint16_t>(resultLen);
    return TRUE;
}

bool_t DmAdvSetName(uint8_t len, uint8_t *pValue, uint16_t *pAdvDataLen, uint8_t *pAdvData,
                    uint16_t advDataBufLen)
{
    return DmAdvSetAdValue(DM_ADV_TYPE_LOCAL_NAME, len, pValue, pAdvDataLen, pAdvData,
                           advDataBufLen);
}

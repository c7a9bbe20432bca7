// Fuzz target of the notification-center client: any sequence of values a
// phone can notify on the Notification Source and the Data Source, with
// attribute requests and link losses between them.
//
// Input: a sequence of records, each a kind byte k and then:
//   k & 3 = 0: a Notification Source value: a length byte n, n bytes;
//   k & 3 = 1: a Data Source value: a length of two bytes (10 bits, up to
//              1023, so values over the 512-byte buffer occur), that many;
//   k & 3 = 2: the action timer fires (an attribute request);
//   k & 3 = 3: the link closes and opens again.
// Every value is cut short by the input's end and copied into a heap block
// of exactly its length, so the address sanitizer sees a read past it.
// Each delivered attribute must lie inside what the buffer holds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ancc_api.h"
#include "app_disc.h"

namespace
{

uint16_t hdlList[ANCC_HDL_LIST_LEN] = {0x20, 0x21, 0x23, 0x25, 0x26};

void check(bool ok)
{
    if (!ok)
    {
        std::abort();
    }
}

void onAttr(active_notif_t *a)
{
    check(a->bufIndex <= ANCC_ATTR_DATA_BUF_LEN);
    check(a->parseIndex + a->attrLength <= a->bufIndex);
    check(a->attrCount >= 1 && a->attrCount <= ANCC_NUM_NOTIF_ATTR);
    check(std::memchr(a->appId, 0, sizeof(a->appId)) != nullptr);
    // Read every byte of the value, as the application prints it.
    volatile uint8_t sum = 0;
    for (uint16_t i = 0; i < a->attrLength; i++)
    {
        sum = static_cast<uint8_t>(sum + a->attrDataBuf[a->parseIndex + i]);
    }
}

void onDone(active_notif_t *a, uint32_t)
{
    check(a->attrCount == ANCC_NUM_NOTIF_ATTR);
}

void onRemoved(ancc_notif_t *n)
{
    check(n->event_id == BLE_ANCS_EVENT_ID_NOTIFICATION_REMOVED);
}

void value(uint16_t handle, const uint8_t *p, size_t len)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[len == 0 ? 1 : len]);
    if (len != 0)
    {
        std::memcpy(copy.get(), p, len);
    }
    attEvt_t e = {};
    e.hdr.event = ATTC_HANDLE_VALUE_NTF;
    e.handle = handle;
    e.valueLen = static_cast<uint16_t>(len);
    e.pValue = copy.get();
    AnccNtfValueUpdate(hdlList, &e, 0xA0);
}

} // namespace

// ---- Stand-ins for the stack ----

extern "C" void AttcWriteReq(dmConnId_t connId, uint16_t handle, uint16_t valueLen, uint8_t *pValue)
{
    check(connId == 1 && handle == hdlList[ANCC_CONTROL_POINT_HDL_IDX]);
    check(valueLen == ANCC_GET_NOTIF_ATTR_CMD_LEN && pValue != nullptr && pValue[0] == 0);
}
extern "C" void AppDiscStart(dmConnId_t) {}
extern "C" void AppDiscFindService(dmConnId_t, uint8_t, uint8_t *, uint8_t, attcDiscChar_t **,
                                   uint16_t *)
{
}
extern "C" void WsfTimerStartMs(wsfTimer_t *, wsfTimerTicks_t) {}
extern "C" void WsfTimerStop(wsfTimer_t *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    AnccResetState();
    anccCfg_t cfg = {200};
    AnccInit(1, &cfg, 0xA1);
    AnccCbackRegister(onAttr, onDone, onRemoved);
    AnccConnOpen(1, hdlList);
    size_t at = 0;
    while (at < size)
    {
        const uint8_t kind = data[at++] & 3;
        size_t n = 0;
        switch (kind)
        {
            case 0:
                n = at < size ? data[at++] : 0;
                n = n < size - at ? n : size - at;
                value(hdlList[ANCC_NOTIFICATION_SOURCE_HDL_IDX], data + at, n);
                break;
            case 1:
                n = at < size ? data[at++] : 0;
                n |= at < size ? (data[at++] & 3u) << 8 : 0;
                n = n < size - at ? n : size - at;
                value(hdlList[ANCC_DATA_SOURCE_HDL_IDX], data + at, n);
                break;
            case 2:
                AnccActionHandler(0xA0);
                break;
            default:
                AnccConnClose();
                AnccConnOpen(1, hdlList);
                break;
        }
        at += n;
    }
    return 0;
}

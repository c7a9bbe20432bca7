// HID device server profile.
//
// The host writes each value whole: a write at an offset (a part of a
// queued write after the first) is accepted and ignored, so a callback
// always sees a report from its start.

#include "hid_api.h"

#include "svc_hid.h"

namespace
{

// Holds only the configuration pointer; every map lookup and callback goes through it, so the
// hidConfig_t and its map must stay valid after HidInit.
struct hidCb_t
{
    const hidConfig_t *pConfig;
};

// Zero at start and after HidResetState, so pConfig is null until HidInit.
hidCb_t hidCb;

// The first entry of the map for (type, id): its handle, 0 when none.
uint16_t reportHandle(uint8_t type, uint8_t id)
{
    // A linear search in which the first match wins, so a duplicate (type, id) entry is never
    // reached; with no configuration or no map it answers 0, which makes HidSendInputReport send
    // nothing before HidInit.
    const hidConfig_t *pCfg = hidCb.pConfig;
    if (pCfg == nullptr || pCfg->pReportIdMap == nullptr)
    {
        return ATT_HANDLE_NONE;
    }
    for (uint8_t i = 0; i < pCfg->reportIdMapSize; i++)
    {
        const hidReportIdMap_t &e = pCfg->pReportIdMap[i];
        if (e.type == type && e.id == id)
        {
            return e.handle;
        }
    }
    return ATT_HANDLE_NONE;
}

// The first entry of the map for a handle, null when none.
const hidReportIdMap_t *entryOf(uint16_t handle)
{
    // Matches on the handle alone, whatever the entry's type.
    const hidConfig_t *pCfg = hidCb.pConfig;
    if (pCfg == nullptr || pCfg->pReportIdMap == nullptr)
    {
        return nullptr;
    }
    for (uint8_t i = 0; i < pCfg->reportIdMapSize; i++)
    {
        if (pCfg->pReportIdMap[i].handle == handle)
        {
            return &pCfg->pReportIdMap[i];
        }
    }
    return nullptr;
}

void info(dmConnId_t connId, uint8_t type, uint8_t value)
{
    if (hidCb.pConfig != nullptr && hidCb.pConfig->infoCback != nullptr)
    {
        hidCb.pConfig->infoCback(connId, type, value);
    }
}

void output(dmConnId_t connId, uint8_t id, uint16_t len, uint8_t *pValue)
{
    // Called only after entryOf has returned an entry, which requires a configuration, so pConfig
    // is not null here.
    if (hidCb.pConfig->outputCback != nullptr)
    {
        hidCb.pConfig->outputCback(connId, id, len, pValue);
    }
}

} // namespace

extern "C" void HidInit(const hidConfig_t *pConfig)
{
    hidCb.pConfig = pConfig;
}

extern "C" void HidSendInputReport(dmConnId_t connId, uint8_t reportId, uint16_t len,
                                   uint8_t *pValue)
{
    const uint16_t handle = reportHandle(HID_REPORT_TYPE_INPUT, reportId);
    // The value is stored first and is notified only if AttsSetAttr accepts it, so a report too
    // long for the attribute sends nothing.
    if (handle != ATT_HANDLE_NONE && AttsSetAttr(handle, len, pValue) == ATT_SUCCESS)
    {
        AttsHandleValueNtf(connId, handle, len, pValue);
    }
}

extern "C" uint8_t HidGetProtocolMode(void)
{
    uint16_t len;
    uint8_t *pValue;
    // An attribute that cannot be read or is empty gives report mode.
    if (AttsGetAttr(HID_PROTOCOL_MODE_HDL, &len, &pValue) != ATT_SUCCESS || pValue == nullptr ||
        len < 1)
    {
        return HID_PROTOCOL_MODE_REPORT;
    }
    return pValue[0];
}

extern "C" void HidSetProtocolMode(uint8_t protocolMode)
{
    // Stores one byte without checking that it is a known mode.
    AttsSetAttr(HID_PROTOCOL_MODE_HDL, 1, &protocolMode);
}

extern "C" uint8_t HidAttsWriteCback(dmConnId_t connId, uint16_t handle, uint8_t, uint16_t offset,
                                     uint16_t len, uint8_t *pValue, attsAttr_t *)
{
    // A later part of a queued write is acknowledged and dropped, so callbacks only ever see a
    // value from its start.
    if (offset != 0)
    {
        return ATT_SUCCESS;
    }
    // These two handles are handled before the map lookup, so they need no map entry; an empty
    // write to either is ignored.
    if (handle == HID_CONTROL_POINT_HDL || handle == HID_PROTOCOL_MODE_HDL)
    {
        if (len < 1)
        {
            return ATT_SUCCESS;
        }
        if (handle == HID_PROTOCOL_MODE_HDL)
        {
            // The mode is stored before the callback, so HidGetProtocolMode inside the callback
            // already returns the new value.
            HidSetProtocolMode(pValue[0]);
            info(connId, HID_INFO_PROTOCOL_MODE, pValue[0]);
        }
        else
        {
            info(connId, HID_INFO_CONTROL_POINT, pValue[0]);
        }
        return ATT_SUCCESS;
    }
    const hidReportIdMap_t *pEntry = entryOf(handle);
    // The boot keyboard output is stored even without a map entry; the output callback runs only
    // when the map names the handle, because the id comes from that entry.
    if (handle == HID_KEYBOARD_BOOT_OUT_HDL)
    {
        AttsSetAttr(handle, len, pValue);
        if (pEntry != nullptr)
        {
            output(connId, pEntry->id, len, pValue);
        }
    }
    else if (pEntry != nullptr)
    {
        AttsSetAttr(handle, len, pValue);
        // An entry of input type is stored but gets no callback.
        if (pEntry->type == HID_REPORT_TYPE_FEATURE)
        {
            if (hidCb.pConfig->featureCback != nullptr)
            {
                hidCb.pConfig->featureCback(connId, pEntry->id, len, pValue);
            }
        }
        else if (pEntry->type == HID_REPORT_TYPE_OUTPUT)
        {
            output(connId, pEntry->id, len, pValue);
        }
    }
    // ATT_SUCCESS is answered in every case, including unknown handles and ignored writes.
    return ATT_SUCCESS;
}

extern "C" void HidResetState(void)
{
    hidCb = hidCb_t{};
}

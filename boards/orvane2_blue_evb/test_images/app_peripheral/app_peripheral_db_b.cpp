// Database B of the peripheral test image: a HID device (remote, keyboard
// and mouse reports) with its battery, which sits after the HID service;
// see app_peripheral_server.h.

#include "app_api.h"
#include "app_peripheral_db.h"
#include "app_peripheral_server.h"
#include "bas_api.h"
#include "hid_api.h"
#include "svc_batt.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "svc_hid.h"
#include "wsf_trace.h"

namespace
{

// The battery profile's timer: an id of the image's own, after its button
// timer's (APP_MSG_START).
constexpr uint8_t kBattTimerInd = APP_MSG_START + 2;

// The HID group covers 0x50 to 0x73: the battery follows it.
constexpr uint16_t kBattStartHdl = HID_END_HDL + 1;

enum : uint8_t
{
    kScCccIdx,
    kBootMouseCccIdx,
    kBootKeyboardCccIdx,
    kRemoteCccIdx,
    kKeyboardCccIdx,
    kMouseCccIdx,
    kBattCccIdx,
    kNumCccIdx
};

// The battery's entry takes the CCC handle as placed, at start.
attsCccSet_t g_cccSet[kNumCccIdx] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {HID_MOUSE_BOOT_IN_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HID_KEYBOARD_BOOT_IN_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HID_INPUT_REPORT_1_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HID_INPUT_REPORT_2_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HID_INPUT_REPORT_3_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {ATT_HANDLE_NONE, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
};

basCfg_t g_basCfg = {30, 1, 100};

constexpr uint8_t kRemoteId = 1;
constexpr uint8_t kKeyboardId = 2;
constexpr uint8_t kMouseId = 3;
constexpr uint8_t kBootKeyboardId = 0xFF;
constexpr uint8_t kBootMouseId = 0xFE;

// The keyboard's LEDs come through the boot keyboard output only: the
// output report (0x6D) is left out of the map, so its writes are accepted
// and ignored.
const hidReportIdMap_t g_reportIdMap[] = {
    {HID_REPORT_TYPE_INPUT, kRemoteId, HID_INPUT_REPORT_1_HDL},
    {HID_REPORT_TYPE_INPUT, kKeyboardId, HID_INPUT_REPORT_2_HDL},
    {HID_REPORT_TYPE_FEATURE, kKeyboardId, HID_FEATURE_REPORT_HDL},
    {HID_REPORT_TYPE_INPUT, kMouseId, HID_INPUT_REPORT_3_HDL},
    {HID_REPORT_TYPE_INPUT, kBootKeyboardId, HID_KEYBOARD_BOOT_IN_HDL},
    {HID_REPORT_TYPE_OUTPUT, kBootKeyboardId, HID_KEYBOARD_BOOT_OUT_HDL},
    {HID_REPORT_TYPE_INPUT, kBootMouseId, HID_MOUSE_BOOT_IN_HDL},
};

// Report descriptor: a consumer remote (id 1: one byte of buttons), a
// keyboard (id 2: modifiers, reserved, six keys; LEDs out) and a mouse
// (id 3: buttons, x, y).
uint8_t g_reportMap[] = {
    // Consumer control, id 1.
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08,
    0x09, 0xCD, 0x09, 0xE2, 0x09, 0xB5, 0x09, 0xB6, 0x09, 0xEA, 0x09, 0xE9, 0x09, 0x00, 0x09, 0x00,
    0x81, 0x02, 0xC0,
    // Keyboard, id 2.
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x02, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
    0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05,
    0x75, 0x01, 0x05, 0x08, 0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01,
    0x95, 0x06, 0x75, 0x08, 0x15, 0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00,
    0xC0,
    // Mouse, id 3.
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x03, 0x09, 0x01, 0xA1, 0x00, 0x05, 0x09, 0x19, 0x01,
    0x29, 0x03, 0x15, 0x00, 0x25, 0x01, 0x95, 0x03, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x05,
    0x81, 0x01, 0x05, 0x01, 0x09, 0x30, 0x09, 0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02,
    0x81, 0x06, 0xC0, 0xC0};
static_assert(sizeof(g_reportMap) <= HID_REPORT_MAP_MAX_LEN);

} // namespace

const uint8_t *const app_peripheral_report_map = g_reportMap;
const uint16_t app_peripheral_report_map_len = sizeof(g_reportMap);

namespace
{

void hidOutput(dmConnId_t, uint8_t id, uint16_t len, uint8_t *)
{
    WSF_TRACE_INFO2("HID output id %u len %u", id, len);
}

void hidFeature(dmConnId_t, uint8_t id, uint16_t len, uint8_t *)
{
    WSF_TRACE_INFO2("HID feature id %u len %u", id, len);
}

void hidInfo(dmConnId_t, uint8_t type, uint8_t value)
{
    WSF_TRACE_INFO2("HID info type %u value %u", type, value);
}

const hidConfig_t g_hidConfig = {g_reportIdMap, sizeof(g_reportIdMap) / sizeof(g_reportIdMap[0]),
                                 hidOutput, hidFeature, hidInfo};

// The initial report values.
void initReports()
{
    uint8_t zeros[8] = {};
    AttsSetAttr(HID_INPUT_REPORT_1_HDL, 1, zeros);
    AttsSetAttr(HID_INPUT_REPORT_2_HDL, 8, zeros);
    AttsSetAttr(HID_INPUT_REPORT_3_HDL, 3, zeros);
    AttsSetAttr(HID_OUTPUT_REPORT_HDL, 1, zeros);
    AttsSetAttr(HID_FEATURE_REPORT_HDL, 1, zeros);
}

// Sends a report when its CCC is enabled.
void sendReport(dmConnId_t connId, uint8_t cccIdx, uint8_t id, uint16_t len, uint8_t *pReport)
{
    if (AttsCccEnabled(connId, cccIdx) != 0)
    {
        HidSendInputReport(connId, id, len, pReport);
    }
}

void init(wsfHandlerId_t handlerId)
{
    BasInit(handlerId, &g_basCfg);
}

void start(attsCccCback_t cccCback)
{
    SvcBattSetStartHdl(kBattStartHdl);
    g_cccSet[kBattCccIdx].handle = SvcBattLevelCccHdl();
    AttsCccRegister(kNumCccIdx, g_cccSet, cccCback);
    SvcDisAddGroup();
    SvcHidAddGroup();
    SvcHidRegister(HidAttsWriteCback, nullptr);
    SvcBattAddGroup();
    SvcBattCbackRegister(BasReadCback, nullptr);
    HidInit(&g_hidConfig);
    AttsSetAttr(HID_REPORT_MAP_HDL, sizeof(g_reportMap), g_reportMap);
    initReports();
}

void procMsg(wsfMsgHdr_t *pMsg)
{
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->param);
    switch (pMsg->event)
    {
        case ATTS_HANDLE_VALUE_CNF:
        case DM_CONN_OPEN_IND:
        case kBattTimerInd:
            BasProcMsg(pMsg);
            break;
        case ATTS_CCC_STATE_IND:
        {
            const attsCccEvt_t *pEvt = AppMsgCcc(pMsg);
            if (pEvt->idx == kBattCccIdx)
            {
                pEvt->value == ATT_CLIENT_CFG_NOTIFY
                    ? BasMeasBattStart(connId, kBattTimerInd, kBattCccIdx)
                    : BasMeasBattStop(connId);
            }
            break;
        }
        case DM_CONN_CLOSE_IND:
            BasMeasBattStop(connId);
            break;
        default:
            break;
    }
}

// Button 1: the key "up" pressed on the keyboard (its boot report in boot
// protocol); button 2: play/pause on the remote.
void btn(dmConnId_t connId, uint8_t button)
{
    if (button == APP_UI_BTN_1_SHORT)
    {
        uint8_t report[8] = {0, 0, 0x52, 0, 0, 0, 0, 0};
        if (HidGetProtocolMode() == HID_PROTOCOL_MODE_BOOT)
        {
            sendReport(connId, kBootKeyboardCccIdx, kBootKeyboardId, sizeof(report), report);
        }
        else
        {
            sendReport(connId, kKeyboardCccIdx, kKeyboardId, sizeof(report), report);
        }
    }
    else if (button == APP_UI_BTN_2_SHORT)
    {
        uint8_t report[1] = {0x01};
        sendReport(connId, kRemoteCccIdx, kRemoteId, sizeof(report), report);
    }
}

} // namespace

const app_peripheral_db_t app_peripheral_db_b = {init, start, procMsg, btn};

// The HID application; see hidapp_api.h.
//
// It follows the shape every application has (app_dispatch.h): its DM and
// ATT callbacks copy the stack's events into messages for HidAppHandler,
// which passes them to the peripheral role and its security, then to the
// application's own processing; CCC changes are only stored in the bond
// record. The P-256 key arrives as a message: it is installed, then
// advertising set up.

#include "hidapp_api.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "bas_api.h"
#include "hid_api.h"
#include "smp_api.h"
#include "svc_batt.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "svc_hid.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t hidAppAdvCfg = {
    {60000, 0, 0}, // 60 s fast, then without end
    {64, 1600, 0}, // 40 ms, 1 s
};

const appSlaveCfg_t hidAppSlaveCfg = {1};

const appSecCfg_t hidAppSecCfg = {
    SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, // bonding, LE secure connections
    0,                                     // no key from the host
    SMP_KEY_DIST_ENC,                      // our encryption key
    FALSE,                                 // no out-of-band data
    TRUE,                                  // ask a bonded host for security
};

const appUpdateCfg_t hidAppUpdateCfg = {0, 640, 800, 3, 600, 5};

basCfg_t hidAppBasCfg = {30, 1, 100};

// ---- Advertising data ----

// clang-format off
const uint8_t hidAppAdvDataDisc[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x03, DM_ADV_TYPE_MANUFACTURER, 0x5F, 0x00, // company 0x005F
    0x03, DM_ADV_TYPE_16_UUID, 0x12, 0x18,      // Human Interface Device
};

const uint8_t hidAppScanDataDisc[] = {
    0x08, DM_ADV_TYPE_LOCAL_NAME, 'H', 'I', 'D', ' ', 'A', 'p', 'p',
};

// The report descriptor: report 1 the consumer remote (one byte, a bit
// per key: Play/Pause 0, Scan Next 2, Scan Previous 3, Volume Down 4,
// Volume Up 5), report 2 the keyboard (input: modifiers, a reserved byte,
// six keys; output: five LEDs; feature: one byte), report 3 the mouse
// (two buttons, X, Y).
const uint8_t hidAppReportMap[] = {
    0x05, 0x0C,       // Usage Page (Consumer)
    0x09, 0x01,       // Usage (Consumer Control)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x01,       //   Report ID (1)
    0x15, 0x00,       //   Logical Minimum (0)
    0x25, 0x01,       //   Logical Maximum (1)
    0x75, 0x01,       //   Report Size (1)
    0x95, 0x01,       //   Report Count (1)
    0x09, 0xCD,       //   Usage (Play/Pause)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)        bit 0
    0x81, 0x01,       //   Input (Constant)                        bit 1
    0x09, 0xB5,       //   Usage (Scan Next Track)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)        bit 2
    0x09, 0xB6,       //   Usage (Scan Previous Track)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)        bit 3
    0x09, 0xEA,       //   Usage (Volume Decrement)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)        bit 4
    0x09, 0xE9,       //   Usage (Volume Increment)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)        bit 5
    0x95, 0x02,       //   Report Count (2)
    0x81, 0x01,       //   Input (Constant)                        bits 6, 7
    0xC0,             // End Collection

    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x06,       // Usage (Keyboard)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x02,       //   Report ID (2)
    0x05, 0x07,       //   Usage Page (Keyboard)
    0x19, 0xE0,       //   Usage Minimum (Left Control)
    0x29, 0xE7,       //   Usage Maximum (Right GUI)
    0x15, 0x00,       //   Logical Minimum (0)
    0x25, 0x01,       //   Logical Maximum (1)
    0x75, 0x01,       //   Report Size (1)
    0x95, 0x08,       //   Report Count (8)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)        modifiers
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x01,       //   Report Count (1)
    0x81, 0x01,       //   Input (Constant)                        reserved
    0x05, 0x08,       //   Usage Page (LEDs)
    0x19, 0x01,       //   Usage Minimum (Num Lock)
    0x29, 0x05,       //   Usage Maximum (Kana)
    0x75, 0x01,       //   Report Size (1)
    0x95, 0x05,       //   Report Count (5)
    0x91, 0x02,       //   Output (Data, Variable, Absolute)       LEDs
    0x75, 0x03,       //   Report Size (3)
    0x95, 0x01,       //   Report Count (1)
    0x91, 0x01,       //   Output (Constant)                       padding
    0x05, 0x07,       //   Usage Page (Keyboard)
    0x19, 0x00,       //   Usage Minimum (0)
    0x29, 0x65,       //   Usage Maximum (Application)
    0x15, 0x00,       //   Logical Minimum (0)
    0x25, 0x65,       //   Logical Maximum (101)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x06,       //   Report Count (6)
    0x81, 0x00,       //   Input (Data, Array)                     keys
    0x06, 0x00, 0xFF, //   Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,       //   Usage (1)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x01,       //   Report Count (1)
    0xB1, 0x02,       //   Feature (Data, Variable, Absolute)
    0xC0,             // End Collection

    0x05, 0x01,       // Usage Page (Generic Desktop)
    0x09, 0x02,       // Usage (Mouse)
    0xA1, 0x01,       // Collection (Application)
    0x85, 0x03,       //   Report ID (3)
    0x09, 0x01,       //   Usage (Pointer)
    0xA1, 0x00,       //   Collection (Physical)
    0x05, 0x09,       //     Usage Page (Button)
    0x19, 0x01,       //     Usage Minimum (1)
    0x29, 0x02,       //     Usage Maximum (2)
    0x15, 0x00,       //     Logical Minimum (0)
    0x25, 0x01,       //     Logical Maximum (1)
    0x75, 0x01,       //     Report Size (1)
    0x95, 0x02,       //     Report Count (2)
    0x81, 0x02,       //     Input (Data, Variable, Absolute)      buttons
    0x75, 0x06,       //     Report Size (6)
    0x95, 0x01,       //     Report Count (1)
    0x81, 0x01,       //     Input (Constant)                      padding
    0x05, 0x01,       //     Usage Page (Generic Desktop)
    0x09, 0x30,       //     Usage (X)
    0x09, 0x31,       //     Usage (Y)
    0x15, 0x81,       //     Logical Minimum (-127)
    0x25, 0x7F,       //     Logical Maximum (127)
    0x75, 0x08,       //     Report Size (8)
    0x95, 0x02,       //     Report Count (2)
    0x81, 0x06,       //     Input (Data, Variable, Relative)      X, Y
    0xC0,             //   End Collection
    0xC0,             // End Collection
};
// clang-format on
static_assert(sizeof(hidAppReportMap) <= HID_REPORT_MAP_MAX_LEN);

// ---- Reports ----

constexpr uint8_t HIDAPP_REMOTE_REPORT_ID = 1;
constexpr uint8_t HIDAPP_KEYBOARD_REPORT_ID = 2;
constexpr uint8_t HIDAPP_MOUSE_REPORT_ID = 3;
constexpr uint8_t HIDAPP_BOOT_KEYBOARD_REPORT_ID = 0xFF;
constexpr uint8_t HIDAPP_BOOT_MOUSE_REPORT_ID = 0xFE;

constexpr uint8_t HIDAPP_REMOTE_LEN = 1;
constexpr uint8_t HIDAPP_KEYBOARD_LEN = 2 + HIDAPP_KEYBOARD_KEYS;
constexpr uint8_t HIDAPP_MOUSE_LEN = 3;

const hidReportIdMap_t hidAppReportIdSet[] = {
    {HID_REPORT_TYPE_INPUT, HIDAPP_REMOTE_REPORT_ID, HID_INPUT_REPORT_1_HDL},
    {HID_REPORT_TYPE_INPUT, HIDAPP_KEYBOARD_REPORT_ID, HID_INPUT_REPORT_2_HDL},
    {HID_REPORT_TYPE_OUTPUT, HIDAPP_KEYBOARD_REPORT_ID, HID_OUTPUT_REPORT_HDL},
    {HID_REPORT_TYPE_FEATURE, HIDAPP_KEYBOARD_REPORT_ID, HID_FEATURE_REPORT_HDL},
    {HID_REPORT_TYPE_INPUT, HIDAPP_MOUSE_REPORT_ID, HID_INPUT_REPORT_3_HDL},
    {HID_REPORT_TYPE_INPUT, HIDAPP_BOOT_KEYBOARD_REPORT_ID, HID_KEYBOARD_BOOT_IN_HDL},
    {HID_REPORT_TYPE_OUTPUT, HIDAPP_BOOT_KEYBOARD_REPORT_ID, HID_KEYBOARD_BOOT_OUT_HDL},
    {HID_REPORT_TYPE_INPUT, HIDAPP_BOOT_MOUSE_REPORT_ID, HID_MOUSE_BOOT_IN_HDL},
};

// The host's output and feature reports are accepted and not used.
void hidAppOutputCback(dmConnId_t, uint8_t, uint16_t, uint8_t *) {}
void hidAppFeatureCback(dmConnId_t, uint8_t, uint16_t, uint8_t *) {}

const hidConfig_t hidAppHidConfig = {
    hidAppReportIdSet,
    sizeof(hidAppReportIdSet) / sizeof(hidAppReportIdSet[0]),
    hidAppOutputCback,
    hidAppFeatureCback,
    hidAppInfoCback,
};

// ---- GATT ----

enum
{
    HIDAPP_GATT_SC_CCC_IDX,      // the GATT service changed CCC
    HIDAPP_MBI_CCC_HDL,          // boot mouse input
    HIDAPP_KBI_CCC_HDL,          // boot keyboard input
    HIDAPP_IN_REMOTE_CCC_HDL,    // remote input
    HIDAPP_IN_KEYBOARD_CCC_HDL,  // keyboard input
    HIDAPP_IN_MOUSE_CCC_HDL,     // mouse input
    HIDAPP_BATT_LVL_CCC_IDX,     // battery level
    HIDAPP_NUM_CCC_IDX
};

// The battery level's CCC where the battery group is placed.
constexpr uint16_t HIDAPP_BATT_LVL_CCC_HDL = HIDAPP_BATT_START_HDL + (BATT_LVL_CH_CCC_HDL - BATT_START_HDL);
static_assert(HIDAPP_BATT_START_HDL > HID_END_HDL, "the battery group lies after HID");

attsCccSet_t hidAppCccSet[HIDAPP_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {HID_MOUSE_BOOT_IN_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HID_KEYBOARD_BOOT_IN_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HID_INPUT_REPORT_1_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HID_INPUT_REPORT_2_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HID_INPUT_REPORT_3_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {HIDAPP_BATT_LVL_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
};

// ---- Test keys ----

enum class Kind : uint8_t
{
    Remote,
    Mouse,
    Keyboard
};

struct TestKey
{
    const char *pText;
    Kind kind;
    uint8_t press; // remote bits, mouse buttons or key code
};

const TestKey kTestKeys[] = {
    {"HidApp Test Button: Remote Play/Pause", Kind::Remote, 0x01},
    {"HidApp Test Button: Remote Scan Next", Kind::Remote, 0x04},
    {"HidApp Test Button: Remote Scan Previous", Kind::Remote, 0x08},
    {"HidApp Test Button: Remote Volume Down", Kind::Remote, 0x10},
    {"HidApp Test Button: Remote Volume Up", Kind::Remote, 0x20},
    {"HidApp Test Button: Mouse Left", Kind::Mouse, 0x01},
    {"HidApp Test Button: Mouse Right", Kind::Mouse, 0x02},
    {"HidApp Test Button: Keyboard Up", Kind::Keyboard, 0x52},
    {"HidApp Test Button: Keyboard Down", Kind::Keyboard, 0x51},
    {"HidApp Test Button: Keyboard Left", Kind::Keyboard, 0x50},
    {"HidApp Test Button: Keyboard Right", Kind::Keyboard, 0x4F},
};
constexpr uint8_t kNumTestKeys = sizeof(kTestKeys) / sizeof(kTestKeys[0]);

// ---- Control block ----

constexpr uint8_t HIDAPP_TX_FLAGS_READY = 0x01;   // no notification in flight
constexpr uint8_t HIDAPP_TX_FLAGS_PENDING = 0x02; // a report waits to be sent

struct
{
    wsfHandlerId_t handlerId;
    uint8_t buttonMask;
    uint8_t xDisplacement;
    uint8_t yDisplacement;
    uint8_t devSpecific;
    uint8_t modifier;
    uint8_t keys[HIDAPP_KEYBOARD_KEYS];
    uint8_t btnData;
    uint8_t testBtnState;
    uint8_t reportId;
    uint8_t txFlags;
    uint8_t protocolMode;
    uint8_t hostSuspended;
} hidAppCb;

// ---- Sending ----

// Sends the kept report when its input is on and nothing is in flight; an
// input that is off drops it.
void hidAppTrySend(dmConnId_t connId)
{
    uint8_t report[HIDAPP_KEYBOARD_LEN];
    uint8_t cccIdx;
    uint8_t id;
    uint8_t len;
    const bool boot = HidGetProtocolMode() == HID_PROTOCOL_MODE_BOOT;
    switch (hidAppCb.reportId)
    {
        case HIDAPP_REMOTE_REPORT_ID:
            cccIdx = HIDAPP_IN_REMOTE_CCC_HDL;
            id = HIDAPP_REMOTE_REPORT_ID;
            report[0] = hidAppCb.btnData;
            len = HIDAPP_REMOTE_LEN;
            break;
        case HIDAPP_KEYBOARD_REPORT_ID:
            cccIdx = boot ? HIDAPP_KBI_CCC_HDL : HIDAPP_IN_KEYBOARD_CCC_HDL;
            id = boot ? HIDAPP_BOOT_KEYBOARD_REPORT_ID : HIDAPP_KEYBOARD_REPORT_ID;
            report[0] = hidAppCb.modifier;
            report[1] = 0;
            std::memcpy(&report[2], hidAppCb.keys, HIDAPP_KEYBOARD_KEYS);
            len = HIDAPP_KEYBOARD_LEN;
            break;
        case HIDAPP_MOUSE_REPORT_ID:
            cccIdx = boot ? HIDAPP_MBI_CCC_HDL : HIDAPP_IN_MOUSE_CCC_HDL;
            id = boot ? HIDAPP_BOOT_MOUSE_REPORT_ID : HIDAPP_MOUSE_REPORT_ID;
            report[0] = hidAppCb.buttonMask;
            report[1] = hidAppCb.xDisplacement;
            report[2] = hidAppCb.yDisplacement;
            len = HIDAPP_MOUSE_LEN;
            break;
        default:
            return;
    }
    if (!AttsCccEnabled(connId, cccIdx))
    {
        hidAppCb.txFlags &= static_cast<uint8_t>(~HIDAPP_TX_FLAGS_PENDING);
        return;
    }
    const uint8_t both = HIDAPP_TX_FLAGS_READY | HIDAPP_TX_FLAGS_PENDING;
    if ((hidAppCb.txFlags & both) == both)
    {
        hidAppCb.txFlags &= static_cast<uint8_t>(~both);
        HidSendInputReport(connId, id, len, report);
    }
}

// A report event: kept, then sent when it can be.
void hidAppReport(uint8_t reportId, dmConnId_t connId)
{
    hidAppCb.reportId = reportId;
    hidAppCb.txFlags |= HIDAPP_TX_FLAGS_PENDING;
    hidAppTrySend(connId);
}

// Nothing in flight and nothing kept: a link opened or closed.
void hidAppTxReset()
{
    hidAppCb.txFlags = HIDAPP_TX_FLAGS_READY;
}

void hidAppSendTestKey(bool press)
{
    const TestKey &key = kTestKeys[hidAppCb.testBtnState];
    const uint8_t value = press ? key.press : 0;
    switch (key.kind)
    {
        case Kind::Remote:
            HidAppRemoteReportEvent(value);
            break;
        case Kind::Mouse:
            HidAppMouseReportEvent(value, 0, 0);
            break;
        case Kind::Keyboard:
            HidAppKeyboardReportEvent(0, &value, 1);
            break;
    }
}

// ---- Processing ----

void hidAppSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, sizeof(hidAppAdvDataDisc),
                  const_cast<uint8_t *>(hidAppAdvDataDisc));
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(hidAppScanDataDisc),
                  const_cast<uint8_t *>(hidAppScanDataDisc));
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, sizeof(hidAppAdvDataDisc),
                  const_cast<uint8_t *>(hidAppAdvDataDisc));
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(hidAppScanDataDisc),
                  const_cast<uint8_t *>(hidAppScanDataDisc));
    AppAdvStart(APP_MODE_AUTO_INIT);
}

void hidAppProcMsg(wsfMsgHdr_t *pMsg)
{
    uint8_t ui = AppProcCommonMsg(pMsg);
    switch (pMsg->event)
    {
        case ATTS_HANDLE_VALUE_CNF:
            // Whatever its status, nothing is in flight any more: a failed
            // notification is lost, and the kept report goes out.
            hidAppCb.txFlags |= HIDAPP_TX_FLAGS_READY;
            hidAppTrySend(static_cast<dmConnId_t>(pMsg->param));
            break;
        case DM_ADV_START_IND:
        case DM_ADV_STOP_IND:
            ui = APP_UI_NONE; // advertising is not shown
            break;
        case DM_CONN_OPEN_IND:
            // Every new host finds the device in report protocol: a boot
            // protocol the last host chose ends with its link.
            HidSetProtocolMode(HID_PROTOCOL_MODE_REPORT);
            hidAppTxReset();
            break;
        case DM_CONN_CLOSE_IND:
            hidAppTxReset();
            break;
        case DM_SEC_ECC_KEY_IND:
            hidAppSetup(); // the framework installed the key pair
            break;
        default:
            break;
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

// ---- Callbacks ----

void hidAppDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(hidAppCb.handlerId, pDmEvt);
}

void hidAppAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(hidAppCb.handlerId, pEvt);
}

void hidAppCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
}

void hidAppBtnCback(uint8_t btn)
{
    if (AppPairingBtn(btn))
    {
        return;
    }
    if (AppConnIsOpen() == DM_CONN_ID_NONE)
    {
        AppPeripheralBtnIdle(btn);
        return;
    }
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            hidAppSendTestKey(true);
            APP_TRACE_INFO0("HidApp: Test Button Sent");
            hidAppSendTestKey(false);
            break;
        case APP_UI_BTN_2_SHORT:
            hidAppCb.testBtnState =
                static_cast<uint8_t>((hidAppCb.testBtnState + 1) % kNumTestKeys);
            APP_TRACE_INFO1("%s", kTestKeys[hidAppCb.testBtnState].pText);
            break;
        case APP_UI_BTN_1_MED:
        case APP_UI_BTN_1_LONG:
        case APP_UI_BTN_1_EX_LONG:
        case APP_UI_BTN_2_MED:
        case APP_UI_BTN_2_LONG:
        case APP_UI_BTN_2_EX_LONG:
            hidAppSendTestKey(false);
            break;
        default:
            break;
    }
}

// The reports' values before the first report.
void hidAppReportInit()
{
    uint8_t zeros[HIDAPP_KEYBOARD_LEN] = {};
    AttsSetAttr(HID_INPUT_REPORT_1_HDL, HIDAPP_REMOTE_LEN, zeros);
    AttsSetAttr(HID_INPUT_REPORT_2_HDL, HIDAPP_KEYBOARD_LEN, zeros);
    AttsSetAttr(HID_INPUT_REPORT_3_HDL, HIDAPP_MOUSE_LEN, zeros);
    AttsSetAttr(HID_OUTPUT_REPORT_HDL, 1, zeros);
    AttsSetAttr(HID_FEATURE_REPORT_HDL, 1, zeros);
}

} // namespace

// ---- Entry points ----

extern "C" void HidAppRemoteReportEvent(uint8_t buttons)
{
    const dmConnId_t connId = AppConnIsOpen();
    if (connId == DM_CONN_ID_NONE)
    {
        return;
    }
    hidAppCb.btnData = buttons;
    hidAppReport(HIDAPP_REMOTE_REPORT_ID, connId);
}

extern "C" void HidAppKeyboardReportEvent(uint8_t modifier, const uint8_t *pKeys, uint8_t count)
{
    const dmConnId_t connId = AppConnIsOpen();
    if (connId == DM_CONN_ID_NONE)
    {
        return;
    }
    hidAppCb.modifier = modifier;
    std::memset(hidAppCb.keys, 0, sizeof(hidAppCb.keys));
    if (pKeys != nullptr)
    {
        std::memcpy(hidAppCb.keys, pKeys, count < HIDAPP_KEYBOARD_KEYS ? count : HIDAPP_KEYBOARD_KEYS);
    }
    hidAppReport(HIDAPP_KEYBOARD_REPORT_ID, connId);
}

extern "C" void HidAppMouseReportEvent(uint8_t buttons, uint8_t x, uint8_t y)
{
    const dmConnId_t connId = AppConnIsOpen();
    if (connId == DM_CONN_ID_NONE)
    {
        return;
    }
    hidAppCb.buttonMask = buttons;
    hidAppCb.xDisplacement = x;
    hidAppCb.yDisplacement = y;
    hidAppCb.devSpecific = 0;
    hidAppReport(HIDAPP_MOUSE_REPORT_ID, connId);
}

extern "C" void hidAppInfoCback(dmConnId_t, uint8_t type, uint8_t value)
{
    if (type == HID_INFO_PROTOCOL_MODE)
    {
        hidAppCb.protocolMode = value;
    }
    else if (type == HID_INFO_CONTROL_POINT)
    {
        hidAppCb.hostSuspended = value == HID_CONTROL_POINT_SUSPEND ? TRUE : FALSE;
    }
}

extern "C" void HidAppHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("HidAppHandlerInit");
    std::memset(&hidAppCb, 0, sizeof(hidAppCb));
    hidAppCb.txFlags = HIDAPP_TX_FLAGS_READY;
    hidAppCb.handlerId = handlerId;

    pAppSlaveCfg = &hidAppSlaveCfg;
    pAppAdvCfg = &hidAppAdvCfg;
    pAppSecCfg = &hidAppSecCfg;
    pAppUpdateCfg = &hidAppUpdateCfg;
    AppSlaveInit();
    AppCommonResetState();

    BasInit(handlerId, &hidAppBasCfg);
}

extern "C" void HidAppHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("HidApp got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, hidAppProcMsg);
}

extern "C" void HidAppStart(void)
{
    DmRegister(hidAppDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, hidAppDmCback);
    AttRegister(hidAppAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(HIDAPP_NUM_CCC_IDX, hidAppCccSet, hidAppCccCback);
    AppUiBtnRegister(hidAppBtnCback);
    SvcCoreAddGroup();
    SvcDisAddGroup();
    SvcHidAddGroup();
    SvcHidRegister(HidAttsWriteCback, nullptr);
    SvcBattSetStartHdl(HIDAPP_BATT_START_HDL);
    SvcBattAddGroup();
    SvcBattCbackRegister(BasReadCback, nullptr);
    HidInit(&hidAppHidConfig);
    AttsSetAttr(HID_REPORT_MAP_HDL, sizeof(hidAppReportMap), const_cast<uint8_t *>(hidAppReportMap));
    hidAppReportInit();
    DmDevReset();
}

extern "C" void HidAppResetState(void)
{
    std::memset(&hidAppCb, 0, sizeof(hidAppCb));
}

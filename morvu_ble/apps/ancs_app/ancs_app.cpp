// The notification-center application; see ancs_app.h.
//
// It follows the shape every application has (app_dispatch.h): its DM, ATT
// and CCC callbacks copy the stack's events into messages for AncsHandler,
// which passes them to the framework modules it initialised (the
// peripheral role with its security, and discovery) and then to the
// application's own processing. Only the P-256 key is taken in the DM
// callback itself: the key is installed and advertising set up at once.
//
// Discovery waits for security, and for the notification client's
// discovery timer (3 s after the link opened): the framework's start on the
// first secure event is let pass until then, and the timer's event starts
// it (or asks the phone for security first).
//
// Buttons (codes of app_ui.h; the image has none, the framework's
// AppUiBtnTest gives them): with a link, 1 long closes it; without one,
// 1 short advertises, 1 medium makes the device bondable and advertises
// discoverably, 1 long deletes every bond and advertises.

#include "ancs_app.h"

#include <cstring>

#include "ancc_api.h"
#include "app_api.h"
#include "app_common.h"
#include "gatt_api.h"
#include "smp_api.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t ancsAdvCfg = {
    {60000, 0, 0}, // 60 s
    {800, 0, 0},   // 500 ms
};

const appSlaveCfg_t ancsSlaveCfg = {1};

const appSecCfg_t ancsSecCfg = {
    SMP_AUTH_BOND_FLAG, // bonding
    0,                  // no keys of the phone's
    SMP_KEY_DIST_ENC,   // our encryption key
    FALSE,              // no out-of-band data
    FALSE,              // the phone starts security
};

smpCfg_t ancsSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

const appUpdateCfg_t ancsUpdateCfg = {3000, 6, 15, 0, 600, 5};

const appDiscCfg_t ancsDiscCfg = {TRUE};

const appCfg_t ancsAppCfg = {FALSE, FALSE};

anccCfg_t ancsAnccCfg = {200}; // one attribute request every 200 ms

// ---- Advertising data ----

// clang-format off
const uint8_t ancsAdvData[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x02, DM_ADV_TYPE_TX_POWER, 0x00, // 0 dBm
    0x03, DM_ADV_TYPE_16_UUID, 0x0A, 0x18, // Device Information
    0x05, DM_ADV_TYPE_LOCAL_NAME, 'A', 'N', 'C', 'S',
};

// The notification service asked for (service solicitation), so that the
// phone offers it to us.
const uint8_t ancsScanData[] = {
    0x11, 0x15,
    0xD0, 0x00, 0x2D, 0x12, 0x1E, 0x4B, 0x0F, 0xA4,
    0x99, 0x4E, 0xCE, 0xB5, 0x31, 0xF4, 0x05, 0x79,
};
// clang-format on
static_assert(sizeof(ancsAdvData) == 16 && sizeof(ancsScanData) == 18);

// ---- GATT ----

enum
{
    ANCS_GATT_SC_CCC_IDX, // the GATT service changed CCC
    ANCS_NUM_CCC_IDX
};

attsCccSet_t ancsCccSet[ANCS_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
};

// Discovery steps, one per peer service.
enum
{
    ANCS_DISC_GATT_SVC,
    ANCS_DISC_ANCS_SVC,
    ANCS_DISC_SVC_MAX
};

// The handle list: the GATT part, then the notification service's.
constexpr uint8_t ANCS_DISC_GATT_START = 0;
constexpr uint8_t ANCS_DISC_ANCS_START = ANCS_DISC_GATT_START + GATT_HDL_LIST_LEN;
constexpr uint8_t ANCS_DISC_HDL_LIST_LEN = ANCS_DISC_ANCS_START + ANCC_HDL_LIST_LEN;
static_assert(ANCS_DISC_HDL_LIST_LEN == 7 && ANCS_DISC_HDL_LIST_LEN <= APP_DISC_HDL_LIST_MAX);

// Service Changed indicates only; both notification-service values notify.
const uint8_t ancsIndicate[] = {0x02, 0x00};
const uint8_t ancsNotify[] = {0x01, 0x00};

attcDiscCfg_t ancsDiscCfgList[] = {
    {ancsIndicate, sizeof(ancsIndicate), ANCS_DISC_GATT_START + GATT_SC_CCC_HDL_IDX},
    {ancsNotify, sizeof(ancsNotify), ANCS_DISC_ANCS_START + ANCC_NOTIFICATION_SOURCE_CCC_HDL_IDX},
    {ancsNotify, sizeof(ancsNotify), ANCS_DISC_ANCS_START + ANCC_DATA_SOURCE_CCC_HDL_IDX},
};
constexpr uint8_t ANCS_DISC_CFG_LIST_LEN = sizeof(ancsDiscCfgList) / sizeof(ancsDiscCfgList[0]);

// ---- Control block ----

struct
{
    uint16_t hdlList[APP_DISC_HDL_LIST_MAX];
    wsfHandlerId_t handlerId;
    uint8_t discState;
    uint16_t connInterval; // not used
    bool_t discDue;        // the discovery timer fired on this link
} ancsCb;

uint16_t *const pGattHdlList = &ancsCb.hdlList[ANCS_DISC_GATT_START];
uint16_t *const pAncsHdlList = &ancsCb.hdlList[ANCS_DISC_ANCS_START];

static_assert(ANCC_ACTION_TIMER_IND == 160 && ANCC_DISCOVER_TIMER_IND == 161);

// ---- Printing ----

const char kRule[] = "************************************************************";

const char *categoryLine(uint8_t category)
{
    static const char *const kLines[] = {
        "* Category        = Other",
        "* Category        = Incoming Call",
        "* Category        = Missed Call",
        "* Category        = Voice Mail",
        "* Category        = Social",
        "* Category        = Schedule",
        "* Category        = Email",
        "* Category        = News",
        "* Category        = Health and Fitness",
        "* Category        = Business and Finance",
        "* Category        = Location",
        "* Category        = Entertainment",
    };
    return category < sizeof(kLines) / sizeof(kLines[0]) ? kLines[category] : nullptr;
}

const char *eventLine(uint8_t event)
{
    static const char *const kLines[] = {
        "* Event ID        = Added",
        "* Event ID        = Modified",
        "* Event ID        = Removed",
    };
    return event < sizeof(kLines) / sizeof(kLines[0]) ? kLines[event] : nullptr;
}

// The label of a printed attribute, or null for one printed not at all.
const char *attrLabel(uint8_t attrId)
{
    switch (attrId)
    {
        case BLE_ANCS_NOTIF_ATTR_ID_TITLE:
            return "* Title           = ";
        case BLE_ANCS_NOTIF_ATTR_ID_SUBTITLE:
            return "* Subtitle        = ";
        case BLE_ANCS_NOTIF_ATTR_ID_MESSAGE:
            return "* Message         = ";
        case BLE_ANCS_NOTIF_ATTR_ID_DATE:
            return "* Date & Time     = ";
        case BLE_ANCS_NOTIF_ATTR_ID_POSITIVE_ACTION_LABEL:
            return "* Positive Action = ";
        case BLE_ANCS_NOTIF_ATTR_ID_NEGATIVE_ACTION_LABEL:
            return "* Negative Action = ";
        default:
            return nullptr;
    }
}

// The header of a notification, from the copy kept when it was requested.
void printHeader(const ancc_notif_t &n)
{
    APP_TRACE_INFO0(kRule);
    APP_TRACE_INFO0("* Notification Received ");
    APP_TRACE_INFO1("* UID             = %u", static_cast<unsigned>(n.notification_uid));
    if (const char *line = categoryLine(n.category_id))
    {
        APP_TRACE_INFO1("%s", line);
    }
    if (const char *line = eventLine(n.event_id))
    {
        APP_TRACE_INFO1("%s", line);
    }
    APP_TRACE_INFO0("* EventFlags      = ");
    static const char *const kFlags[] = {"Silent ", "Important ", "PreExisting ",
                                         "PositiveAction ", "NegativeAction "};
    for (uint8_t bit = 0; bit < sizeof(kFlags) / sizeof(kFlags[0]); bit++)
    {
        if (n.event_flags & (1u << bit))
        {
            APP_TRACE_INFO1("%s", kFlags[bit]);
        }
    }
    APP_TRACE_INFO1("* Category Count  = %d", n.category_count);
}

void ancsAttrCback(active_notif_t *pAttr)
{
    if (pAttr->attrId == BLE_ANCS_NOTIF_ATTR_ID_APP_IDENTIFIER)
    {
        printHeader(pAttr->notif);
        return;
    }
    const char *label = attrLabel(pAttr->attrId);
    if (label != nullptr && pAttr->attrLength != 0)
    {
        AppTraceValueText(label, &pAttr->attrDataBuf[pAttr->parseIndex], pAttr->attrLength);
    }
}

void ancsNotiCmplCback(active_notif_t *, uint32_t)
{
    APP_TRACE_INFO0(kRule);
}

void ancsNotiRemoveCback(ancc_notif_t *pNoti)
{
    APP_TRACE_INFO1("Nofity removed, category_id = %d", pNoti->category_id);
}

// ---- Message processing ----

void ancsSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, sizeof(ancsAdvData), const_cast<uint8_t *>(ancsAdvData));
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(ancsScanData),
                  const_cast<uint8_t *>(ancsScanData));
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, sizeof(ancsAdvData), const_cast<uint8_t *>(ancsAdvData));
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(ancsScanData),
                  const_cast<uint8_t *>(ancsScanData));
    AppAdvStart(APP_MODE_AUTO_INIT);
}

void ancsValueUpdate(attEvt_t *pMsg)
{
    APP_TRACE_INFO0("------------ATTC_HANDLE_VALUE_NTF/IND------------");
    const uint16_t h = pMsg->handle;
    if (h != ATT_HANDLE_NONE && (h == pAncsHdlList[ANCC_NOTIFICATION_SOURCE_HDL_IDX] ||
                                 h == pAncsHdlList[ANCC_DATA_SOURCE_HDL_IDX] ||
                                 h == pAncsHdlList[ANCC_CONTROL_POINT_HDL_IDX]))
    {
        AnccNtfValueUpdate(pAncsHdlList, pMsg, ANCC_ACTION_TIMER_IND);
    }
    else
    {
        APP_TRACE_INFO0("Data received from other other handle");
    }
    if (pMsg->hdr.status == ATT_SUCCESS)
    {
        GattValueUpdate(pGattHdlList, pMsg);
    }
}

void ancsProcMsg(wsfMsgHdr_t *pMsg)
{
    const uint8_t ui = AppProcCommonMsg(pMsg);
    switch (pMsg->event)
    {
        case DM_SEC_ECC_KEY_IND:
            // The framework installed the key pair: advertising set up.
            ancsSetup();
            break;
        case ATTC_READ_RSP:
        case ATTC_HANDLE_VALUE_NTF:
        case ATTC_HANDLE_VALUE_IND:
            if (attEvt_t *pAtt = AppMsgAtt(pMsg))
            {
                ancsValueUpdate(pAtt);
            }
            break;
        case ATTC_WRITE_RSP:
            APP_TRACE_INFO0("------------ATTC_WRITE_RSP------------");
            break;
        case ATTS_CCC_STATE_IND:
            if (attsCccEvt_t *pCcc = AppMsgCcc(pMsg))
            {
                APP_TRACE_INFO3("ccc state ind value:%d handle:%d idx:%d", pCcc->value,
                                pCcc->handle, pCcc->idx);
            }
            break;
        case DM_CONN_OPEN_IND:
            ancsCb.discDue = FALSE;
            AnccConnOpen(static_cast<dmConnId_t>(pMsg->param), pAncsHdlList);
            break;
        case DM_CONN_CLOSE_IND:
            ancsCb.discDue = FALSE;
            AnccConnClose();
            break;
        case DM_SEC_PAIR_CMPL_IND:
            APP_TRACE_INFO1("------------MTU SIZE = %d------------",
                            AttGetMtu(static_cast<dmConnId_t>(pMsg->param)));
            break;
        case ANCC_ACTION_TIMER_IND:
            AnccActionHandler(ANCC_ACTION_TIMER_IND);
            break;
        case ANCC_DISCOVER_TIMER_IND:
            ancsCb.discDue = TRUE;
            AnccStartServiceDiscovery();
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

void ancsDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(ancsCb.handlerId, pDmEvt);
}

void ancsAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(ancsCb.handlerId, pEvt);
}

void ancsCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
    AppMsgSendCcc(ancsCb.handlerId, pEvt);
}

void ancsBtnCback(uint8_t btn)
{
    APP_TRACE_INFO1("btn = %d", btn);
    if (AppPairingBtn(btn))
    {
        return;
    }
    const dmConnId_t connId = AppConnIsOpen();
    if (connId != DM_CONN_ID_NONE)
    {
        if (btn == APP_UI_BTN_1_LONG)
        {
            AppConnClose(connId);
        }
        return;
    }
    AppPeripheralBtnIdle(btn);
}

void ancsConfigure(dmConnId_t connId, uint8_t status)
{
    AppDiscConfigure(connId, status, ANCS_DISC_CFG_LIST_LEN, ancsDiscCfgList,
                     ANCS_DISC_HDL_LIST_LEN, ancsCb.hdlList);
}

void ancsDiscNext(dmConnId_t connId)
{
    ancsCb.discState++;
    if (ancsCb.discState == ANCS_DISC_ANCS_SVC)
    {
        AnccSvcDiscover(connId, pAncsHdlList);
        APP_TRACE_INFO0("Discovering ANCS.");
        return;
    }
    AppDiscComplete(connId, APP_DISC_CMPL);
    APP_TRACE_INFO0("Finished ANCS discovering.");
    APP_TRACE_INFO0("Disc CFG start.");
    ancsConfigure(connId, APP_DISC_CFG_START);
}

void ancsDiscCback(dmConnId_t connId, uint8_t status)
{
    switch (status)
    {
        case APP_DISC_INIT:
            AppDiscSetHdlList(connId, ANCS_DISC_HDL_LIST_LEN, ancsCb.hdlList);
            break;
        case APP_DISC_SEC_REQUIRED:
            AppSlaveSecurityReq(connId);
            break;
        case APP_DISC_START:
            // Not before the notification client's discovery timer: its
            // event starts discovery again.
            if (!ancsCb.discDue)
            {
                break;
            }
            ancsCb.discState = ANCS_DISC_GATT_SVC;
            GattDiscover(connId, pGattHdlList);
            break;
        case APP_DISC_FAILED:
            APP_TRACE_INFO1("!!!!!Disc Failed. discState = %d!!!!!", ancsCb.discState);
            ancsDiscNext(connId);
            break;
        case APP_DISC_CMPL:
            ancsDiscNext(connId);
            break;
        case APP_DISC_CFG_START:
        case APP_DISC_CFG_CONN_START:
            ancsConfigure(connId, status);
            break;
        case APP_DISC_CFG_CMPL:
            AppDiscComplete(connId, status);
            APP_TRACE_INFO0("Finished Disc CFG.");
            break;
        default:
            break;
    }
}

} // namespace

// ---- Entry points ----

extern "C" void AncsHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("AncsHandlerInit");
    ancsCb.handlerId = handlerId;

    pAppAdvCfg = &ancsAdvCfg;
    pAppSlaveCfg = &ancsSlaveCfg;
    pAppSecCfg = &ancsSecCfg;
    pAppUpdateCfg = &ancsUpdateCfg;
    pAppDiscCfg = &ancsDiscCfg;
    pAppCfg = &ancsAppCfg;
    pSmpCfg = &ancsSmpCfg;

    AppSlaveInit();
    AppDiscInit();
    AppCommonResetState();

    AnccInit(handlerId, &ancsAnccCfg, ANCC_DISCOVER_TIMER_IND);
}

extern "C" void AncsHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO2("ANCS got evt %d on handle 0x%04x", pMsg->event, pMsg->param);
    AppFrameworkProcMsg(pMsg, ancsProcMsg);
}

extern "C" void AncsStart(void)
{
    DmRegister(ancsDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, ancsDmCback);
    AttRegister(ancsAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(ANCS_NUM_CCC_IDX, ancsCccSet, ancsCccCback);
    AppUiBtnRegister(ancsBtnCback);
    AppDiscRegister(ancsDiscCback);
    AnccCbackRegister(ancsAttrCback, ancsNotiCmplCback, ancsNotiRemoveCback);
    SvcCoreAddGroup();
    SvcDisAddGroup();
    DmDevReset();
}

extern "C" void AncsResetState(void)
{
    std::memset(&ancsCb, 0, sizeof(ancsCb));
}

// The proximity tag's core; see tag_core_api.h.

#include "tag_core_api.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "app_master.h"
#include "fmpl_api.h"
#include "gap_api.h"
#include "gatt_api.h"
#include "hci_api.h"
#include "smp_api.h"
#include "svc_core.h"
#include "svc_px.h"

namespace
{

// ---- Configuration ----

const appSlaveCfg_t tagSlaveCfg = {1};

const appSecCfg_t tagSecCfg = {
    SMP_AUTH_BOND_FLAG,                 // bonding
    SMP_KEY_DIST_ID,                    // the central's identity key
    SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID, // our encryption and identity keys
    FALSE,                              // no out-of-band data
    FALSE,                              // the phone starts security
};

smpCfg_t tagSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

const appUpdateCfg_t tagUpdateCfg = {6000, 640, 800, 0, 600, 5};

const appDiscCfg_t tagDiscCfg = {FALSE};

const appCfg_t tagAppCfg = {TRUE, TRUE};

// Our identity resolving key: a build setting (APP_LOCAL_IRK), so that a
// product sets its own and not every tag built from this SDK shares one.
uint8_t localIrk[16] = {APP_LOCAL_IRK};

// Link Loss, Immediate Alert, Tx Power.
// clang-format off
const uint8_t tagScanData[] = {
    0x07, DM_ADV_TYPE_16_UUID, 0x03, 0x18, 0x02, 0x18, 0x04, 0x18,
};
// clang-format on

// ---- GATT ----

enum
{
    TAG_GATT_SC_CCC_IDX, // the GATT service changed CCC
    TAG_NUM_CCC_IDX
};

attsCccSet_t tagCccSet[TAG_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_ENC},
};

// Discovery steps, one per peer service.
enum
{
    TAG_DISC_IAS_SVC,
    TAG_DISC_GATT_SVC,
    TAG_DISC_GAP_SVC,
    TAG_DISC_SVC_MAX
};

// The handle list: one part per service, in discovery order.
constexpr uint8_t TAG_DISC_IAS_START = 0;
constexpr uint8_t TAG_DISC_GATT_START = TAG_DISC_IAS_START + FMPL_IAS_HDL_LIST_LEN;
constexpr uint8_t TAG_DISC_GAP_START = TAG_DISC_GATT_START + GATT_HDL_LIST_LEN;
constexpr uint8_t TAG_DISC_HDL_LIST_LEN = TAG_DISC_GAP_START + GAP_HDL_LIST_LEN;
static_assert(TAG_DISC_HDL_LIST_LEN == 5 && TAG_DISC_HDL_LIST_LEN <= APP_DISC_HDL_LIST_MAX);

// Indications on for the phone's service changed characteristic.
const uint8_t tagGattScCccVal[] = {0x02, 0x00};

attcDiscCfg_t tagDiscCfgList[] = {
    {tagGattScCccVal, sizeof(tagGattScCccVal), TAG_DISC_GATT_START + GATT_SC_CCC_HDL_IDX},
    {nullptr, 0, TAG_DISC_GAP_START + GAP_CAR_HDL_IDX},
};
constexpr uint8_t TAG_DISC_CFG_LIST_LEN = sizeof(tagDiscCfgList) / sizeof(tagDiscCfgList[0]);

// ---- Control block ----

struct
{
    uint16_t hdlList[APP_DISC_HDL_LIST_MAX];
    wsfHandlerId_t handlerId;
    uint8_t discState;
    bdAddr_t peerAddr;
    uint8_t addrType;
    bool_t restartAdv; // advertising stopped to start again without bonds
} tagCb;

uint16_t *const pTagIasHdlList = &tagCb.hdlList[TAG_DISC_IAS_START];
uint16_t *const pTagGattHdlList = &tagCb.hdlList[TAG_DISC_GATT_START];
uint16_t *const pTagGapHdlList = &tagCb.hdlList[TAG_DISC_GAP_START];

constexpr uint16_t kPrivInterval = 900;

// ---- Actions ----

void tagAlert(uint8_t alert)
{
    switch (alert)
    {
        case FMPL_ALERT_NONE:
            AppUiAction(APP_UI_ALERT_CANCEL);
            break;
        case FMPL_ALERT_MILD:
            AppUiAction(APP_UI_ALERT_LOW);
            break;
        case FMPL_ALERT_HIGH:
            AppUiAction(APP_UI_ALERT_HIGH);
            break;
        default:
            break;
    }
}

// The link is gone: an armed link-loss level raises its alert.
void tagClose()
{
    uint16_t len = 0;
    uint8_t *pValue = nullptr;
    if (AttsGetAttr(LLS_AL_HDL, &len, &pValue) == ATT_SUCCESS && len >= 1 && pValue != nullptr &&
        (pValue[0] == FMPL_ALERT_MILD || pValue[0] == FMPL_ALERT_HIGH))
    {
        tagAlert(pValue[0]);
    }
}

// With link-layer privacy, directed advertising must name the peer's
// identity address, which its identity key carries. After a first pairing
// the framework turns address resolution on only once the pairing is
// complete, so a controller that can resolve counts as resolving already.
void tagPairCmpl(dmConnId_t connId)
{
    if (!DmLlPrivEnabled() && !HciLlPrivacySupported())
    {
        return;
    }
    const appDbHdl_t hdl = AppDbGetHdl(connId);
    if (hdl == APP_DB_HDL_NONE)
    {
        return;
    }
    const dmSecKey_t *pKey = AppDbGetKey(hdl, DM_KEY_IRK, nullptr);
    if (pKey != nullptr)
    {
        std::memcpy(tagCb.peerAddr, pKey->irk.bdAddr, sizeof(bdAddr_t));
        tagCb.addrType = pKey->irk.addrType;
    }
}

void tagValueUpdate(attEvt_t *pMsg)
{
    if (pMsg->hdr.status != ATT_SUCCESS)
    {
        return;
    }
    if (GattValueUpdate(pTagGattHdlList, pMsg) != ATT_SUCCESS)
    {
        GapValueUpdate(pTagGapHdlList, pMsg);
    }
}

// The bonds go, and with them the controller's resolving list (the device
// manager pauses advertising and scanning around the change). Advertising
// then starts again in the mode without bonds: at once when it is off, else
// once its stop is reported.
void tagDeleteBonds()
{
    AppDbDeleteAllRecords();
    if (HciLlPrivacySupported())
    {
        if (DmLlPrivEnabled())
        {
            DmPrivSetAddrResEnable(FALSE);
        }
        DmPrivClearResList();
    }
    if (AppSlaveIsAdvertising())
    {
        tagCb.restartAdv = TRUE;
        AppAdvStop();
    }
    else
    {
        AppAdvStart(APP_MODE_AUTO_INIT);
    }
}

void tagBtnConnected(dmConnId_t connId, uint8_t btn)
{
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            FmplSendAlert(connId, pTagIasHdlList[FMPL_IAS_AL_HDL_IDX], FMPL_ALERT_HIGH);
            break;
        case APP_UI_BTN_1_MED:
            FmplSendAlert(connId, pTagIasHdlList[FMPL_IAS_AL_HDL_IDX], FMPL_ALERT_NONE);
            break;
        case APP_UI_BTN_1_LONG:
            AppConnClose(connId);
            break;
        case APP_UI_BTN_2_MED:
            // Only a public address stays the peer's for good.
            if (DmConnPeerAddrType(connId) == DM_ADDR_PUBLIC)
            {
                DmDevWhiteListAdd(DmConnPeerAddrType(connId), DmConnPeerAddr(connId));
                DmDevSetFilterPolicy(DM_FILT_POLICY_MODE_ADV, HCI_ADV_FILT_ALL);
            }
            break;
        default:
            break;
    }
}

void tagBtnIdle(uint8_t btn)
{
    switch (btn)
    {
        case APP_UI_BTN_1_LONG:
            tagDeleteBonds();
            break;
        case APP_UI_BTN_1_EX_LONG:
            SvcCoreGapAddRpaoCh();
            break;
        case APP_UI_BTN_2_SHORT:
            AppAdvStop();
            break;
        case APP_UI_BTN_2_MED:
            DmDevWhiteListClear();
            DmDevSetFilterPolicy(DM_FILT_POLICY_MODE_ADV, HCI_ADV_FILT_NONE);
            break;
        case APP_UI_BTN_2_LONG:
            AppConnAccept(DM_ADV_CONN_DIRECT_LO_DUTY, tagCb.addrType, tagCb.peerAddr);
            break;
        case APP_UI_BTN_2_EX_LONG:
            DmAdvPrivStart(kPrivInterval);
            break;
        default:
            AppPeripheralBtnIdle(btn);
            break;
    }
}

// ---- Discovery ----

void tagDiscNext(dmConnId_t connId)
{
    tagCb.discState++;
    switch (tagCb.discState)
    {
        case TAG_DISC_GATT_SVC:
            GattDiscover(connId, pTagGattHdlList);
            break;
        case TAG_DISC_GAP_SVC:
            GapDiscover(connId, pTagGapHdlList);
            break;
        default:
        {
            AppDiscComplete(connId, APP_DISC_CMPL);
            const appDbHdl_t hdl = AppDbGetHdl(connId);
            if (pTagGapHdlList[GAP_RPAO_HDL_IDX] != 0 && hdl != APP_DB_HDL_NONE)
            {
                AppDbSetPeerRpao(hdl, TRUE);
            }
            AppDiscConfigure(connId, APP_DISC_CFG_START, TAG_DISC_CFG_LIST_LEN, tagDiscCfgList,
                             TAG_DISC_HDL_LIST_LEN, tagCb.hdlList);
            break;
        }
    }
}

void tagDiscCback(dmConnId_t connId, uint8_t status)
{
    switch (status)
    {
        case APP_DISC_INIT:
            AppDiscSetHdlList(connId, TAG_DISC_HDL_LIST_LEN, tagCb.hdlList);
            break;
        case APP_DISC_SEC_REQUIRED:
            AppSlaveSecurityReq(connId);
            break;
        case APP_DISC_START:
            tagCb.discState = TAG_DISC_IAS_SVC;
            FmplIasDiscover(connId, pTagIasHdlList);
            break;
        case APP_DISC_FAILED:
            // Without the phone's Immediate Alert service the tag has no
            // use for the rest.
            if (tagAppCfg.abortDisc && tagCb.discState == TAG_DISC_IAS_SVC)
            {
                AppDiscComplete(connId, APP_DISC_FAILED);
                break;
            }
            tagDiscNext(connId);
            break;
        case APP_DISC_CMPL:
            tagDiscNext(connId);
            break;
        case APP_DISC_CFG_START:
            AppDiscConfigure(connId, APP_DISC_CFG_START, TAG_DISC_CFG_LIST_LEN, tagDiscCfgList,
                             TAG_DISC_HDL_LIST_LEN, tagCb.hdlList);
            break;
        case APP_DISC_CFG_CMPL:
            AppDiscComplete(connId, APP_DISC_CFG_CMPL);
            break;
        case APP_DISC_CFG_CONN_START:
        default:
            break;
    }
}

// ---- Callbacks ----

void tagAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(tagCb.handlerId, pEvt);
}

void tagCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
    AppMsgSendCcc(tagCb.handlerId, pEvt);
}

} // namespace

extern "C" void TagCoreInit(wsfHandlerId_t handlerId, const appAdvCfg_t *pAdvCfg, bool_t central)
{
    TagCoreResetState();
    tagCb.handlerId = handlerId;

    pAppSlaveCfg = &tagSlaveCfg;
    pAppAdvCfg = pAdvCfg;
    pAppSecCfg = &tagSecCfg;
    pAppUpdateCfg = &tagUpdateCfg;
    pAppDiscCfg = &tagDiscCfg;
    pAppCfg = &tagAppCfg;
    pSmpCfg = &tagSmpCfg;

    if (central)
    {
        AppMasterInit();
    }
    AppSlaveInit();
    AppDiscInit();
    AppCommonResetState();
    DmSecSetLocalIrk(localIrk);
}

extern "C" void TagCoreStart(dmCback_t dmCback, appUiBtnCback_t btnCback,
                             attsWriteCback_t iasWriteCback)
{
    DmRegister(dmCback);
    DmConnRegister(DM_CLIENT_ID_APP, dmCback);
    AttRegister(tagAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(TAG_NUM_CCC_IDX, tagCccSet, tagCccCback);
    AppUiBtnRegister(btnCback);
    AppDiscRegister(tagDiscCback);
    SvcCoreAddGroup();
    SvcPxCbackRegister(nullptr, iasWriteCback);
    SvcPxAddGroup();
    DmDevReset();
}

extern "C" void TagCoreSetup(const uint8_t *pAdvData, uint8_t advDataLen)
{
    auto *pData = const_cast<uint8_t *>(pAdvData);
    auto *pScan = const_cast<uint8_t *>(tagScanData);
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, advDataLen, pData);
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(tagScanData), pScan);
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, advDataLen, pData);
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(tagScanData), pScan);
    AppAdvStart(APP_MODE_AUTO_INIT);
}

extern "C" uint8_t TagCoreIasWrite(uint16_t len, const uint8_t *pValue)
{
    if (len >= 1 && pValue != nullptr)
    {
        tagAlert(pValue[0]);
    }
    return ATT_SUCCESS;
}

extern "C" bool_t TagCoreProcMsg(wsfMsgHdr_t *pMsg)
{
    // Read as a stack event only in the stack's events' rows: a variant's
    // timer message is a bare header inside its timer.
    auto *pEvt = reinterpret_cast<appMsg_t *>(pMsg);
    switch (pMsg->event)
    {
        case ATTC_READ_RSP:
        case ATTC_HANDLE_VALUE_IND:
            tagValueUpdate(&pEvt->att);
            break;
        case DM_ADV_STOP_IND:
            if (tagCb.restartAdv)
            {
                tagCb.restartAdv = FALSE;
                AppAdvStart(APP_MODE_AUTO_INIT);
                return TRUE;
            }
            break;
        case DM_RESET_CMPL_IND:
            tagCb.restartAdv = FALSE;
            break;
        case DM_CONN_OPEN_IND:
            // A link ends advertising without a stop.
            tagCb.restartAdv = FALSE;
            tagCb.addrType = pEvt->dm.connOpen.addrType;
            std::memcpy(tagCb.peerAddr, pEvt->dm.connOpen.peerAddr, sizeof(bdAddr_t));
            break;
        case DM_CONN_CLOSE_IND:
            tagClose();
            break;
        case DM_SEC_PAIR_CMPL_IND:
            tagPairCmpl(static_cast<dmConnId_t>(pMsg->param));
            break;
        case DM_CONN_READ_RSSI_IND:
            if (pMsg->status == HCI_SUCCESS)
            {
                AppUiDisplayRssi(pEvt->dm.readRssi.rssi);
            }
            break;
        default:
            break;
    }
    return FALSE;
}

extern "C" void TagCoreBtn(uint8_t btn)
{
    const dmConnId_t connId = AppConnIsOpen();
    if (connId != DM_CONN_ID_NONE)
    {
        tagBtnConnected(connId, btn);
    }
    else
    {
        tagBtnIdle(btn);
    }
}

extern "C" void TagCoreResetState(void)
{
    std::memset(&tagCb, 0, sizeof(tagCb));
}

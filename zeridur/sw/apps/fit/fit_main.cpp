// The fitness sensor; see fit_api.h.
//
// It follows the shape every application has (app_dispatch.h): its DM, ATT
// and CCC callbacks copy the stack's events into messages for FitHandler,
// which passes them to the peripheral role and its security, then to the
// application's own processing. The P-256 key arrives as a message too:
// advertising is set up, then the key installed.

#include "fit_api.h"

#include "app_api.h"
#include "app_common.h"
#include "app_hw.h"
#include "bas_api.h"
#include "hrps_api.h"
#include "rscps_api.h"
#include "smp_api.h"
#include "svc_batt.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "svc_hrs.h"
#include "svc_rscs.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t fitAdvCfg = {
    {0, 0, 0},   // no time-out
    {800, 0, 0}, // 500 ms
};

const appSlaveCfg_t fitSlaveCfg = {1};

const appSecCfg_t fitSecCfg = {
    SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, // bonding, LE secure connections
    0,                                     // no key from the collector
    SMP_KEY_DIST_ENC,                      // our encryption key
    FALSE,                                 // no out-of-band data
    FALSE,                                 // the collector starts security
};

smpCfg_t fitSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

const appUpdateCfg_t fitUpdateCfg = {3000, 48, 60, 4, 600, 5};

hrpsCfg_t fitHrpsCfg = {100}; // a measurement every 100 ms

basCfg_t fitBasCfg = {30, 1, 100}; // the level every 30 s

// ---- Advertising data ----

// clang-format off
const uint8_t fitAdvDataDisc[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x02, DM_ADV_TYPE_TX_POWER, 0x00, // 0 dBm
    // Heart Rate, Running Speed and Cadence, Device Information, Battery.
    0x09, DM_ADV_TYPE_16_UUID, 0x0D, 0x18, 0x14, 0x18, 0x0A, 0x18, 0x0F, 0x18,
};

const uint8_t fitScanDataDisc[] = {
    0x04, DM_ADV_TYPE_LOCAL_NAME, 'F', 'i', 't',
};
// clang-format on

// ---- GATT ----

enum
{
    FIT_GATT_SC_CCC_IDX,  // the GATT service changed CCC
    FIT_HRS_HRM_CCC_IDX,  // heart rate measurement
    FIT_BATT_LVL_CCC_IDX, // battery level
    FIT_RSCS_SM_CCC_IDX,  // running speed measurement
    FIT_NUM_CCC_IDX
};

attsCccSet_t fitCccSet[FIT_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {HRS_HRM_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {BATT_LVL_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {RSCS_RSM_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
};

// The running speed and cadence features: stride length, total distance
// and walking/running status.
constexpr uint16_t kRscFeatures = (1u << RSCPS_ISLP_FLAG_INDEX) | (1u << RSCPS_TDP_FLAG_INDEX) |
                                  (1u << RSCPS_WRS_FLAG_INDEX);

static_assert(FIT_HR_TIMER_IND >= APP_MSG_START, "the timers' ids are the application's own");

// ---- State ----

constexpr uint16_t kRscmPeriodStart = 1;  // seconds
constexpr uint8_t kHeartRateStart = APP_HW_HEART_RATE_START;

wsfHandlerId_t fitHandlerId;
wsfTimer_t fitRscmTimer;
uint16_t fitRscmPeriod = kRscmPeriodStart;
uint8_t heartRate = kHeartRateStart;
uint8_t walk_run = 1;

// ---- Actions ----

void fitSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, sizeof(fitAdvDataDisc),
                  const_cast<uint8_t *>(fitAdvDataDisc));
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(fitScanDataDisc),
                  const_cast<uint8_t *>(fitScanDataDisc));
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, sizeof(fitAdvDataDisc),
                  const_cast<uint8_t *>(fitAdvDataDisc));
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(fitScanDataDisc),
                  const_cast<uint8_t *>(fitScanDataDisc));
    AppAdvStart(APP_MODE_AUTO_INIT);
}

// One running speed measurement when the collector wants them, and the
// next tick armed in any case (it stops with the CCC or the link).
void fitSendRunningSpeed(dmConnId_t connId)
{
    if (AttsCccEnabled(connId, FIT_RSCS_SM_CCC_IDX))
    {
        RscpsSetParameter(RSCPS_SM_PARAM_SPEED, 1);
        RscpsSetParameter(RSCPS_SM_PARAM_CADENCE, 2);
        RscpsSetParameter(RSCPS_SM_PARAM_STRIDE_LENGTH, 3);
        RscpsSetParameter(RSCPS_SM_PARAM_TOTAL_DISTANCE, 4);
        walk_run = walk_run ? 0 : 1;
        RscpsSetParameter(RSCPS_SM_PARAM_STATUS, walk_run);
        RscpsSendSpeedMeasurement(connId);
    }
    fitRscmTimer.handlerId = fitHandlerId;
    fitRscmTimer.msg.event = FIT_RUNNING_TIMER_IND;
    fitRscmTimer.msg.status = FIT_RSCS_SM_CCC_IDX;
    fitRscmTimer.msg.param = connId;
    WsfTimerStartSec(&fitRscmTimer, fitRscmPeriod);
}

// A measurement runs while its CCC is exactly notify.
void fitCccState(const attsCccEvt_t *pEvt)
{
    APP_TRACE_INFO3("ccc state ind value:%d handle:%d idx:%d", pEvt->value, pEvt->handle,
                    pEvt->idx);
    const dmConnId_t connId = static_cast<dmConnId_t>(pEvt->hdr.param);
    const bool on = pEvt->value == ATT_CLIENT_CFG_NOTIFY;
    switch (pEvt->idx)
    {
        case FIT_HRS_HRM_CCC_IDX:
            if (on)
            {
                HrpsMeasStart(connId, FIT_HR_TIMER_IND, FIT_HRS_HRM_CCC_IDX);
            }
            else
            {
                HrpsMeasStop(connId);
            }
            break;
        case FIT_RSCS_SM_CCC_IDX:
            if (on)
            {
                fitSendRunningSpeed(connId);
            }
            else
            {
                WsfTimerStop(&fitRscmTimer);
            }
            break;
        case FIT_BATT_LVL_CCC_IDX:
            if (on)
            {
                BasMeasBattStart(connId, FIT_BATT_TIMER_IND, FIT_BATT_LVL_CCC_IDX);
            }
            else
            {
                BasMeasBattStop(connId);
            }
            break;
        default:
            break;
    }
}

void fitProcMsg(wsfMsgHdr_t *pMsg)
{
    const uint8_t ui = AppProcCommonMsg(pMsg);
    switch (pMsg->event)
    {
        case ATTS_HANDLE_VALUE_CNF:
        case DM_CONN_OPEN_IND:
            HrpsProcMsg(pMsg);
            BasProcMsg(pMsg);
            break;
        case ATTS_CCC_STATE_IND:
            fitCccState(AppMsgCcc(pMsg));
            break;
        case DM_CONN_CLOSE_IND:
        {
            const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->param);
            HrpsMeasStop(connId);
            BasMeasBattStop(connId);
            WsfTimerStop(&fitRscmTimer);
            break;
        }
        case DM_SEC_ECC_KEY_IND:
            fitSetup(); // the framework installed the key pair
            break;
        case FIT_HR_TIMER_IND:
            HrpsProcMsg(pMsg);
            break;
        case FIT_BATT_TIMER_IND:
            BasProcMsg(pMsg);
            break;
        case FIT_RUNNING_TIMER_IND:
            fitSendRunningSpeed(static_cast<dmConnId_t>(pMsg->param));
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

void fitDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(fitHandlerId, pDmEvt);
}

void fitAttCback(attEvt_t *pEvt)
{
    AppMsgSendAtt(fitHandlerId, pEvt);
}

void fitCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
    AppMsgSendCcc(fitHandlerId, pEvt);
}

void fitBtnCback(uint8_t btn)
{
    if (AppPairingBtn(btn))
    {
        return;
    }
    const dmConnId_t connId = AppConnIsOpen();
    if (connId == DM_CONN_ID_NONE)
    {
        AppPeripheralBtnIdle(btn);
        return;
    }
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            AppHwHrmTest(++heartRate);
            break;
        case APP_UI_BTN_1_LONG:
            AppConnClose(connId);
            break;
        case APP_UI_BTN_2_SHORT:
            AppHwHrmTest(--heartRate);
            break;
        default:
            break;
    }
}

} // namespace

// ---- Entry points ----

extern "C" void FitHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("FitHandlerInit");
    fitHandlerId = handlerId;

    pAppAdvCfg = &fitAdvCfg;
    pAppSlaveCfg = &fitSlaveCfg;
    pAppSecCfg = &fitSecCfg;
    pAppUpdateCfg = &fitUpdateCfg;
    AppSlaveInit();
    AppCommonResetState();
    pSmpCfg = &fitSmpCfg;

    HrpsInit(handlerId, &fitHrpsCfg);
    HrpsSetFlags(CH_HRM_FLAGS_ENERGY_EXP);
    BasInit(handlerId, &fitBasCfg);
}

extern "C" void FitHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("Fit got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, fitProcMsg);
}

extern "C" void FitStart(void)
{
    DmRegister(fitDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, fitDmCback);
    AttRegister(fitAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(FIT_NUM_CCC_IDX, fitCccSet, fitCccCback);
    AppUiBtnRegister(fitBtnCback);
    SvcCoreAddGroup();
    SvcHrsCbackRegister(nullptr, HrpsWriteCback);
    SvcHrsAddGroup();
    SvcDisAddGroup();
    SvcBattCbackRegister(BasReadCback, nullptr);
    SvcBattAddGroup();
    SvcRscsAddGroup();
    RscpsSetFeatures(kRscFeatures);
    DmDevReset();
}

extern "C" void FitResetState(void)
{
    fitHandlerId = 0;
    fitRscmTimer = wsfTimer_t{};
    fitRscmPeriod = kRscmPeriodStart;
    heartRate = kHeartRateStart;
    walk_run = 1;
}

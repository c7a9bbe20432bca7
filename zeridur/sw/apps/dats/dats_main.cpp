// The data server; see dats_api.h.
//
// It follows the shape every application has (app_dispatch.h): its DM and
// CCC callbacks hand the stack's events to DatsHandler through the
// framework, which passes them to the peripheral role and its security and
// then to the data server's own processing. The ATT callback discards
// every event: nothing the server does depends on one. The P-256 key and
// the out-of-band values are taken in the DM callback itself.

#include "dats_api.h"

#include "app_api.h"
#include "app_common.h"
#include "app_slave.h"
#include "app_ui.h"
#include "smp_api.h"
#include "svc_core.h"
#include "svc_wp.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

const appAdvCfg_t datsAdvCfg = {
    {30000, 0, 0}, // 30 s fast, then without end
    {96, 1600, 0}, // 60 ms, 1 s
};

const appSlaveCfg_t datsSlaveCfg = {1};

const appSecCfg_t datsSecCfg = {
    SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, // bonding, Secure Connections
    SMP_KEY_DIST_ID,                       // the central's identity key
    SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID,    // our encryption and identity keys
    FALSE,                                 // no out-of-band data
    TRUE,                                  // a bonded peer is asked for security
};

smpCfg_t datsSmpCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

const appUpdateCfg_t datsUpdateCfg = {2000, 150, 160, 4, 600, 5};

// Our identity resolving key: a build setting (APP_LOCAL_IRK), the tag's.
uint8_t localIrk[16] = {APP_LOCAL_IRK};

// ---- Advertising data ----

// clang-format off
const uint8_t datsAdvDataDisc[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x03, DM_ADV_TYPE_MANUFACTURER, 0x5F, 0x00, // company 0x005F, no payload
};

const uint8_t datsScanDataDisc[] = {
    0x08, DM_ADV_TYPE_LOCAL_NAME, 'D', 'a', 't', 'a', ' ', 'T', 'X',
};
// clang-format on
static_assert(sizeof(datsAdvDataDisc) == 7 && sizeof(datsScanDataDisc) == 9);

// ---- GATT ----

enum
{
    DATS_GATT_SC_CCC_IDX, // the GATT service changed CCC
    DATS_WP_DAT_CCC_IDX,  // the data characteristic's CCC
    DATS_NUM_CCC_IDX
};

attsCccSet_t datsCccSet[DATS_NUM_CCC_IDX] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {WP_DAT_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
};

// The test text, with its terminating zero byte.
const char datsTestData[DATS_TEST_DATA_LEN] = "hello hello hello hello hello hello.....from dats";
static_assert(sizeof("hello hello hello hello hello hello.....from dats") == DATS_TEST_DATA_LEN);

constexpr unsigned kNtfPerWrite = 5;

// ---- Control block ----

struct
{
    wsfHandlerId_t handlerId;
} datsCb;

// The out-of-band block: from the pool on the first calculation result,
// kept for the rest of the run.
dmSecLescOobCfg_t *datsOobCfg;

// ---- Actions ----

void datsSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, sizeof(datsAdvDataDisc),
                  const_cast<uint8_t *>(datsAdvDataDisc));
    AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(datsScanDataDisc),
                  const_cast<uint8_t *>(datsScanDataDisc));
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, sizeof(datsAdvDataDisc),
                  const_cast<uint8_t *>(datsAdvDataDisc));
    AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(datsScanDataDisc),
                  const_cast<uint8_t *>(datsScanDataDisc));
    AppAdvStart(APP_MODE_AUTO_INIT);
}

void datsProcMsg(wsfMsgHdr_t *pMsg)
{
    const dmEvt_t *pDm = AppMsgDm(pMsg);
    uint8_t ui = APP_UI_NONE;
    if (pMsg->event == DM_SEC_AUTH_REQ_IND && pDm->authReq.oob)
    {
        AppOobAuthRsp(static_cast<dmConnId_t>(pMsg->param), datsOobCfg);
    }
    else
    {
        ui = AppProcCommonMsg(pMsg);
    }
    if (pMsg->event == DM_SEC_ECC_KEY_IND)
    {
        datsSetup(); // the framework installed the key pair
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

// ---- Callbacks ----

void datsDmCback(dmEvt_t *pDmEvt)
{
    switch (pDmEvt->hdr.event)
    {
        case DM_SEC_CALC_OOB_IND:
            AppOobCalcInd(&datsOobCfg, &pDmEvt->oobCalcInd);
            break;
        default:
            AppMsgSendDm(datsCb.handlerId, pDmEvt);
            break;
    }
}

// Nothing the server does waits for an ATT event.
void datsAttCback(attEvt_t *) {}

// A CCC change is kept in the peer's bond record and goes nowhere else.
void datsCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
}

// The server has no buttons of its own.
void datsBtnCback(uint8_t) {}

} // namespace

// ---- Entry points ----

extern "C" uint8_t datsWpWriteCback(dmConnId_t connId, uint16_t, uint8_t, uint16_t, uint16_t len,
                                    uint8_t *pValue, attsAttr_t *)
{
    AppTraceValueText(nullptr, pValue, len);
    if (AttsCccEnabled(connId, DATS_WP_DAT_CCC_IDX))
    {
        // One after the other, whatever became of the one before.
        for (unsigned i = 0; i < kNtfPerWrite; i++)
        {
            AttsHandleValueNtf(connId, WP_DAT_HDL, DATS_TEST_DATA_LEN,
                               reinterpret_cast<uint8_t *>(const_cast<char *>(datsTestData)));
        }
    }
    return ATT_SUCCESS;
}

extern "C" void datsWsfBufDiagnostics(WsfBufDiag_t *pInfo)
{
    if (pInfo->type == WSF_BUF_ALLOC_FAILED)
    {
        APP_TRACE_INFO2("Dats got WSF Buffer Allocation Failure - Task: %d Len: %d",
                        pInfo->param.alloc.taskId, pInfo->param.alloc.len);
    }
}

extern "C" void DatsHandlerInit(wsfHandlerId_t handlerId)
{
    APP_TRACE_INFO0("DatsHandlerInit");
    datsCb.handlerId = handlerId;

    pAppSlaveCfg = &datsSlaveCfg;
    pAppAdvCfg = &datsAdvCfg;
    pAppSecCfg = &datsSecCfg;
    pAppUpdateCfg = &datsUpdateCfg;
    pSmpCfg = &datsSmpCfg;

    AppSlaveInit();
    AppCommonResetState();
    DmSecSetLocalIrk(localIrk);
}

extern "C" void DatsHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("Dats got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, datsProcMsg);
}

extern "C" void DatsStart(void)
{
    DmRegister(datsDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, datsDmCback);
    AttRegister(datsAttCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(DATS_NUM_CCC_IDX, datsCccSet, datsCccCback);
    SvcCoreAddGroup();
    SvcWpCbackRegister(nullptr, datsWpWriteCback);
    SvcWpAddGroup();
    AppUiBtnRegister(datsBtnCback);
    WsfBufDiagRegister(datsWsfBufDiagnostics);
    DmDevReset();
}

extern "C" const dmSecLescOobCfg_t *DatsOobCfg(void)
{
    return datsOobCfg;
}

extern "C" void DatsResetState(void)
{
    datsCb = {};
    datsOobCfg = nullptr;
}

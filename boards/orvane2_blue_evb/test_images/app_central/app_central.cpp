// The central test image; see app_central.h.
//
// Bring-up through the shell's table-driven routine, with the role group
// of the build.

#include "app_central.h"

#include <cstring>

#include "app_common.h"
#include "app_api.h"

#include "hci_api.h"
#include "image_gatt_client.h"
#include "mv_shell_orvane2.h"
#include "mv_util_stdio.h"
#include "sec_api.h"
#include "stack_image_board.h"
#include "wsf_timer.h"

namespace
{

app_central_config_t g_cfg;
volatile bool g_done;
wsfHandlerId_t g_appId;

// Closes a secured link after closeAfterMs (param: the link).
constexpr uint8_t kCloseTimerInd = APP_MSG_START;
wsfTimer_t g_closeTimer;

bool g_scanning;
bool g_connectAtStop; // the scan was stopped to connect to g_target
bool g_opening;       // a link is being opened
bool g_resetting;     // the radio reboots: the reset's end starts over
struct Target
{
    uint8_t addrType;
    bdAddr_t addr;
    appDbHdl_t dbHdl;
} g_target;
uint8_t g_closes;

// The record handed to AppConnOpen with staleRecord: allocated for an
// address nobody uses and never validated.
uint8_t g_staleAddr[BDA_ADDR_LEN] = {0x5E, 0x5E, 0x5E, 0x5E, 0x5E, 0x00};

// Dual role: what the peripheral half advertises.
uint8_t g_advData[] = {0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_GENERAL_DISC | 0x04};
uint8_t g_scanData[] = {0x08, DM_ADV_TYPE_LOCAL_NAME, 'C', 'e', 'n', 't', 'r', 'a', 'l'};

// The framework knows the local role on each link, also while its close is
// handled (the close event no longer carries it, and the device manager
// forgets the link before the application sees the close).
bool isMasterLink(dmConnId_t connId)
{
    return AppConnRole(connId) == DM_ROLE_MASTER;
}

bool masterLinkOpen()
{
    dmConnId_t open[APP_MAX_CONN];
    const uint8_t n = AppConnOpenList(open);
    for (uint8_t i = 0; i < n; i++)
    {
        if (isMasterLink(open[i]))
        {
            return true;
        }
    }
    return false;
}

// The advertiser's complete local name is the one looked for.
bool nameMatches(const hciLeAdvReportEvt_t &r)
{
    const uint8_t *pElem = DmFindAdType(DM_ADV_TYPE_LOCAL_NAME, r.len, r.pData);
    const size_t want = std::strlen(g_cfg.peerName);
    return pElem != nullptr && want != 0 && pElem[0] == want + 1 &&
           std::memcmp(pElem + 2, g_cfg.peerName, want) == 0;
}

void startScan()
{
    g_connectAtStop = false;
    AppScanStart(g_cfg.master.discMode, g_cfg.master.scanType, g_cfg.master.scanDuration);
}

// A bonded peer, or the advertiser looked for: the scan stops, and the link
// opens at the stop.
void choose(const hciLeAdvReportEvt_t &r, appDbHdl_t hdl)
{
    g_target.addrType = DmHostAddrType(r.addrType);
    std::memcpy(g_target.addr, r.addr, BDA_ADDR_LEN);
    g_target.dbHdl = hdl;
    g_connectAtStop = true;
    AppScanStop();
}

void scanReport(dmEvt_t *pMsg)
{
    const hciLeAdvReportEvt_t &r = pMsg->scanReport;
    if (!g_scanning || g_connectAtStop)
    {
        return;
    }
    const appDbHdl_t hdl = AppDbFindByAddr(r.addrType, const_cast<uint8_t *>(r.addr));
    if (hdl != APP_DB_HDL_NONE)
    {
        if (appIsRpa(r.directAddrType, r.directAddr))
        {
            // Directed at a private address: is it this device's?
            AppMasterResolveAddr(pMsg, hdl, APP_RESOLVE_DIRECT_RPA);
            return;
        }
        choose(r, hdl);
    }
    else if (appIsRpa(r.addrType, r.addr) &&
             appDbRecordWithIrkFrom(AppDbGetNextRecord(APP_DB_HDL_NONE)) != APP_DB_HDL_NONE)
    {
        // Maybe a bonded peer on a private address; when a bond's key
        // resolves it the framework stops the scan and connects.
        AppMasterResolveAddr(pMsg, APP_DB_HDL_NONE, APP_RESOLVE_ADV_RPA);
    }
    else if (nameMatches(r))
    {
        choose(r, APP_DB_HDL_NONE);
    }
}

void connect()
{
    g_connectAtStop = false;
    appDbHdl_t hdl = g_target.dbHdl;
    if (g_cfg.staleRecord)
    {
        hdl = AppDbFindByAddr(DM_ADDR_PUBLIC, g_staleAddr);
        if (hdl == APP_DB_HDL_NONE)
        {
            hdl = AppDbNewRecord(DM_ADDR_PUBLIC, g_staleAddr);
        }
    }
    if (AppConnOpen(g_target.addrType, g_target.addr, hdl) == DM_CONN_ID_NONE)
    {
        startScan();
        return;
    }
    g_opening = true;
}

// Bits of the keys the link's bond record holds.
uint8_t bondKeys(dmConnId_t connId)
{
    const appDbHdl_t hdl = AppDbGetHdl(connId);
    uint8_t mask = 0;
    for (uint8_t type = DM_KEY_LOCAL_LTK; type <= DM_KEY_CSRK;
         type = static_cast<uint8_t>(type << 1))
    {
        if (AppDbGetKey(hdl, type, nullptr) != nullptr)
        {
            mask |= type;
        }
    }
    return mask;
}

void secured(dmConnId_t connId)
{
    if (!isMasterLink(connId))
    {
        return;
    }
    if (appCheckBonded(connId))
    {
        mv_util_stdio_printf("Link %d bonded\n", connId);
    }
    if (g_cfg.closeAfterMs != 0)
    {
        g_closeTimer.msg.param = connId;
        WsfTimerStartMs(&g_closeTimer, g_cfg.closeAfterMs);
    }
}

void linkClosed(dmConnId_t connId)
{
    if (g_closeTimer.msg.param == connId)
    {
        WsfTimerStop(&g_closeTimer);
    }
    const bool master = AppConnRole(connId) != DM_ROLE_SLAVE;
    if (!master)
    {
        return;
    }
    g_opening = false;
    g_closes++;
    if (g_cfg.links != 0 && g_closes >= g_cfg.links)
    {
        g_done = true;
        return;
    }
    if (!g_resetting)
    {
        startScan();
    }
}

void setup()
{
    if (g_cfg.dualRole)
    {
        AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, sizeof(g_advData), g_advData);
        AppAdvSetData(APP_SCAN_DATA_DISCOVERABLE, sizeof(g_scanData), g_scanData);
        AppAdvSetData(APP_ADV_DATA_CONNECTABLE, sizeof(g_advData), g_advData);
        AppAdvSetData(APP_SCAN_DATA_CONNECTABLE, sizeof(g_scanData), g_scanData);
        AppAdvStart(APP_MODE_AUTO_INIT);
    }
    startScan();
}

void procMsg(wsfMsgHdr_t *pMsg)
{
    // The rows every application shares first (the key request after a
    // reset, the pairing prompts, the UI codes of the common events).
    uint8_t ui = AppProcCommonMsg(pMsg);
    dmEvt_t *pDm = AppMsgDm(pMsg);
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->param);
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
            g_scanning = false;
            g_connectAtStop = false;
            g_opening = false;
            g_resetting = false;
            break;
        case DM_SEC_ECC_KEY_IND:
            setup(); // the framework installed the key pair
            break;
        case DM_SCAN_START_IND:
            if (pMsg->status == HCI_SUCCESS)
            {
                g_scanning = true;
                ui = APP_UI_SCAN_START;
            }
            break;
        case DM_SCAN_STOP_IND:
            if (pMsg->status == HCI_SUCCESS)
            {
                g_scanning = false;
                ui = APP_UI_SCAN_STOP;
                if (g_connectAtStop)
                {
                    connect();
                }
                else if (!g_resetting && !g_opening && !masterLinkOpen())
                {
                    startScan(); // the peer was not found: look again
                }
            }
            break;
        case DM_SCAN_REPORT_IND:
            scanReport(pDm);
            break;
        case DM_CONN_OPEN_IND:
            if (isMasterLink(connId))
            {
                g_opening = false;
                mv_util_stdio_printf("Link %d bond record: %s\n", connId,
                                     AppDbRecordInUse(AppDbGetHdl(connId)) ? "valid" : "none");
            }
            break;
        case DM_CONN_CLOSE_IND:
            image_gatt_client_closed(connId);
            if (connId != DM_CONN_ID_NONE && connId <= APP_MAX_CONN)
            {
                linkClosed(connId);
            }
            break;
        case DM_SEC_PAIR_CMPL_IND:
            if (isMasterLink(connId))
            {
                mv_util_stdio_printf("Bond keys 0x%02x\n", bondKeys(connId));
            }
            secured(connId);
            break;
        case DM_SEC_ENCRYPT_IND:
            if (pDm->encryptInd.usingLtk)
            {
                secured(connId);
            }
            break;
        case DM_HW_ERROR_IND:
            g_resetting = true; // the framework reboots the radio
            break;
        case kCloseTimerInd:
            AppConnClose(connId);
            break;
        default:
            break;
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

// The framework first (in the dual-role build each link's events go to the
// half of the local role on it), then the image: the values read or sent
// to the profiles, then its own processing.
void appProcMsg(wsfMsgHdr_t *pMsg)
{
    if (attEvt_t *pAtt = AppMsgAtt(pMsg))
    {
        image_gatt_client_att(pAtt);
    }
    procMsg(pMsg);
}

void appHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        AppFrameworkProcMsg(pMsg, appProcMsg);
    }
}

// Events are copied into messages for the application's handler (a scan
// report with its data, an ATT event with its value).
void dmCback(dmEvt_t *pDmEvt)
{
    (void)AppMsgSendDm(g_appId, pDmEvt);
}

void attCback(attEvt_t *pEvt)
{
    (void)AppMsgSendAtt(g_appId, pEvt);
}

void appHandlerInit(wsfHandlerId_t handlerId)
{
    g_appId = handlerId;
    g_closeTimer = wsfTimer_t{};
    g_closeTimer.handlerId = handlerId;
    g_closeTimer.msg.event = kCloseTimerInd;
    g_scanning = false;
    g_connectAtStop = false;
    g_opening = false;
    g_resetting = false;
    g_closes = 0;
    pAppMasterCfg = &g_cfg.master;
    pAppSecCfg = &g_cfg.sec;
    pAppMasterReqActCfg = &g_cfg.reqAct;
    pSmpCfg = &g_cfg.smp;
    AppMasterInit();
    // The peer's services, as the central asks for security when a
    // configuration step needs it.
    image_gatt_client_init(g_cfg.clientProfiles, AppMasterSecurityReq);
    if (g_cfg.dualRole)
    {
        pAppAdvCfg = &g_cfg.adv;
        pAppSlaveCfg = &g_cfg.slave;
        pAppSlaveReqActCfg = &g_cfg.reqAct;
        AppSlaveInit();
    }
}

// The bring-up of a central-and-peripheral image (the dual-role build) or
// of a central one, with the pool check: the application's handler, then
// the EM9304's data-ready handler.
const zeridur_handler_t kHandlers[] = {
    {appHandler, appHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
};
constexpr uint8_t kNumHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]);
const zeridur_stack_row_t kCentralRow = {
    .group = ZERIDUR_GROUP_CENTRAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = kNumHandlers,
};
const zeridur_stack_row_t kDualRoleRow = {
    .group = ZERIDUR_GROUP_CENTRAL_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = kNumHandlers,
};

} // namespace

extern "C" void app_central_default_config(app_central_config_t *pCfg)
{
    *pCfg = app_central_config_t{};
    pCfg->master = {96, 48, 4000, DM_DISC_MODE_NONE, DM_SCAN_TYPE_ACTIVE};
    pCfg->sec = {SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID,
                 SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID, FALSE, TRUE};
    pCfg->reqAct = {APP_ACT_ACCEPT};
    pCfg->smp = {30000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, SMP_AUTH_SC_FLAG};
    for (uint8_t i = 0; i < sizeof(pCfg->localIrk); i++)
    {
        pCfg->localIrk[i] = static_cast<uint8_t>(0xC0 + i);
    }
    std::strcpy(pCfg->peerName, "Zeridur");
    pCfg->closeAfterMs = 1000;
    pCfg->adv = {{0, 0, 0}, {48, 0, 0}};
    pCfg->slave = {1};
    pCfg->clientProfiles = IMAGE_GATT_PROFILE | IMAGE_GAP_PROFILE;
}

extern "C" void app_central_main(const app_central_config_t *pCfg)
{
    g_cfg = *pCfg;
    g_cfg.peerName[sizeof(g_cfg.peerName) - 1] = '\0';
    g_done = false;
    stack_image_start(g_cfg.dualRole ? "Orvane2 dual-role test image"
                                     : "Orvane2 central test image");
    zeridur_stack_init(g_cfg.dualRole ? &kDualRoleRow : &kCentralRow);
    DmSecSetLocalIrk(g_cfg.localIrk);
    DmRegister(dmCback);
    DmConnRegister(DM_CLIENT_ID_APP, dmCback);
    AttRegister(attCback);
    image_gatt_client_start();
    AppUiBtnRegister(nullptr);
    stack_image_run(&g_done);
}

extern "C" void app_central_stop(void)
{
    g_done = true;
}

extern "C" bool app_central_done(void)
{
    return g_done;
}

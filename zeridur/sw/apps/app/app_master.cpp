// Central role: scanning, scan results, connections and address
// resolution.
//
// A scan keeps the first ten distinct advertisers it hears (address type
// and address); the controller's duplicate filter still lets an advertiser
// through once per report type, so the table does its own de-duplication.
//
// Resolution runs one at a time for all advertisers: the advertiser's
// resolvable private address is tried against the peer IRK of each valid
// bond record in turn; when one resolves it and the report was directed at
// a resolvable private address, that address is then checked against the
// local IRK (is the report meant for this device?). A resolved advertiser
// ends the scan and is connected with the bond record that matched.

#include "app_master.h"

#include <cstring>

#include "app_main.h"
#include "wsf_trace.h"

namespace
{

// Scan modes: legacy chosen, or none yet.
constexpr uint8_t kScanModeLegacy = 0;
constexpr uint8_t kScanModeNone = 0xFF;

// A free scan-result entry.
constexpr uint8_t kFreeEntry = 0xFF;

struct appMasterCb_t
{
    appDevInfo_t scanResults[APP_SCAN_RESULT_MAX];
    uint8_t numScanResults;
    uint8_t idx;       // the result whose address is being resolved
    appDbHdl_t dbHdl;  // the record whose key is tried, or the one the application named
    bool_t inProgress; // an address resolution is running
    uint8_t scanMode;
};

appMasterCb_t appMasterCb;

void clearResults()
{
    std::memset(appMasterCb.scanResults, 0, sizeof(appMasterCb.scanResults));
    for (appDevInfo_t &r : appMasterCb.scanResults)
    {
        r.addrType = kFreeEntry;
    }
    appMasterCb.numScanResults = 0;
}

void resetMaster()
{
    std::memset(&appMasterCb, 0, sizeof(appMasterCb));
    clearResults();
    appMasterCb.dbHdl = APP_DB_HDL_NONE;
    appMasterCb.inProgress = FALSE;
    appMasterCb.scanMode = kScanModeNone;
}

// FALSE (with a trace) when another scan mode was chosen.
bool chooseLegacyScanMode()
{
    if (appMasterCb.scanMode == kScanModeNone)
    {
        appMasterCb.scanMode = kScanModeLegacy;
        return true;
    }
    if (appMasterCb.scanMode == kScanModeLegacy)
    {
        return true;
    }
    APP_TRACE_INFO0("Invalid DM scanning mode; mode configured as extended");
    return false;
}

// The result index of the report's advertiser; APP_SCAN_RESULT_MAX when it
// is not among the results.
uint8_t findResult(const hciLeAdvReportEvt_t &report)
{
    for (uint8_t i = 0; i < APP_SCAN_RESULT_MAX; i++)
    {
        const appDevInfo_t &r = appMasterCb.scanResults[i];
        if (r.addrType == report.addrType && std::memcmp(r.addr, report.addr, BDA_ADDR_LEN) == 0)
        {
            return i;
        }
    }
    return APP_SCAN_RESULT_MAX;
}

void addResult(const hciLeAdvReportEvt_t &report)
{
    for (appDevInfo_t &r : appMasterCb.scanResults)
    {
        if (r.addrType == report.addrType && std::memcmp(r.addr, report.addr, BDA_ADDR_LEN) == 0)
        {
            return; // already known
        }
        if (r.addrType == kFreeEntry)
        {
            r.addrType = report.addrType;
            std::memcpy(r.addr, report.addr, BDA_ADDR_LEN);
            r.directAddrType = report.directAddrType;
            std::memcpy(r.directAddr, report.directAddr, BDA_ADDR_LEN);
            appMasterCb.numScanResults++;
            return;
        }
    }
    // A full table drops further advertisers.
}

// Resolves the result's address (advertiser or target) with a key.
void resolve(const uint8_t *pAddr, const uint8_t *pIrk, uint16_t callerValue)
{
    uint8_t addr[BDA_ADDR_LEN];
    uint8_t irk[16];
    std::memcpy(addr, pAddr, sizeof(addr));
    std::memcpy(irk, pIrk, sizeof(irk));
    appMasterCb.inProgress = TRUE;
    DmPrivResolveAddr(addr, irk, callerValue);
}

// Tries the advertiser's address with the peer IRK of hdl, or of the next
// valid record after it that has one; FALSE when there is none.
bool resolveWithBondFrom(appDbHdl_t hdl)
{
    hdl = appDbRecordWithIrkFrom(hdl);
    if (hdl == APP_DB_HDL_NONE)
    {
        return false;
    }
    appMasterCb.dbHdl = hdl;
    resolve(appMasterCb.scanResults[appMasterCb.idx].addr, appDbPeerIrk(hdl)->key,
            APP_RESOLVE_ADV_RPA);
    return true;
}

void resolveEnd()
{
    appMasterCb.inProgress = FALSE;
}

void resolvedAddrInd(const dmEvt_t *pMsg)
{
    if (!appMasterCb.inProgress || appMasterCb.idx >= APP_SCAN_RESULT_MAX)
    {
        return;
    }
    const appDevInfo_t &result = appMasterCb.scanResults[appMasterCb.idx];
    const uint8_t status = pMsg->hdr.status;
    if (status == HCI_SUCCESS)
    {
        if (pMsg->hdr.param == APP_RESOLVE_ADV_RPA && result.directAddrType == DM_ADDR_RANDOM &&
            appIsRpa(result.directAddrType, result.directAddr))
        {
            // A bonded peer; is the report meant for this device?
            resolve(result.directAddr, DmSecGetLocalIrk(), APP_RESOLVE_DIRECT_RPA);
            return;
        }
        resolveEnd();
        uint8_t addr[BDA_ADDR_LEN];
        std::memcpy(addr, result.addr, sizeof(addr));
        const uint8_t addrType = result.addrType;
        AppScanStop();
        AppConnOpen(addrType, addr, appMasterCb.dbHdl);
        return;
    }
    if (status == HCI_ERR_AUTH_FAILURE && appMasterCb.dbHdl != APP_DB_HDL_NONE &&
        resolveWithBondFrom(AppDbGetNextRecord(appMasterCb.dbHdl)))
    {
        return; // not this key: the next record's
    }
    resolveEnd();
}

// The framework's messages of the central role: none does anything.
void masterProcMsg(wsfMsgHdr_t *) {}

// The application's device-manager events, through the dispatch.
void masterDmMsg(dmEvt_t *pMsg)
{
    AppMasterProcDmMsg(pMsg);
    AppMasterSecProcDmMsg(pMsg);
}

} // namespace

extern "C" void AppMasterInit(void)
{
    resetMaster();
    appCb.masterCback = masterProcMsg;
    appCb.masterDmCback = masterDmMsg;
}

extern "C" void AppScanStart(uint8_t mode, uint8_t scanType, uint16_t duration)
{
    if (!chooseLegacyScanMode() || pAppMasterCfg == nullptr)
    {
        return;
    }
    uint16_t interval = pAppMasterCfg->scanInterval;
    uint16_t window = pAppMasterCfg->scanWindow;
    uint8_t type = scanType;
    DmScanSetInterval(HCI_SCAN_PHY_LE_1M_BIT, &interval, &window);
    DmScanStart(HCI_SCAN_PHY_LE_1M_BIT, mode, &type, TRUE, duration, 0);
}

extern "C" void AppScanStop(void)
{
    if (!chooseLegacyScanMode())
    {
        return;
    }
    resolveEnd();
    DmScanStop();
}

extern "C" dmConnId_t AppConnOpen(uint8_t addrType, uint8_t *pAddr, appDbHdl_t dbHdl)
{
    if (pAddr == nullptr || !chooseLegacyScanMode())
    {
        return DM_CONN_ID_NONE;
    }
    const dmConnId_t connId = DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, addrType, pAddr);
    // The link's record opens now: a failed open ends in a close of this
    // link, which the central role handles.
    appConnCb_t *pCb = appConnOpen(connId, DM_ROLE_MASTER);
    if (pCb == nullptr)
    {
        return connId;
    }
    // A record the application allocated but never validated holds no
    // keys: the peer's own record, if any, is the one to use.
    pCb->dbHdl = AppDbRecordInUse(dbHdl) ? dbHdl : AppDbFindByAddr(addrType, pAddr);
    return connId;
}

extern "C" uint8_t AppScanGetNumResults(void)
{
    return appMasterCb.numScanResults;
}

extern "C" appDevInfo_t *AppScanGetResult(uint8_t idx)
{
    if (idx >= APP_SCAN_RESULT_MAX || appMasterCb.scanResults[idx].addrType == kFreeEntry)
    {
        return nullptr;
    }
    return &appMasterCb.scanResults[idx];
}

extern "C" void AppMasterResolveAddr(dmEvt_t *pMsg, appDbHdl_t dbHdl, uint8_t resolveType)
{
    if (pMsg == nullptr || appMasterCb.inProgress)
    {
        return;
    }
    const uint8_t idx = findResult(pMsg->scanReport);
    if (idx >= APP_SCAN_RESULT_MAX)
    {
        return;
    }
    if (resolveType == APP_RESOLVE_DIRECT_RPA)
    {
        appMasterCb.idx = idx;
        appMasterCb.dbHdl = dbHdl;
        resolve(appMasterCb.scanResults[idx].directAddr, DmSecGetLocalIrk(),
                APP_RESOLVE_DIRECT_RPA);
    }
    else if (resolveType == APP_RESOLVE_ADV_RPA)
    {
        appMasterCb.idx = idx;
        resolveWithBondFrom(AppDbGetNextRecord(APP_DB_HDL_NONE));
    }
}

extern "C" void AppMasterProcDmMsg(dmEvt_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    switch (pMsg->hdr.event)
    {
        case DM_RESET_CMPL_IND:
            // The controller has forgotten the scan settings.
            appMasterCb.scanMode = kScanModeNone;
            return;
        case DM_SCAN_START_IND:
            if (pMsg->hdr.status == HCI_SUCCESS)
            {
                clearResults();
                resolveEnd();
            }
            return;
        case DM_SCAN_STOP_IND:
            if (pMsg->hdr.status == HCI_SUCCESS)
            {
                APP_TRACE_INFO1("Scan results: %d", appMasterCb.numScanResults);
            }
            return;
        case DM_SCAN_REPORT_IND:
            addResult(pMsg->scanReport);
            return;
        case DM_PRIV_RESOLVED_ADDR_IND:
            // Its param is the caller's value, not a connection.
            resolvedAddrInd(pMsg);
            return;
        default:
            break;
    }

    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->hdr.param);
    appConnCb_t *pCb = appConnCbById(connId);
    if (pCb == nullptr)
    {
        return;
    }
    switch (pMsg->hdr.event)
    {
        case DM_CONN_OPEN_IND:
            // A link the application opened without AppConnOpen is bound to
            // the peer's record at its open.
            if (pCb->dbHdl == APP_DB_HDL_NONE)
            {
                pCb->dbHdl = AppDbFindByAddr(pMsg->connOpen.addrType, pMsg->connOpen.peerAddr);
            }
            break;
        case DM_CONN_CLOSE_IND:
            // The record itself closes once everyone has handled the close
            // (the dispatch).
            AppUpdatePrivacyMode(pCb->dbHdl);
            resolveEnd();
            break;
        case DM_REM_CONN_PARAM_REQ_IND:
            appRemConnParamReqRsp(pAppMasterReqActCfg, connId, &pMsg->remConnParamReq);
            break;
        default:
            break;
    }
}

extern "C" void AppMasterResetState(void)
{
    resetMaster();
}

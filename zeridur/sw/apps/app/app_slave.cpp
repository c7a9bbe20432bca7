// Peripheral role: advertising and connections.
//
// Advertising runs one legacy set through up to three states, each with its
// own interval and duration; the stack's stop indication at the end of a
// state's duration moves on to the next. Choosing legacy mode installs the
// two callbacks that react to stops and to connections opening and
// closing; a device reset forgets them, because the controller forgets its
// advertising then too.
//
// The stack reports no advertising stop when a connection ends advertising:
// the connection's open restarts the set (state 1) unless the connection
// limit is reached, in which case the next close does.
//
// Connection-parameter updates: a link opened outside the configured
// parameters is checked every idlePeriod; a request goes out when the link
// was idle at two checks in a row.

#include <cstring>

#include "app_slave_main.h"
#include "app_ui.h"
#include "hci_api.h"
#include "wsf_trace.h"

// Shared state of the peripheral role. resetSlave zeroes it and then sets the stopped, undirected,
// no-mode defaults.
appSlaveCb_t appSlaveCb;

namespace
{

// Index of the single legacy set that every public call here uses. advHandles maps set indexes to
// the stack's handles; only its first entry is set explicitly, and the rest are zero-initialised.
constexpr uint8_t kSet = 0;
uint8_t advHandles[APP_NUM_ADV_SETS] = {DM_ADV_HANDLE_DEFAULT};

// Fragments of the stack's advertising-data call.
constexpr uint16_t kMaxFragLen = 251;
// The longest high-duty directed advertising.
constexpr uint16_t kHighDutyMaxMs = 1280;

// Only undirected connectable types are counted against the connection limit in startState.
// Directed advertising goes through AppConnAccept instead.
bool isConnectable(uint8_t advType)
{
    return advType == DM_ADV_CONN_UNDIRECT || advType == DM_EXT_ADV_CONN_UNDIRECT;
}

// Every state value at or above APP_ADV_STOPPED counts as not advertising.
bool isAdvertising(uint8_t set)
{
    return appSlaveCb.advState[set] < APP_ADV_STOPPED;
}

// Sends one location from its offset, in fragments the stack accepts.
void sendLocation(uint8_t set, uint8_t location)
{
    // Mode m owns two locations: 2m for advertising data and 2m+1 for scan data. That is why odd
    // locations go to the scan-response location.
    uint8_t *pData = appSlaveCb.pAdvData[set][location];
    uint16_t end = appSlaveCb.advDataLen[set][location];
    if (end > appSlaveCb.maxAdvDataLen[set])
    {
        end = appSlaveCb.maxAdvDataLen[set];
    }
    const uint8_t dmLoc = (location & 1) ? DM_DATA_LOC_SCAN : DM_DATA_LOC_ADV;
    uint16_t offset = appSlaveCb.advDataOffset[set][location];
    bool first = true;
    // Each pass sends at most 251 bytes. With offset 0 and end 300, the first call sends 251 bytes
    // as FRAG_FIRST and the second sends 49 as FRAG_LAST. With end 31, a single COMP_FRAG is sent.
    // A null pData sends nothing, but the offset is still moved to the full length.
    while (pData != nullptr && offset < end)
    {
        const uint16_t remaining = static_cast<uint16_t>(end - offset);
        const uint16_t fragLen = remaining > kMaxFragLen ? kMaxFragLen : remaining;
        const bool last = fragLen == remaining;
        const uint8_t op = (first && last) ? HCI_ADV_DATA_OP_COMP_FRAG
                           : first         ? HCI_ADV_DATA_OP_FRAG_FIRST
                           : last          ? HCI_ADV_DATA_OP_FRAG_LAST
                                           : HCI_ADV_DATA_OP_FRAG_INTER;
        DmAdvSetData(set, op, dmLoc, static_cast<uint8_t>(fragLen), pData + offset);
        offset = static_cast<uint16_t>(offset + fragLen);
        first = false;
    }
    // What lies beyond the set's maximum is never sent.
    appSlaveCb.advDataOffset[set][location] = appSlaveCb.advDataLen[set][location];
}

// Hands the current mode's unsent data to the stack.
void appSetAdvScanData(uint8_t set)
{
    // A mode outside the two data-carrying ones has no locations to send.
    if (appSlaveCb.discMode > APP_MODE_DISCOVERABLE)
    {
        return;
    }
    const uint8_t advLoc = static_cast<uint8_t>(appSlaveCb.discMode * 2);
    for (uint8_t location = advLoc; location <= advLoc + 1; location++)
    {
        if (appSlaveCb.advDataOffset[set][location] < appSlaveCb.advDataLen[set][location])
        {
            sendLocation(set, location);
        }
    }
    // Both locations of the mode now match the stack, so startState skips sending them again until
    // storeData or a mode change clears the flag.
    appSlaveCb.advDataSynced[set] = TRUE;
}

// Starts the set in its current state and mode.
void startState(uint8_t set)
{
    const uint8_t state = appSlaveCb.advState[set];
    // The call returns silently when no state is running, there is no advertising configuration,
    // or no mode has been chosen.
    if (state >= APP_ADV_STOPPED || pAppAdvCfg == nullptr ||
        appSlaveCb.discMode > APP_MODE_DISCOVERABLE)
    {
        return;
    }
    const uint16_t interval = pAppAdvCfg->advInterval[state];
    // An interval of 0 marks the state as unused. The set stops here and no later state runs,
    // because no stop indication will follow.
    if (interval == 0)
    {
        appSlaveCb.advState[set] = APP_ADV_STOPPED;
        return;
    }
    // Without a peripheral configuration the limit is one link. Once it is reached, the set is
    // left stopped, and appSlaveLegAdvRestart starts it again on a later close.
    const uint8_t connMax = pAppSlaveCfg != nullptr ? pAppSlaveCfg->connMax : 1;
    if (isConnectable(appSlaveCb.advType[set]) && appNumConns(DM_ROLE_SLAVE) >= connMax)
    {
        appSlaveCb.advState[set] = APP_ADV_STOPPED;
        return;
    }
    DmAdvSetInterval(advHandles[set], interval, interval);
    DmAdvConfig(advHandles[set], appSlaveCb.advType[set], appSlaveCb.peerAddrType,
                appSlaveCb.peerAddr);
    if (!appSlaveCb.advDataSynced[set])
    {
        appSetAdvScanData(set);
    }
    // The duration is copied into locals because DmAdvStart takes pointers to the values.
    // maxEaEvents stays 0.
    uint16_t duration = pAppAdvCfg->advDuration[state];
    uint8_t maxEaEvents = 0;
    DmAdvStart(1, &advHandles[set], &duration, &maxEaEvents);
}

// Chooses the mode (resolving automatic from the bonds) and starts.
void advStartMode(uint8_t set, uint8_t mode)
{
    // Automatic mode makes a device with no bonds discoverable and bondable. A bonded device is
    // only connectable and not bondable.
    if (mode == APP_MODE_AUTO_INIT)
    {
        if (!AppDbCheckBonded())
        {
            appSlaveCb.bondable = TRUE;
            mode = APP_MODE_DISCOVERABLE;
        }
        else
        {
            appSlaveCb.bondable = FALSE;
            mode = APP_MODE_CONNECTABLE;
        }
    }
    if (mode > APP_MODE_DISCOVERABLE)
    {
        return;
    }
    // Switching modes resets the new mode's two offsets so its data is sent whole again. Keeping
    // the same mode keeps the offsets, so only data not yet sent goes out.
    if (mode != appSlaveCb.discMode)
    {
        appSlaveCb.advDataOffset[set][mode * 2] = 0;
        appSlaveCb.advDataOffset[set][mode * 2 + 1] = 0;
        appSlaveCb.advDataSynced[set] = FALSE;
        appSlaveCb.discMode = mode;
    }
    startState(set);
}

// ---- Legacy advertising mode callbacks ----

void appSlaveLegAdvStop(dmEvt_t *)
{
    // A stop requested by AppSetAdvType restarts the set at state 1 with the new type instead of
    // advancing to the next state.
    if (appSlaveCb.advTypeChanged[kSet])
    {
        appSlaveCb.advTypeChanged[kSet] = FALSE;
        appSlaveCb.advState[kSet] = APP_ADV_STATE1;
        startState(kSet);
        return;
    }
    // When state 1's duration ends, state 2 starts with its own interval and duration. After the
    // last state, startState finds the set stopped and starts nothing.
    if (appSlaveCb.advState[kSet] < APP_ADV_STOPPED_BY_APP)
    {
        appSlaveCb.advState[kSet]++;
    }
    startState(kSet);
}

void appSlaveLegAdvRestart(dmEvt_t *pMsg)
{
    if (appSlaveCb.radioRebooting)
    {
        return; // the controller is being reset; the application starts again
    }
    // An open ends advertising without a stop indication, so the set is treated as stopped and
    // restarted at state 1. If startState refuses because of the connection limit, it stays
    // stopped until a close arrives.
    if (pMsg != nullptr && pMsg->hdr.event == DM_CONN_OPEN_IND)
    {
        appSlaveCb.advState[kSet] = APP_ADV_STOPPED;
    }
    // Only the value APP_ADV_STOPPED is restarted. A running set, or any other stopped value, is
    // left alone.
    if (appSlaveCb.advState[kSet] == APP_ADV_STOPPED)
    {
        appSlaveCb.advState[kSet] = APP_ADV_STATE1;
        startState(kSet);
    }
}

// FALSE (with a trace) when another advertising mode was chosen.
bool chooseLegacyMode()
{
    // The first legacy call installs both callbacks. Later calls succeed while the stop callback
    // is still the legacy one. Any other installed pair makes every public legacy call do nothing
    // until DM_RESET_CMPL_IND clears them.
    if (appSlaveCb.advStopCback == nullptr && appSlaveCb.advRestartCback == nullptr)
    {
        appSlaveCb.advStopCback = appSlaveLegAdvStop;
        appSlaveCb.advRestartCback = appSlaveLegAdvRestart;
        return true;
    }
    if (appSlaveCb.advStopCback == appSlaveLegAdvStop)
    {
        return true;
    }
    APP_TRACE_INFO0("Invalid DM advertising mode; mode configured as extended");
    return false;
}

// Stores a location's data; sends it at once when its mode is advertising.
void storeData(uint8_t set, uint8_t location, uint16_t len, uint8_t *pData, uint16_t bufLen)
{
    // Only the pointer is kept, so the caller's buffer must stay valid. Each store resets the
    // offset so the whole location is sent again.
    appSlaveCb.pAdvData[set][location] = pData;
    appSlaveCb.advDataLen[set][location] = len;
    appSlaveCb.advDataBufLen[set][location] = bufLen;
    appSlaveCb.advDataOffset[set][location] = 0;
    appSlaveCb.maxAdvDataLen[set] = APP_ADV_MAX_LEN;
    // Location 3, for example, belongs to mode 1 because 3 / 2 is 1.
    const bool ofMode =
        appSlaveCb.discMode <= APP_MODE_DISCOVERABLE && location / 2 == appSlaveCb.discMode;
    // Data is sent at once only while advertising in its own mode and when it fits one fragment
    // and the set's maximum. Otherwise the set is marked unsynced, and the next startState sends
    // it.
    if (isAdvertising(set) && ofMode && len <= kMaxFragLen && len <= appSlaveCb.maxAdvDataLen[set])
    {
        sendLocation(set, location);
    }
    else
    {
        appSlaveCb.advDataSynced[set] = FALSE;
    }
}

// ---- Connection-parameter update ----

hciConnSpec_t configuredSpec()
{
    // Intervals, latency and timeout come from the update configuration. The CE length range is
    // left as wide as possible.
    hciConnSpec_t spec{};
    spec.connIntervalMin = pAppUpdateCfg->connIntervalMin;
    spec.connIntervalMax = pAppUpdateCfg->connIntervalMax;
    spec.connLatency = pAppUpdateCfg->connLatency;
    spec.supTimeout = pAppUpdateCfg->supTimeout;
    spec.minCeLen = 0;
    spec.maxCeLen = 0xFFFF;
    return spec;
}

// An idlePeriod of 0 turns connection-parameter updates off entirely.
bool updatesOn()
{
    return pAppUpdateCfg != nullptr && pAppUpdateCfg->idlePeriod != 0;
}

void startUpdateTimer(appConnCb_t *pCb)
{
    WsfTimerStartMs(&pCb->updateTimer, pAppUpdateCfg->idlePeriod);
}

void updateCheck(appConnCb_t *pCb)
{
    // Setting REQUESTING makes later timeouts come straight back here instead of reading features
    // again.
    pCb->updateState = APP_CONN_UPDATE_STATE_REQUESTING;
    const bool idleNow = DmConnCheckIdle(pCb->connId) == 0;
    // A request needs two idle checks in a row, since connWasIdle starts FALSE at open. With
    // results idle, idle, the request goes out at the second check; with idle, busy, idle, idle,
    // it goes out at the fourth. attempts counts requests for updateDone's limit. No timer
    // restarts after a request; updateDone decides that.
    if (idleNow && pCb->connWasIdle)
    {
        pCb->attempts++;
        hciConnSpec_t spec = configuredSpec();
        DmConnUpdate(pCb->connId, &spec);
    }
    else
    {
        pCb->connWasIdle = idleNow ? TRUE : FALSE;
        startUpdateTimer(pCb);
    }
}

void updateOnOpen(appConnCb_t *pCb, const hciLeConnCmplEvt_t &open)
{
    if (!updatesOn())
    {
        return;
    }
    // Checking starts only when the link opened outside the configuration. With a configured
    // interval range of 24..40, an open at 48 starts the timer, while an open at 30 with the
    // configured latency and timeout does not.
    if (open.connInterval < pAppUpdateCfg->connIntervalMin ||
        open.connInterval > pAppUpdateCfg->connIntervalMax ||
        open.connLatency != pAppUpdateCfg->connLatency ||
        open.supTimeout != pAppUpdateCfg->supTimeout)
    {
        pCb->connWasIdle = FALSE;
        pCb->attempts = 0;
        startUpdateTimer(pCb);
    }
}

void updateTimeout(appConnCb_t *pCb)
{
    // The first timeout of a link reads the remote features. Their DM_REMOTE_FEATURES_IND then
    // runs updateCheck. Later timeouts check directly.
    if (pCb->updateState == APP_CONN_UPDATE_STATE_REQUESTING)
    {
        updateCheck(pCb);
        return;
    }
    pCb->updateState = APP_CONN_UPDATE_STATE_READING_FEATURES;
    DmReadRemoteFeatures(pCb->connId);
}

void updateDone(appConnCb_t *pCb, const hciLeConnUpdateCmplEvt_t &upd)
{
    if (!updatesOn())
    {
        return;
    }
    // A success that lands inside the configured interval range ends checking. A success outside
    // it starts the idle checks again.
    if (upd.status == HCI_SUCCESS)
    {
        if (upd.connInterval >= pAppUpdateCfg->connIntervalMin &&
            upd.connInterval <= pAppUpdateCfg->connIntervalMax)
        {
            WsfTimerStop(&pCb->updateTimer);
        }
        else
        {
            startUpdateTimer(pCb);
        }
    }
    else if (upd.status != HCI_ERR_CMD_DISALLOWED && pCb->attempts < pAppUpdateCfg->maxAttempts)
    {
        startUpdateTimer(pCb);
    }
}

// The application's device-manager events, through the dispatch.
void slaveDmMsg(dmEvt_t *pMsg)
{
    // The role's handling runs before the security handling for every event.
    AppSlaveProcDmMsg(pMsg);
    AppSlaveSecProcDmMsg(pMsg);
}

// The framework's messages of the peripheral role.
void slaveProcMsg(wsfMsgHdr_t *pMsg)
{
    if (pMsg->event != APP_CONN_UPDATE_TIMEOUT_IND)
    {
        return;
    }
    // A timeout is acted on only if its link is still up and updates are still configured.
    appConnCb_t *pCb = appConnCbById(static_cast<dmConnId_t>(pMsg->param));
    if (pCb != nullptr && appConnUp(pCb) && updatesOn())
    {
        updateTimeout(pCb);
    }
}

void resetSlave()
{
    // Zeroing also clears both advertising callbacks, so no advertising mode is chosen.
    std::memset(&appSlaveCb, 0, sizeof(appSlaveCb));
    appSlaveCb.advState[kSet] = APP_ADV_STOPPED;
    appSlaveCb.advType[kSet] = DM_ADV_CONN_UNDIRECT;
    appSlaveCb.discMode = APP_MODE_NONE;
    appSlaveCb.maxAdvDataLen[kSet] = APP_ADV_MAX_LEN;
    appSlaveCb.dbHdl = APP_DB_HDL_NONE;
    appSlaveCb.peerAddrType = DM_ADDR_PUBLIC;
}

} // namespace

extern "C" void AppSlaveInit(void)
{
    resetSlave();
    // AppMasterSecProcDmMsg checks slaveCback to leave the hardware-error reboot to this role.
    appCb.slaveCback = slaveProcMsg;
    appCb.slaveDmCback = slaveDmMsg;
}

extern "C" void AppAdvSetData(uint8_t location, uint8_t len, uint8_t *pData)
{
    if (location >= APP_NUM_DATA_LOCATIONS || !chooseLegacyMode())
    {
        return;
    }
    // The length is clamped, and the recorded buffer length is APP_ADV_MAX_LEN, which bounds later
    // AppAdvSetAdValue edits.
    if (len > APP_ADV_MAX_LEN)
    {
        len = APP_ADV_MAX_LEN;
    }
    storeData(kSet, location, len, pData, APP_ADV_MAX_LEN);
}

extern "C" void AppAdvStart(uint8_t mode)
{
    if (!chooseLegacyMode())
    {
        return;
    }
    // Advertising always begins at state 1, even when the set is already running.
    appSlaveCb.advState[kSet] = APP_ADV_STATE1;
    advStartMode(kSet, mode);
}

extern "C" void AppAdvStop(void)
{
    if (!chooseLegacyMode())
    {
        return;
    }
    appSlaveCb.advState[kSet] = APP_ADV_STOPPED;
    // With no mode kept, the next AppAdvStart counts as a mode change, and that mode's data is
    // sent from the start.
    appSlaveCb.discMode = APP_MODE_NONE; // the one set is stopped
    DmAdvStop(1, advHandles);
}

extern "C" void AppConnAccept(uint8_t advType, uint8_t addrType, uint8_t *pAddr)
{
    // Directed advertising is refused while the set is advertising.
    if (!chooseLegacyMode() || pAppAdvCfg == nullptr || pAddr == nullptr || isAdvertising(kSet))
    {
        return;
    }
    uint16_t interval = pAppAdvCfg->advInterval[APP_ADV_STATE1];
    uint16_t duration = pAppAdvCfg->advDuration[APP_ADV_STATE1];
    if (advType != DM_ADV_CONN_DIRECT && advType != DM_ADV_CONN_DIRECT_LO_DUTY)
    {
        return;
    }
    // Low-duty directed advertising needs a configured state-1 interval. High-duty advertising
    // uses none.
    if (interval == 0 && advType != DM_ADV_CONN_DIRECT)
    {
        return;
    }
    // With link-layer privacy on, the peer must have a bond record with address resolution set.
    if (DmLlPrivEnabled())
    {
        appDbHdl_t hdl = AppDbFindByAddr(addrType, pAddr);
        if (hdl == APP_DB_HDL_NONE || !AppDbGetPeerAddrRes(hdl))
        {
            return;
        }
    }
    // The set counts as advertising while the directed advertising runs. A close with
    // HCI_ERR_ADV_TIMEOUT marks it stopped again.
    appSlaveCb.advState[kSet] = APP_ADV_STATE1;
    if (advType == DM_ADV_CONN_DIRECT)
    {
        // High-duty advertising is capped at 1280 ms. Both 0 and 5000, for example, become 1280.
        if (duration == 0 || duration > kHighDutyMaxMs)
        {
            duration = kHighDutyMaxMs;
        }
    }
    else
    {
        DmAdvSetInterval(DM_ADV_HANDLE_DEFAULT, interval, interval);
    }
    DmConnAccept(DM_CLIENT_ID_APP, DM_ADV_HANDLE_DEFAULT, advType, duration, 0, addrType, pAddr);
}

extern "C" void AppSetAdvType(uint8_t advType)
{
    // Directed types belong to AppConnAccept. Passing the current type again does nothing.
    if (!chooseLegacyMode() || advType == DM_ADV_CONN_DIRECT ||
        advType == DM_ADV_CONN_DIRECT_LO_DUTY || advType == appSlaveCb.advType[kSet])
    {
        return;
    }
    appSlaveCb.advType[kSet] = advType;
    // Without a chosen mode, the type is only stored and takes effect at the next start.
    if (appSlaveCb.discMode > APP_MODE_DISCOVERABLE)
    {
        return;
    }
    // An idle set starts now with the new type. A running set is stopped, and appSlaveLegAdvStop
    // restarts it at state 1 because advTypeChanged is set.
    if (!isAdvertising(kSet))
    {
        appSlaveCb.advState[kSet] = APP_ADV_STATE1;
        startState(kSet);
    }
    else
    {
        appSlaveCb.advTypeChanged[kSet] = TRUE;
        DmAdvStop(1, advHandles);
    }
}

extern "C" bool_t AppAdvSetAdValue(uint8_t location, uint8_t adType, uint8_t len, uint8_t *pValue)
{
    if (location >= APP_NUM_DATA_LOCATIONS || !chooseLegacyMode())
    {
        return FALSE;
    }
    uint8_t *pBuf = appSlaveCb.pAdvData[kSet][location];
    // A buffer must have been given through AppAdvSetData first.
    if (pBuf == nullptr)
    {
        return FALSE;
    }
    // The buffer is edited in place within bufLen, and newLen returns the new length. On success
    // storeData resends the location from offset 0.
    uint16_t newLen = appSlaveCb.advDataLen[kSet][location];
    const uint16_t bufLen = appSlaveCb.advDataBufLen[kSet][location];
    const bool_t done = adType == DM_ADV_TYPE_LOCAL_NAME
                            ? DmAdvSetName(len, pValue, &newLen, pBuf, bufLen)
                            : DmAdvSetAdValue(adType, len, pValue, &newLen, pBuf, bufLen);
    if (done)
    {
        storeData(kSet, location, newLen, pBuf, bufLen);
    }
    return done;
}

extern "C" void AppSetAdvPeerAddr(uint8_t addrType, uint8_t *pAddr)
{
    // DmAdvConfig in startState uses this address. A null pointer stores a zero address.
    appSlaveCb.peerAddrType = addrType;
    if (pAddr != nullptr)
    {
        std::memcpy(appSlaveCb.peerAddr, pAddr, sizeof(bdAddr_t));
    }
    else
    {
        std::memset(appSlaveCb.peerAddr, 0, sizeof(bdAddr_t));
    }
}

extern "C" bool_t AppSlaveIsAdvertising(void)
{
    return isAdvertising(kSet) ? TRUE : FALSE;
}

extern "C" void AppSlaveProcDmMsg(dmEvt_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    switch (pMsg->hdr.event)
    {
        case DM_RESET_CMPL_IND:
            // The controller has forgotten the advertising parameters and
            // data: the application chooses a mode and hands its data over
            // again.
            appSlaveCb.advStopCback = nullptr;
            appSlaveCb.advRestartCback = nullptr;
            appSlaveCb.advState[kSet] = APP_ADV_STOPPED;
            appSlaveCb.advTypeChanged[kSet] = FALSE;
            appSlaveCb.discMode = APP_MODE_NONE;
            appSlaveCb.advDataSynced[kSet] = FALSE;
            std::memset(appSlaveCb.advDataOffset, 0, sizeof(appSlaveCb.advDataOffset));
            // A reboot started by DM_HW_ERROR_IND ends with this reset, so restarts are allowed
            // again.
            appSlaveCb.radioRebooting = FALSE;
            return;
        case DM_ADV_STOP_IND:
            if (appSlaveCb.advStopCback != nullptr)
            {
                appSlaveCb.advStopCback(pMsg);
            }
            return;
        case DM_ADV_SET_STOP_IND:
            // Status 0: a connection ended the set, and its open restarts it.
            if (pMsg->hdr.status != HCI_SUCCESS && appSlaveCb.advStopCback != nullptr)
            {
                appSlaveCb.advStopCback(pMsg);
            }
            return;
        case DM_HW_ERROR_IND:
            // The flag is set before the reboot so appSlaveLegAdvRestart starts nothing until
            // DM_RESET_CMPL_IND clears it.
            appSlaveCb.radioRebooting = TRUE;
            HciRadioReboot();
            return;
        default:
            break;
    }

    // The remaining events are per connection, and their param is the connection id.
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->hdr.param);
    appConnCb_t *pCb = appConnCbById(connId);
    if (pCb == nullptr)
    {
        // Directed advertising that ended without a link: there is no link
        // record, only the advertising to settle.
        if (pMsg->hdr.event == DM_CONN_CLOSE_IND)
        {
            // A timed-out directed advertising just stops. Any other close without a link record
            // goes to the restart callback.
            if (pMsg->connClose.status == HCI_ERR_ADV_TIMEOUT)
            {
                appSlaveCb.advState[kSet] = APP_ADV_STOPPED;
            }
            else if (appSlaveCb.advRestartCback != nullptr)
            {
                appSlaveCb.advRestartCback(pMsg);
            }
        }
        return;
    }
    switch (pMsg->hdr.event)
    {
        case DM_CONN_OPEN_IND:
            // The update check is set up before the restart callback can start advertising again.
            updateOnOpen(pCb, pMsg->connOpen);
            if (appSlaveCb.advRestartCback != nullptr)
            {
                appSlaveCb.advRestartCback(pMsg);
            }
            break;
        case DM_CONN_CLOSE_IND:
            // The record itself closes once everyone has handled the close
            // (the dispatch).
            AppUpdatePrivacyMode(pCb->dbHdl);
            // Stopping the timer and returning to IDLE keeps a late timeout from acting for a
            // closed link.
            WsfTimerStop(&pCb->updateTimer);
            pCb->updateState = APP_CONN_UPDATE_STATE_IDLE;
            // A running address resolution for this link ends with it.
            if (appSlaveCb.inProgress && appSlaveCb.resConnId == connId)
            {
                appSlaveResolveEnd(pCb);
            }
            // After such a link closes, the set switches to connectable mode, with that mode's
            // data resent from the start.
            if (pCb->setConnectable)
            {
                pCb->setConnectable = FALSE;
                appSlaveCb.discMode = APP_MODE_CONNECTABLE;
                appSlaveCb.advDataOffset[kSet][APP_ADV_DATA_CONNECTABLE] = 0;
                appSlaveCb.advDataOffset[kSet][APP_SCAN_DATA_CONNECTABLE] = 0;
                appSlaveCb.advDataSynced[kSet] = FALSE;
            }
            // The restart runs after the mode switch, so the new mode is the one advertised.
            if (appSlaveCb.advRestartCback != nullptr)
            {
                appSlaveCb.advRestartCback(pMsg);
            }
            break;
        case DM_CONN_UPDATE_IND:
            updateDone(pCb, pMsg->connUpdate);
            break;
        case DM_REM_CONN_PARAM_REQ_IND:
            // Without a request-action configuration, the peer's parameters are accepted.
            appRemConnParamReqRsp(pAppSlaveReqActCfg, connId, &pMsg->remConnParamReq);
            break;
        case DM_PRIV_RESOLVED_ADDR_IND:
            appSlaveResolvedAddrInd(pMsg, pCb);
            break;
        case DM_REMOTE_FEATURES_IND:
            // The features are acted on only if they were read for an update timeout and updates
            // are still on.
            if (pCb->updateState == APP_CONN_UPDATE_STATE_READING_FEATURES && updatesOn())
            {
                updateCheck(pCb);
            }
            break;
        default:
            break;
    }
}

// Only the role's state is reset; the callbacks in appCb stay installed.
extern "C" void AppSlaveResetState(void)
{
    resetSlave();
}

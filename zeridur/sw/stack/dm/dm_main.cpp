// Device manager core: registration, the handler, delivery of events and
// the dispatch of HCI records to the advertising, scanning and connection
// parts.
//
// Records from the HCI layer live only for the callback, so an event made
// from one is the same buffer with its header rewritten (event number,
// connection id) and passed on; events the DM makes itself are built on the
// stack. Clients copy what they keep (DmSizeOfEvt says how much).

#include "dm_main.h"

#include "hci_api.h"
#include "wsf_trace.h"

// Routes every HCI record to the part of the DM that owns it, and delivers DM events either to the
// one device callback or to the registered connection clients in a fixed order. DmHandlerInit must
// run first: it points the advertising and scanning timers at the DM handler and registers
// hciEvtCback with the HCI layer. DmHandler then turns the timer messages and the security and
// privacy messages into calls into those parts. The control block dmCb is shared by all the DM
// parts. DmResetState sets it, and the advertising, scanning and connection blocks, back to their
// zero state.
dmCb_t dmCb;

namespace
{

// Any record no case claims falls to dmConnHciEvt, so connection records and any unknown event end
// up there.
void hciEvtCback(hciEvt_t *pEvt)
{
    switch (pEvt->hdr.event)
    {
        case HCI_RESET_SEQ_CMPL_CBACK_EVT:
        {
            // The flag is cleared before the event goes out, so the application's callback already
            // sees the DM out of reset when it handles DM_RESET_CMPL_IND.
            dmCb.resetting = FALSE;
            // The event is value-initialised, so every field past the event number, the status
            // included, is zero.
            dmEvt_t evt{};
            evt.hdr.event = DM_RESET_CMPL_IND;
            dmDevEvt(&evt);
            break;
        }

        case HCI_VENDOR_SPEC_CMD_CMPL_CBACK_EVT:
            // Vendor commands run also before and during a reset (the
            // images' radio utilities): passed on whenever they complete.
            pEvt->hdr.event = DM_VENDOR_SPEC_CMD_CMPL_IND;
            dmDevEvt(reinterpret_cast<dmEvt_t *>(pEvt));
            break;

        case HCI_LE_TEST_CMD_CMPL_CBACK_EVT:
            // Direct test mode runs outside any reset sequence (the radio
            // test images): passed on as it completes.
            pEvt->hdr.event = DM_LE_TEST_CMD_CMPL_IND;
            dmDevEvt(reinterpret_cast<dmEvt_t *>(pEvt));
            break;

        case HCI_HW_ERROR_CBACK_EVT:
            pEvt->hdr.event = DM_HW_ERROR_IND;
            dmDevEvt(reinterpret_cast<dmEvt_t *>(pEvt));
            break;

        case HCI_LE_ADV_ENABLE_CMPL_CBACK_EVT:
            dmAdvHciEvt(pEvt);
            break;

        case HCI_LE_SCAN_ENABLE_CMPL_CBACK_EVT:
        case HCI_LE_ADV_REPORT_CBACK_EVT:
            dmScanHciEvt(pEvt);
            break;

        case HCI_LE_LTK_REQ_REPL_CMD_CMPL_CBACK_EVT:
        case HCI_LE_LTK_REQ_NEG_REPL_CMD_CMPL_CBACK_EVT:
        case HCI_ENC_KEY_REFRESH_CMPL_CBACK_EVT:
        case HCI_ENC_CHANGE_CBACK_EVT:
        case HCI_LE_LTK_REQ_CBACK_EVT:
            if (dmCb.secHciCback != nullptr)
            {
                dmCb.secHciCback(pEvt);
            }
            break;

        case HCI_LE_ADD_DEV_TO_RES_LIST_CMD_CMPL_CBACK_EVT:
        case HCI_LE_REM_DEV_FROM_RES_LIST_CMD_CMPL_CBACK_EVT:
        case HCI_LE_CLEAR_RES_LIST_CMD_CMPL_CBACK_EVT:
        case HCI_LE_READ_PEER_RES_ADDR_CMD_CMPL_CBACK_EVT:
        case HCI_LE_READ_LOCAL_RES_ADDR_CMD_CMPL_CBACK_EVT:
        case HCI_LE_SET_ADDR_RES_ENABLE_CMD_CMPL_CBACK_EVT:
            if (dmCb.privHciCback != nullptr)
            {
                dmCb.privHciCback(pEvt);
            }
            break;

        case HCI_CMD_STATUS_FAIL_CBACK_EVT:
            // Only a failed LE Start Encryption goes to the security part. Any other failed
            // Command Status goes to the connection part, with the handle taken from hdr.param.
            if (pEvt->cmdStatusFail.opcode == HCI_OPCODE_LE_START_ENCRYPTION)
            {
                if (dmCb.secHciCback != nullptr)
                {
                    dmCb.secHciCback(pEvt);
                }
                break;
            }
            dmConnCmdStatusFail(pEvt->cmdStatusFail.opcode, pEvt->hdr.param, pEvt->hdr.status);
            break;

        default:
            dmConnHciEvt(pEvt);
            break;
    }
}

} // namespace

void dmDevEvt(dmEvt_t *pEvt)
{
    // With no callback registered, device events are dropped.
    if (dmCb.cback != nullptr)
    {
        dmCb.cback(pEvt);
    }
}

void dmConnEvt(dmEvt_t *pEvt)
{
    // The link lifecycle's order (dm_api.h, DmConnRegister).
    static constexpr uint8_t kOrder[DM_CLIENT_ID_MAX] = {DM_CLIENT_ID_L2C, DM_CLIENT_ID_SMP,
                                                         DM_CLIENT_ID_ATT, DM_CLIENT_ID_APP};
    // Each client in turn gets the same event pointer, and an empty slot is skipped. For example,
    // with only SMP and the application registered, SMP is called first and the application after
    // it.
    for (uint8_t clientId : kOrder)
    {
        if (dmCb.connCback[clientId] != nullptr)
        {
            dmCb.connCback[clientId](pEvt);
        }
    }
}

void DmHandlerInit(wsfHandlerId_t handlerId)
{
    dmCb.handlerId = handlerId;
    dmAdvCb.timer.handlerId = handlerId;
    // The event numbers are set once here, so a fired timer's message reaches DmHandler as
    // DM_MSG_ADV_TIMEOUT or DM_MSG_SCAN_TIMEOUT.
    dmAdvCb.timer.msg.event = DM_MSG_ADV_TIMEOUT;
    dmScanCb.timer.handlerId = handlerId;
    dmScanCb.timer.msg.event = DM_MSG_SCAN_TIMEOUT;
    // Registration comes last, after the timers know their handler, so no record arrives before
    // the DM is wired.
    HciEvtRegister(hciEvtCback);
}

void DmHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    (void)event;
    // A call that carries only an event mask and no message does nothing; the mask is never used.
    if (pMsg == nullptr)
    {
        return;
    }
    switch (pMsg->event)
    {
        case DM_MSG_ADV_TIMEOUT:
            dmAdvTimeout();
            break;
        case DM_MSG_SCAN_TIMEOUT:
            dmScanTimeout();
            break;
        case DM_MSG_SEC_ECC_KEY:
        case DM_MSG_SEC_CALC_OOB:
            dmSecMsg(pMsg);
            break;
        case DM_MSG_PRIV_RESOLVED:
        case DM_MSG_PRIV_RPA_TIMER:
        case DM_MSG_PRIV_RPA_HASH:
            dmPrivMsg(pMsg);
            break;
        default:
            break;
    }
}

void DmRegister(dmCback_t cback)
{
    dmCb.cback = cback;
}

void DmConnRegister(uint8_t clientId, dmCback_t cback)
{
    // An id at or above DM_CLIENT_ID_MAX is ignored without notice. Passing a null callback
    // empties that client's slot.
    if (clientId < DM_CLIENT_ID_MAX)
    {
        dmCb.connCback[clientId] = cback;
    }
}

void DmAdvInit(void)
{
    // The role bits are ORed in, so calling an initialiser twice changes nothing. None of them can
    // clear a role.
    dmCb.roles |= DM_ROLE_BIT_ADV;
}

void DmScanInit(void)
{
    dmCb.roles |= DM_ROLE_BIT_SCAN;
}

void DmConnInit(void)
{
    dmCb.roles |= DM_ROLE_BIT_CONN;
}

void DmConnMasterInit(void)
{
    dmCb.roles |= DM_ROLE_BIT_MASTER;
}

void DmConnSlaveInit(void)
{
    dmCb.roles |= DM_ROLE_BIT_SLAVE;
}

uint16_t DmSizeOfEvt(dmEvt_t *pDmEvt)
{
    // The result is the number of bytes a client should copy to keep the event. It is the size of
    // the record type the event was built from, so a scan report gives
    // sizeof(hciLeAdvReportEvt_t).
    switch (pDmEvt->hdr.event)
    {
        case DM_CONN_OPEN_IND:
            return sizeof(hciLeConnCmplEvt_t);
        case DM_CONN_CLOSE_IND:
            return sizeof(hciDisconnectCmplEvt_t);
        case DM_CONN_UPDATE_IND:
            return sizeof(hciLeConnUpdateCmplEvt_t);
        case DM_SCAN_REPORT_IND:
            return sizeof(hciLeAdvReportEvt_t);
        case DM_CONN_READ_RSSI_IND:
            return sizeof(hciReadRssiCmdCmplEvt_t);
        case DM_REMOTE_FEATURES_IND:
            return sizeof(hciLeReadRemoteFeatCmplEvt_t);
        case DM_REM_CONN_PARAM_REQ_IND:
            return sizeof(hciLeRemConnParamReqEvt_t);
        case DM_CONN_DATA_LEN_CHANGE_IND:
            return sizeof(hciLeDataLenChangeEvt_t);
        case DM_VENDOR_SPEC_CMD_CMPL_IND:
            return sizeof(hciVendorSpecCmdCmplEvt_t);
        case DM_LE_TEST_CMD_CMPL_IND:
            return sizeof(hciLeTestCmdCmplEvt_t);
        case DM_HW_ERROR_IND:
            return sizeof(hciHwErrorEvt_t);
        case DM_ADV_SET_STOP_IND:
            return sizeof(hciLeAdvSetTermEvt_t);
        case DM_PRIV_READ_PEER_RES_ADDR_IND:
            return sizeof(hciLeReadPeerResAddrCmdCmplEvt_t);
        case DM_PRIV_READ_LOCAL_RES_ADDR_IND:
            return sizeof(hciLeReadLocalResAddrCmdCmplEvt_t);
        case DM_SEC_LTK_REQ_IND:
            return sizeof(hciLeLtkReqEvt_t);
        case DM_SEC_PAIR_CMPL_IND:
            return sizeof(dmSecPairCmplIndEvt_t);
        case DM_SEC_ENCRYPT_IND:
            return sizeof(dmSecEncryptIndEvt_t);
        case DM_SEC_AUTH_REQ_IND:
            return sizeof(dmSecAuthReqIndEvt_t);
        case DM_SEC_PAIR_IND:
            return sizeof(dmSecPairIndEvt_t);
        case DM_SEC_SLAVE_REQ_IND:
            return sizeof(dmSecSlaveIndEvt_t);
        case DM_SEC_KEY_IND:
            return sizeof(dmSecKeyIndEvt_t);
        case DM_SEC_CALC_OOB_IND:
            return sizeof(dmSecOobCalcIndEvt_t);
        case DM_SEC_COMPARE_IND:
            return sizeof(dmSecCnfIndEvt_t);
        case DM_SEC_KEYPRESS_IND:
            return sizeof(dmSecKeypressIndEvt_t);
        case DM_SEC_ECC_KEY_IND:
            return sizeof(secEccMsg_t);
        case DM_ADV_NEW_ADDR_IND:
            return sizeof(dmAdvNewAddrIndEvt_t);
        case DM_PRIV_ADD_DEV_TO_RES_LIST_IND:
        case DM_PRIV_REM_DEV_FROM_RES_LIST_IND:
        case DM_PRIV_CLEAR_RES_LIST_IND:
        case DM_PRIV_SET_ADDR_RES_ENABLE_IND:
            // All four resolving-list answers report the size of the clear-list completion record.
            return sizeof(hciLeClearResListCmdCmplEvt_t);
        default:
            // Header-only events (reset, advertising and scanning start and
            // stop, failures carried in the status) and anything unknown.
            return sizeof(wsfMsgHdr_t);
    }
}

void DmResetState(void)
{
    // Value-initialising the blocks drops the callbacks, the roles and the own address settings.
    // It also clears the timers' handler and event numbers set by DmHandlerInit. dmConnReset runs
    // after all four blocks are zeroed.
    dmCb = dmCb_t{};
    dmAdvCb = dmAdvCb_t{};
    dmScanCb = dmScanCb_t{};
    dmConnCb = dmConnCb_t{};
    dmConnReset();
}

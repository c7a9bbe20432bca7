// What every application repeats; see app_common.h.

#include "app_common.h"

#include <cstring>

#include "app_api.h"
#include "app_main.h"
#include "byte_stream.h"
#include "smp_api.h"
#include "wsf_trace.h"

namespace
{

// The connection of the pending prompt of each kind; DM_CONN_ID_NONE when
// none waits.
struct
{
    // Set by DM_SEC_COMPARE_IND; cleared by the user's answer in AppPairingBtn, by endPrompts or
    // by AppCommonResetState.
    dmConnId_t compareConn;
    // Set only when the framework prompted the user for a passkey; cleared when AppPasskeyRsp
    // sends one.
    dmConnId_t passkeyConn;
} appCommonCb = {DM_CONN_ID_NONE, DM_CONN_ID_NONE};

// Ends only the prompts that belong to connId, so a prompt pending on another link stays
// answerable.
void endPrompts(dmConnId_t connId)
{
    if (appCommonCb.compareConn == connId)
    {
        appCommonCb.compareConn = DM_CONN_ID_NONE;
    }
    if (appCommonCb.passkeyConn == connId)
    {
        appCommonCb.passkeyConn = DM_CONN_ID_NONE;
    }
}

} // namespace

extern "C" void AppCccStore(const attsCccEvt_t *pEvt)
{
    if (pEvt->handle == 0)
    {
        return;
    }
    // The event header's param carries the connection id.
    const appDbHdl_t hdl = AppDbGetHdl(static_cast<dmConnId_t>(pEvt->hdr.param));
    if (hdl != APP_DB_HDL_NONE)
    {
        AppDbSetCccTblValue(hdl, pEvt->idx, pEvt->value);
    }
}

extern "C" void AppTraceVendorCmdCmpl(const hciVendorSpecCmdCmplEvt_t *pEvt)
{
    if (pEvt->opcode == APP_VSC_OPCODE_WITH_VALUE)
    {
        const uint32_t value = ByteReader(pEvt->param, sizeof(pEvt->param)).u32();
        APP_TRACE_INFO3("VSC 0x%0x complete status %x param %x", pEvt->opcode, pEvt->hdr.status,
                        value);
    }
    else
    {
        APP_TRACE_INFO2("VSC 0x%0x complete status %x", pEvt->opcode, pEvt->hdr.status);
    }
}

extern "C" uint8_t AppProcCommonMsg(wsfMsgHdr_t *pMsg)
{
    // The record is read as a stack event only for the stack's own events:
    // an application timer's message is a bare header inside its timer.
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->param);
    switch (pMsg->event)
    {
        case ATT_MTU_UPDATE_IND:
            APP_TRACE_INFO1("Negotiated MTU %d", reinterpret_cast<attEvt_t *>(pMsg)->mtu);
            return APP_UI_NONE;
        case DM_RESET_CMPL_IND:
            // Prompts end before the new key pair is requested; its answer comes back as
            // DM_SEC_ECC_KEY_IND below.
            AppCommonResetState();
            DmSecGenerateEccKeyReq();
            return APP_UI_RESET_CMPL;
        case DM_SEC_ECC_KEY_IND:
        {
            // The answer to the request above: the key pair for LE Secure
            // Connections, and this device's out-of-band values with it.
            secEccMsg_t *pEccMsg = &reinterpret_cast<dmEvt_t *>(pMsg)->eccMsg;
            DmSecSetEccKey(&pEccMsg->data.key);
            // With no security configuration installed, out-of-band values are not calculated.
            AppOobKeyInd(pAppSecCfg != nullptr ? pAppSecCfg->oob : FALSE, pEccMsg);
            return APP_UI_NONE;
        }
        case DM_ADV_START_IND:
            return APP_UI_ADV_START;
        case DM_ADV_STOP_IND:
            return APP_UI_ADV_STOP;
        case DM_CONN_OPEN_IND:
            return APP_UI_CONN_OPEN;
        case DM_CONN_CLOSE_IND:
            endPrompts(connId);
            return APP_UI_CONN_CLOSE;
        case DM_SEC_PAIR_CMPL_IND:
            endPrompts(connId);
            return APP_UI_SEC_PAIR_CMPL;
        case DM_SEC_PAIR_FAIL_IND:
            endPrompts(connId);
            return APP_UI_SEC_PAIR_FAIL;
        case DM_SEC_ENCRYPT_IND:
            return APP_UI_SEC_ENCRYPT;
        case DM_SEC_ENCRYPT_FAIL_IND:
            return APP_UI_SEC_ENCRYPT_FAIL;
        case DM_SEC_AUTH_REQ_IND:
        {
            auto *pAuthReq = reinterpret_cast<dmSecAuthReqIndEvt_t *>(pMsg);
            AppHandlePasskey(pAuthReq);
            // Without a display of its own the framework asked the user.
            appCommonCb.passkeyConn = pAuthReq->display ? DM_CONN_ID_NONE : connId;
            return APP_UI_NONE;
        }
        case DM_SEC_COMPARE_IND:
            AppHandleNumericComparison(reinterpret_cast<dmSecCnfIndEvt_t *>(pMsg));
            // Only one comparison is tracked: a second one replaces the first, whose link can then
            // no longer be answered by button.
            appCommonCb.compareConn = connId;
            return APP_UI_NONE;
        case DM_VENDOR_SPEC_CMD_CMPL_IND:
            AppTraceVendorCmdCmpl(reinterpret_cast<hciVendorSpecCmdCmplEvt_t *>(pMsg));
            return APP_UI_NONE;
        default:
            return APP_UI_NONE;
    }
}

extern "C" bool_t AppPairingBtn(uint8_t btn)
{
    const dmConnId_t connId = appCommonCb.compareConn;
    if (connId == DM_CONN_ID_NONE)
    {
        return FALSE;
    }
    // Any other code is still taken (TRUE) while a comparison is pending, so for example
    // APP_UI_BTN_1_LONG does not close the link then.
    if (btn == APP_UI_BTN_1_SHORT || btn == APP_UI_BTN_2_SHORT)
    {
        appCommonCb.compareConn = DM_CONN_ID_NONE;
        DmSecCompareRsp(connId, btn == APP_UI_BTN_1_SHORT ? TRUE : FALSE);
    }
    return TRUE;
}

extern "C" bool_t AppPeripheralBtnIdle(uint8_t btn)
{
    switch (btn)
    {
        case APP_UI_BTN_1_SHORT:
            AppAdvStart(APP_MODE_AUTO_INIT);
            return TRUE;
        case APP_UI_BTN_1_MED:
            AppSetBondable(TRUE);
            AppAdvStart(APP_MODE_DISCOVERABLE);
            return TRUE;
        case APP_UI_BTN_1_LONG:
            AppDbDeleteAllRecords();
            AppAdvStart(APP_MODE_AUTO_INIT);
            return TRUE;
        default:
            return FALSE;
    }
}

extern "C" void AppPeripheralBtn(uint8_t btn)
{
    if (AppPairingBtn(btn))
    {
        return;
    }
    // Only the first open connection in table order is looked at, which suits the one-link
    // applications this is for.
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

extern "C" bool_t AppPasskeyRsp(uint32_t passkey)
{
    const dmConnId_t connId = appCommonCb.passkeyConn;
    // For example, a passkey of 1000000 or more returns FALSE and the prompt stays pending for
    // another try.
    if (connId == DM_CONN_ID_NONE || passkey >= APP_PASSKEY_RANGE)
    {
        return FALSE;
    }
    // Cleared before sending, so a second call for the same prompt returns FALSE.
    appCommonCb.passkeyConn = DM_CONN_ID_NONE;
    appSendPasskey(connId, passkey);
    return TRUE;
}

extern "C" void AppCommonResetState(void)
{
    appCommonCb.compareConn = DM_CONN_ID_NONE;
    appCommonCb.passkeyConn = DM_CONN_ID_NONE;
}

extern "C" void AppTraceValueText(const char *pLabel, const uint8_t *pValue, uint16_t len)
{
    char text[WSF_TRACE_LINE_SIZE];
    size_t labelLen = (pLabel == nullptr) ? 0 : std::strlen(pLabel);
    // A label as long as the line or longer is cut to leave one byte for the terminator, and then
    // no value bytes fit.
    if (labelLen > sizeof(text) - 1u)
    {
        labelLen = sizeof(text) - 1u;
    }
    const size_t room = sizeof(text) - 1u - labelLen;
    // Worked example: a 64-byte line and a 10-byte label leave room 53, so a 100-byte value is cut
    // to 53 bytes. Printing with %s then stops at the value's first zero byte.
    const size_t n = (pValue == nullptr) ? 0 : (len < room) ? len : room;
    if (labelLen != 0)
    {
        std::memcpy(text, pLabel, labelLen);
    }
    if (n != 0)
    {
        std::memcpy(text + labelLen, pValue, n);
    }
    text[labelLen + n] = '\0';
    // Passing the text as the %s argument rather than as the format keeps a '%' in the peer's
    // value from being read as a conversion.
    APP_TRACE_INFO1("%s", text);
}


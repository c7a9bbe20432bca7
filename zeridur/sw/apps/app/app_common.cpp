// What every application repeats; see app_common.h.
//
// The copies are byte copies of whole records: the message keeps the
// record's own layout, so the handler reads it through the same union the
// stack used. An ATT value is carried in the same buffer, right behind the
// record, so the message owns everything it points at and one free (the
// dispatcher's) releases it all.

#include "app_common.h"

#include <cstring>

#include "app_api.h"
#include "byte_stream.h"
#include "app_main.h"
#include "smp_api.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

namespace
{

// The connection of the pending prompt of each kind; DM_CONN_ID_NONE when
// none waits.
struct
{
    dmConnId_t compareConn;
    dmConnId_t passkeyConn;
} appCommonCb = {DM_CONN_ID_NONE, DM_CONN_ID_NONE};

bool_t sendCopy(wsfHandlerId_t handlerId, const void *pRecord, uint16_t len)
{
    void *pMsg = WsfMsgAlloc(len);
    if (pMsg == nullptr)
    {
        return FALSE;
    }
    std::memcpy(pMsg, pRecord, len);
    WsfMsgSend(handlerId, pMsg);
    return TRUE;
}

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

extern "C" bool_t AppMsgSendDm(wsfHandlerId_t handlerId, dmEvt_t *pDmEvt)
{
    const uint16_t size = DmSizeOfEvt(pDmEvt);
    if (pDmEvt->hdr.event != DM_SCAN_REPORT_IND)
    {
        return sendCopy(handlerId, pDmEvt, size);
    }
    // A scan report's data lives only for the callback, as an ATT value
    // does: it travels right behind the record, which points at it.
    const uint8_t dataLen = pDmEvt->scanReport.pData != nullptr ? pDmEvt->scanReport.len : 0;
    auto *pMsg = static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(size + dataLen)));
    if (pMsg == nullptr)
    {
        return FALSE;
    }
    std::memcpy(pMsg, pDmEvt, size);
    if (dataLen != 0)
    {
        std::memcpy(pMsg + size, pDmEvt->scanReport.pData, dataLen);
    }
    hciLeAdvReportEvt_t *pReport = &reinterpret_cast<dmEvt_t *>(pMsg)->scanReport;
    pReport->pData = dataLen != 0 ? pMsg + size : nullptr;
    pReport->len = dataLen;
    WsfMsgSend(handlerId, pMsg);
    return TRUE;
}

extern "C" bool_t AppMsgSendAtt(wsfHandlerId_t handlerId, const attEvt_t *pEvt)
{
    // The record is written before the message is sent, so its pValue is
    // set in place once the buffer's address is known.
    const uint32_t len = sizeof(attEvt_t) + uint32_t{pEvt->valueLen};
    auto *pMsg = len <= UINT16_MAX ? static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(len)))
                                   : nullptr;
    if (pMsg == nullptr)
    {
        return FALSE;
    }
    attEvt_t copy = *pEvt;
    copy.pValue = pMsg + sizeof(attEvt_t);
    std::memcpy(pMsg, &copy, sizeof(attEvt_t));
    if (pEvt->valueLen != 0 && pEvt->pValue != nullptr)
    {
        std::memcpy(pMsg + sizeof(attEvt_t), pEvt->pValue, pEvt->valueLen);
    }
    WsfMsgSend(handlerId, pMsg);
    return TRUE;
}

extern "C" bool_t AppMsgSendCcc(wsfHandlerId_t handlerId, const attsCccEvt_t *pEvt)
{
    return sendCopy(handlerId, pEvt, sizeof(attsCccEvt_t));
}

extern "C" void AppCccStore(const attsCccEvt_t *pEvt)
{
    if (pEvt->handle == 0)
    {
        return;
    }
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
            AppCommonResetState();
            DmSecGenerateEccKeyReq();
            return APP_UI_RESET_CMPL;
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

extern "C" bool_t AppPasskeyRsp(uint32_t passkey)
{
    const dmConnId_t connId = appCommonCb.passkeyConn;
    if (connId == DM_CONN_ID_NONE || passkey >= APP_PASSKEY_RANGE)
    {
        return FALSE;
    }
    appCommonCb.passkeyConn = DM_CONN_ID_NONE;
    appSendPasskey(connId, passkey);
    return TRUE;
}

extern "C" void AppCommonResetState(void)
{
    appCommonCb.compareConn = DM_CONN_ID_NONE;
    appCommonCb.passkeyConn = DM_CONN_ID_NONE;
}

// ATT core: the handler, the registrations, one record per link, and the
// receive path of L2CAP channel 4.
//
// A received PDU goes by its opcode either to the server (requests,
// commands, the confirmation of our indication, and every opcode nobody
// knows, so that an unknown request is answered "not supported") or to the
// client (responses, notifications, indications). Unknown commands (opcode
// bit 6 set) are dropped. A link's record is set up at DM_CONN_OPEN_IND,
// before the AttConnRegister callback hears the event, and dropped at
// DM_CONN_CLOSE_IND after it.

#include "att_main.h"

#include <initializer_list>

#include "link_table.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

// The only ATT state: all link records, the registered callbacks, the handler id and the
// posted-event ring. AttResetState clears all of it at once.
attCb_t attCb;

namespace
{

// Opcode bit 6: a command, never answered.
constexpr uint8_t kCommandFlag = 0x40;

bool isClientPdu(uint8_t opcode)
{
    switch (opcode)
    {
        case ATT_PDU_ERR_RSP:
        case ATT_PDU_MTU_RSP:
        case ATT_PDU_FIND_INFO_RSP:
        case ATT_PDU_FIND_TYPE_RSP:
        case ATT_PDU_READ_TYPE_RSP:
        case ATT_PDU_READ_RSP:
        case ATT_PDU_READ_BLOB_RSP:
        case ATT_PDU_READ_MULT_RSP:
        case ATT_PDU_READ_GROUP_TYPE_RSP:
        case ATT_PDU_WRITE_RSP:
        case ATT_PDU_PREP_WRITE_RSP:
        case ATT_PDU_EXEC_WRITE_RSP:
        case ATT_PDU_VALUE_NTF:
        case ATT_PDU_VALUE_IND:
        case ATT_PDU_READ_MULT_VAR_RSP:
        case ATT_PDU_MULT_VALUE_NTF:
            return true;
        default:
            return false;
    }
}

// These are the only opcodes with the command bit set that the server takes; any other command is
// dropped, since commands are never answered.
bool isServerCommand(uint8_t opcode)
{
    return opcode == ATT_PDU_WRITE_CMD || opcode == ATT_PDU_SIGNED_WRITE_CMD;
}

void l2cDataCback(dmConnId_t connId, uint16_t len, const uint8_t *pPdu)
{
    attCcb_t *pCcb = attCcbByConnId(connId);
    // The zero-length check guards the read of pPdu[0]. PDUs for a link without a record are
    // ignored.
    if (pCcb == nullptr || len == 0)
    {
        return;
    }
    const uint8_t opcode = pPdu[0];
    if (isClientPdu(opcode))
    {
        // Without AttcInit, client PDUs are dropped rather than passed on, so the server never
        // answers a response as an unsupported request.
        if (attCb.cliEnabled)
        {
            attcRecv(pCcb, pPdu, len);
        }
    }
    else if ((opcode & kCommandFlag) == 0 || isServerCommand(opcode))
    {
        attsRecv(pCcb, pPdu, len);
    }
}

void l2cCtrlCback(wsfMsgHdr_t *pMsg)
{
    attCcb_t *pCcb = attCcbByConnId(static_cast<dmConnId_t>(pMsg->param));
    if (pCcb == nullptr)
    {
        return;
    }
    if (pMsg->event == L2C_CTRL_FLOW_DISABLE_IND)
    {
        pCcb->flowDisabled = TRUE;
    }
    else if (pMsg->event == L2C_CTRL_FLOW_ENABLE_IND)
    {
        pCcb->flowDisabled = FALSE;
        // Sending the waiting PDUs is left to the handler's attTxResume, not done inside this
        // L2CAP callback.
        WsfSetEvent(attCb.handlerId, ATT_EVT_TX);
    }
}

void connOpened(dmEvt_t *pEvt)
{
    const dmConnId_t connId = static_cast<dmConnId_t>(pEvt->hdr.param);
    // A failed open, or no free record from linkOpen, leaves the link without a record. dmCback
    // then returns before the AttConnRegister callback sees the event.
    attCcb_t *pCcb = pEvt->hdr.status == HCI_SUCCESS ? linkOpen(attCb.ccb, connId) : nullptr;
    if (pCcb == nullptr)
    {
        return;
    }
    attCcb_t &ccb = *pCcb;
    // Zeroing first clears what a previous link left behind: empty queues, no outstanding request
    // (reqOpcode 0), MTU flags cleared.
    ccb = attCcb_t{};
    ccb.connId = connId;
    ccb.handle = DmConnHandle(connId);
    ccb.mtu = ATT_DEFAULT_MTU;
    // Each of the three timers posts to the ATT handler with the connection id as param, which
    // AttHandler uses to find this record again.
    for (wsfTimer_t *pTimer : {&ccb.retryTimer, &ccb.srv.indTimer, &ccb.cli.reqTimer})
    {
        pTimer->handlerId = attCb.handlerId;
        pTimer->msg.param = connId;
    }
    ccb.retryTimer.msg.event = ATT_MSG_RETRY;
    ccb.srv.indTimer.msg.event = ATT_MSG_IND_TIMEOUT;
    ccb.cli.reqTimer.msg.event = ATT_MSG_REQ_TIMEOUT;
}

void connClosed(attCcb_t *pCcb)
{
    // The server, client and transmit parts free their queued buffers and stop their timers before
    // the record is zeroed. Zeroing first would drop the queue heads and with them the buffers.
    attsConnClosed(pCcb);
    attcConnClosed(pCcb);
    attTxConnClosed(pCcb);
    WsfTimerStop(&pCcb->retryTimer);
    *pCcb = attCcb_t{};
    linkClose(pCcb);
}

void dmCback(dmEvt_t *pEvt)
{
    // The record is opened before the callback runs so the callback can already use it. It is
    // closed only after the callback, so the callback can still query the link, e.g. AttGetMtu.
    if (pEvt->hdr.event == DM_CONN_OPEN_IND)
    {
        connOpened(pEvt);
    }
    attCcb_t *pCcb = attCcbByConnId(static_cast<dmConnId_t>(pEvt->hdr.param));
    if (pCcb == nullptr)
    {
        return;
    }
    if (attCb.connCback != nullptr)
    {
        attCb.connCback(pEvt);
    }
    if (pEvt->hdr.event == DM_CONN_CLOSE_IND)
    {
        connClosed(pCcb);
    }
}

} // namespace

attCcb_t *attCcbByConnId(dmConnId_t connId)
{
    return linkFind(attCb.ccb, connId);
}

// The MTU only grows: a link at 23 that exchanges 185 becomes 185, and a later exchange of 100
// leaves it at 185.
void attRaiseMtu(attCcb_t *pCcb, uint16_t mtu)
{
    if (mtu > pCcb->mtu)
    {
        pCcb->mtu = mtu;
    }
}

attEvt_t attEvtFor(dmConnId_t connId, uint8_t event, uint8_t status, uint16_t handle)
{
    attEvt_t evt{};
    evt.hdr.param = connId;
    evt.hdr.event = event;
    evt.hdr.status = status;
    evt.handle = handle;
    // A closed link reports ATT_DEFAULT_MTU here, through AttGetMtu.
    evt.mtu = AttGetMtu(connId);
    return evt;
}

void attExecCallback(attEvt_t *pEvt)
{
    if (attCb.cback != nullptr)
    {
        attCb.cback(pEvt);
    }
}

void AttHandlerInit(wsfHandlerId_t handlerId)
{
    attCb.handlerId = handlerId;
    L2cRegister(L2C_CID_ATT, l2cDataCback, l2cCtrlCback);
    DmConnRegister(DM_CLIENT_ID_ATT, dmCback);
}

void AttHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        attCcb_t *pCcb = attCcbByConnId(static_cast<dmConnId_t>(pMsg->param));
        switch (pMsg->event)
        {
            // The CMAC result is handled without the record lookup because its param is not a
            // plain connection id.
            case ATT_MSG_SIGN_CMAC:
                attsSignCmacResult(pMsg);
                break;
            case ATT_MSG_IND_TIMEOUT:
                // A timer message for a link that has closed meanwhile finds no record and is
                // ignored.
                if (pCcb != nullptr)
                {
                    attsIndTimeout(pCcb);
                }
                break;
            case ATT_MSG_REQ_TIMEOUT:
                if (pCcb != nullptr)
                {
                    attcReqTimeout(pCcb);
                }
                break;
            case ATT_MSG_RETRY:
                if (pCcb != nullptr)
                {
                    attRetryHeld(pCcb);
                }
                break;
            default:
                break;
        }
    }
    if ((event & ATT_EVT_TX) != 0)
    {
        attTxResume();
    }
    if ((event & ATT_EVT_POSTED) != 0)
    {
        attDeliverPosted();
    }
}

void AttRegister(attCback_t cback)
{
    attCb.cback = cback;
}

void AttConnRegister(dmCback_t cback)
{
    attCb.connCback = cback;
}

uint16_t AttGetMtu(dmConnId_t connId)
{
    const attCcb_t *pCcb = attCcbByConnId(connId);
    return pCcb != nullptr ? pCcb->mtu : static_cast<uint16_t>(ATT_DEFAULT_MTU);
}

void AttResetState(void)
{
    // This also clears the handler id and every registration, so AttHandlerInit, AttRegister and
    // AttConnRegister must run again afterwards.
    attCb = attCb_t{};
}

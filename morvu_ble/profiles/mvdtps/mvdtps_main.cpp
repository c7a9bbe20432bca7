// MVDTP server profile; see mvdtps_api.h.
//
// Design choices:
// - The packet layer's two senders are the Tx and Ack notifications. Only
//   DATA chunks are paced (txReady, cleared by each Tx notification and set
//   again by its confirmation); ACKs and resend requests go out whenever
//   they are due, also while a DATA packet is in flight.
// - A send ends in exactly one of two ways: the peer's answer (the packet
//   layer reports its status), or endSend() here when the packet cannot go
//   on. The packet layer's ACK timer runs for the whole send, also while a
//   chunk's confirmation is awaited: a confirmation that never comes (the
//   application's copy of the event was lost) costs a second, it does not
//   stall the send. A confirmation with no chunk awaiting one (a copy that
//   comes while the ACK is awaited, say) is ignored.
// - Connection entries are indexed by connection id - 1; an id outside
//   1..MVDTPS_MAX_CONN has no entry and changes none.

#include "mvdtps_api.h"

#include <cstring>

#include "link_table.h"
#include "svc_mvdtps.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

struct
{
    mvdtpsConn_t conn[MVDTPS_MAX_CONN];
    bool_t txReady;
    wsfHandlerId_t appHandlerId;
    MvdtpsCfg_t cfg;
    mvdtpCb_t core;
    mvdtpTransCback_t appTransCback; // the application's: the end of each send
} mvdtpsCb;

alignas(4) uint8_t rxPktBuf[MVDTP_PKT_BUF_SIZE];
alignas(4) uint8_t txPktBuf[MVDTP_PKT_BUF_SIZE];
alignas(4) uint8_t ackPktBuf[MVDTP_ACK_BUF_SIZE];

// The connection the next packet goes to: the first started entry (the
// stack serves one link). Null when none is started.
const mvdtpsConn_t *mvdtps_find_next2send()
{
    return linkFirstOpen(mvdtpsCb.conn);
}

// The packet in flight cannot go on; sending goes to `state` next (TX_IDLE,
// or INIT once stopped or closed).
void endSend(eMvdtpState_t state)
{
    MvdtpEndSend(&mvdtpsCb.core, state);
}

// Every send's end. Once the peer has answered for the whole packet, a
// chunk whose confirmation is still awaited has left: the next send need
// not wait for a confirmation that may never come. Not so once stopped or
// closed (INIT), where readiness is the start's to give.
void mvdtpsSendEnded(eMvdtpStatus_t status)
{
    if (mvdtpsCb.core.txState != MVDTP_STATE_INIT)
    {
        mvdtpsCb.txReady = TRUE;
    }
    if (mvdtpsCb.appTransCback != nullptr)
    {
        mvdtpsCb.appTransCback(status);
    }
}

// The packet layer's data sender: one chunk as a Tx notification.
void mvdtpsSendData(uint8_t *buf, uint16_t len)
{
    const mvdtpsConn_t *c = mvdtps_find_next2send();
    if (c == nullptr)
    {
        MvdtpChunkRefused(&mvdtpsCb.core);
        return;
    }
    AttsHandleValueNtf(c->connId, MVDTPS_TX_HDL, len, buf);
    mvdtpsCb.txReady = FALSE;
}

// The packet layer's ack sender: the whole ACK/CONTROL packet as one Ack
// notification, whether or not a DATA chunk is in flight.
eMvdtpStatus_t mvdtpsSendAck(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK, uint8_t *buf,
                             uint16_t len)
{
    mvdtpCb_t &core = mvdtpsCb.core;
    MvdtpBuildPkt(&core, type, encrypted, enableACK, buf, len);
    const mvdtpsConn_t *c = mvdtps_find_next2send();
    if (c == nullptr || core.ackPkt.len == 0)
    {
        return MVDTP_STATUS_TX_NOT_READY;
    }
    AttsHandleValueNtf(c->connId, MVDTPS_ACK_HDL, core.ackPkt.len, core.ackPkt.data);
    return MVDTP_STATUS_SUCCESS;
}

void mvdtpsHandleValueCnf(const attEvt_t *pEvt)
{
    if (pEvt->hdr.status != ATT_SUCCESS)
    {
        APP_TRACE_WARN2("cnf status = %d, hdl = 0x%x\n", pEvt->hdr.status, pEvt->handle);
        // The chunk is no longer outstanding, and its packet cannot go on.
        if (pEvt->handle == MVDTPS_TX_HDL && MvdtpSendInFlight(&mvdtpsCb.core))
        {
            mvdtpsCb.txReady = TRUE;
            MvdtpChunkRefused(&mvdtpsCb.core);
        }
        return;
    }
    // A confirmation that arrives after stop or close belongs to a link
    // that is no more, and one with no chunk awaiting it is a copy, or came
    // after the ACK timer had given up on it and the packet had ended:
    // neither makes anything ready.
    if (pEvt->handle == MVDTPS_TX_HDL && mvdtpsCb.core.txState != MVDTP_STATE_INIT &&
        !mvdtpsCb.txReady)
    {
        mvdtpsCb.txReady = TRUE;
        MvdtpSendPacketHandler(&mvdtpsCb.core);
    }
}

void mvdtps_timeout_timer_expired()
{
    mvdtpCb_t &core = mvdtpsCb.core;
    if (MvdtpChunkOverdue(&core))
    {
        APP_TRACE_WARN1("mvdtps tx cnf overdue, txPktSn = %d", core.txPktSn);
        mvdtpsCb.txReady = TRUE;
        MvdtpSendPacketHandler(&core);
        return;
    }
    APP_TRACE_INFO1("mvdtps tx timeout, txPktSn = %d", core.txPktSn);
    MvdtpAckTimeout(&core);
}

void mvdtps_conn_close(const wsfMsgHdr_t *pMsg)
{
    mvdtpCb_t &core = mvdtpsCb.core;
    linkClose(linkFind(mvdtpsCb.conn, static_cast<dmConnId_t>(pMsg->param)));
    MvdtpResetLink(&core);
    core.rxState = MVDTP_STATE_RX_IDLE;
    // Last: the application learns that the send in flight ended, and finds
    // the link reset should it send again.
    endSend(MVDTP_STATE_INIT);
}

void mvdtps_conn_open(const hciLeConnCmplEvt_t &e)
{
    APP_TRACE_INFO0("connection opened\n");
    APP_TRACE_INFO1("handle = 0x%x\n", e.handle);
    APP_TRACE_INFO1("role = 0x%x\n", e.role);
    APP_TRACE_INFO3("addrMSB = %02x%02x%02x\n", e.peerAddr[0], e.peerAddr[1], e.peerAddr[2]);
    APP_TRACE_INFO3("addrLSB = %02x%02x%02x\n", e.peerAddr[3], e.peerAddr[4], e.peerAddr[5]);
    APP_TRACE_INFO1("connInterval = 0x%x\n", e.connInterval);
    APP_TRACE_INFO1("connLatency = 0x%x\n", e.connLatency);
    APP_TRACE_INFO1("supTimeout = 0x%x\n", e.supTimeout);
}

void mvdtps_conn_update(const hciLeConnUpdateCmplEvt_t &e)
{
    APP_TRACE_INFO1("connection update status = 0x%x", e.status);
    APP_TRACE_INFO1("handle = 0x%x", e.handle);
    APP_TRACE_INFO1("connInterval = 0x%x", e.connInterval);
    APP_TRACE_INFO1("connLatency = 0x%x", e.connLatency);
    APP_TRACE_INFO1("supTimeout = 0x%x", e.supTimeout);
}

} // namespace

extern "C" void mvdtps_init(wsfHandlerId_t handlerId, MvdtpsCfg_t *, mvdtpRecvCback_t recvCback,
                            mvdtpTransCback_t transCback)
{
    std::memset(&mvdtpsCb, 0, sizeof(mvdtpsCb));
    mvdtpsCb.appHandlerId = handlerId;
    mvdtpsCb.txReady = FALSE;
    mvdtpCb_t &core = mvdtpsCb.core;
    MvdtpInit(&core, handlerId, rxPktBuf, txPktBuf, ackPktBuf);
    core.txState = MVDTP_STATE_INIT;
    core.rxState = MVDTP_STATE_RX_IDLE;
    core.recvCback = recvCback;
    core.transCback = mvdtpsSendEnded;
    mvdtpsCb.appTransCback = transCback;
    core.data_sender_func = mvdtpsSendData;
    core.ack_sender_func = mvdtpsSendAck;
}

extern "C" void mvdtps_start(dmConnId_t connId, uint8_t timerEvt, uint8_t)
{
    if (linkOpen(mvdtpsCb.conn, connId) == nullptr)
    {
        return;
    }
    mvdtpCb_t &core = mvdtpsCb.core;
    core.timeoutTimer.msg.event = timerEvt;
    mvdtpsCb.txReady = TRUE;
    core.attMtuSize = AttGetMtu(connId);
    APP_TRACE_INFO1("MTU size = %d bytes", core.attMtuSize);
    // Last, so that an application sending again from its transmit callback
    // finds the link started.
    endSend(MVDTP_STATE_TX_IDLE);
}

extern "C" void mvdtps_stop(dmConnId_t connId)
{
    linkClose(linkFind(mvdtpsCb.conn, connId));
    mvdtpsCb.txReady = FALSE;
    endSend(MVDTP_STATE_INIT);
}

extern "C" void mvdtps_proc_msg(wsfMsgHdr_t *pMsg)
{
    switch (pMsg->event)
    {
        case DM_CONN_OPEN_IND:
            mvdtps_conn_open(reinterpret_cast<dmEvt_t *>(pMsg)->connOpen);
            break;
        case DM_CONN_CLOSE_IND:
            mvdtps_conn_close(pMsg);
            break;
        case DM_CONN_UPDATE_IND:
            mvdtps_conn_update(reinterpret_cast<dmEvt_t *>(pMsg)->connUpdate);
            break;
        case ATTS_HANDLE_VALUE_CNF:
            mvdtpsHandleValueCnf(reinterpret_cast<attEvt_t *>(pMsg));
            break;
        default:
            // The ACK timer's message carries the event mvdtps_start gave it.
            if (pMsg->event == mvdtpsCb.core.timeoutTimer.msg.event &&
                mvdtpsCb.core.timeoutTimer.msg.event != 0)
            {
                mvdtps_timeout_timer_expired();
            }
            break;
    }
}

extern "C" uint8_t mvdtps_write_cback(dmConnId_t, uint16_t handle, uint8_t, uint16_t, uint16_t len,
                                      uint8_t *pValue, attsAttr_t *)
{
    mvdtpCb_t &core = mvdtpsCb.core;
    mvdtpPacket_t *pkt;
    switch (handle)
    {
        case MVDTPS_RX_HDL:
            pkt = &core.rxPkt;
            break;
        case MVDTPS_ACK_HDL:
            pkt = &core.ackPkt;
            break;
        default:
            // No channel of ours (MVDTP_STATUS_UNKNOWN_ERROR): dropped.
            return ATT_SUCCESS;
    }
    MvdtpReceiveValue(&core, pkt, len, pValue);
    return ATT_SUCCESS;
}

extern "C" eMvdtpStatus_t MvdtpsSendPacket(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                                           uint8_t *buf, uint16_t len)
{
    mvdtpCb_t &core = mvdtpsCb.core;
    if (!mvdtpsCb.txReady)
    {
        APP_TRACE_WARN0("data sending failed, not ready for notification.");
        return MVDTP_STATUS_TX_NOT_READY;
    }
    const eMvdtpStatus_t refused = MvdtpSendRefused(&core, type, len);
    if (refused != MVDTP_STATUS_SUCCESS)
    {
        return refused;
    }
    MvdtpBuildPkt(&core, type, encrypted, enableACK, buf, len);
    MvdtpSendPacketHandler(&core);
    return MVDTP_STATUS_SUCCESS;
}

extern "C" void MvdtpsResetState(void)
{
    std::memset(&mvdtpsCb, 0, sizeof(mvdtpsCb));
}

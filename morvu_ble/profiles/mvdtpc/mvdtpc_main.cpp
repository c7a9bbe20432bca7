// MVDTP client profile; see mvdtpc_api.h.
//
// Design choices:
// - The packet layer's two senders are write commands to the server's Rx
//   and Ack values. Only DATA chunks are paced (txReady, cleared by each Rx
//   write and set again by its ATTC_WRITE_CMD_RSP); ACKs and resend requests
//   go out whenever they are due.
// - A send ends in exactly one of two ways: the peer's answer (the packet
//   layer reports its status), or endSend() here when the packet cannot go
//   on. The packet layer's ACK timer runs for the whole send, also while a
//   chunk's ATTC_WRITE_CMD_RSP is awaited: an event that never comes (the
//   application's copy was lost) costs a second, it does not stall the
//   send. An event with no chunk awaiting one (a copy that comes while the
//   ACK is awaited, say) is ignored.
// - Handle 0 is no attribute's: a value on it is never taken for Tx or Ack,
//   and nothing is written to it.

#include "mvdtpc_api.h"

#include <cstring>

#include "app_api.h"
#include "svc_mv_uuid.h"
#include "svc_mvdtps.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

struct
{
    bool_t txReady;
    uint16_t attRxHdl;  // server's Rx value: DATA out
    uint16_t attAckHdl; // server's Ack value: ACK/CONTROL out and in
    uint16_t attTxHdl;  // server's Tx value: DATA in
    uint16_t *pHdlList; // the list given to MvdtpcDiscover
    bool_t started;     // mvdtpc_start ran since the last close
    mvdtpCb_t core;
    mvdtpTransCback_t appTransCback; // the application's: the end of each send
} mvdtpcCb;

alignas(4) uint8_t rxPktBuf[MVDTP_PKT_BUF_SIZE];
alignas(4) uint8_t txPktBuf[MVDTP_PKT_BUF_SIZE];
alignas(4) uint8_t ackPktBuf[MVDTP_ACK_BUF_SIZE];

// ---- Discovery ----

constexpr uint8_t kSvcUuid[] = {MV_VENDOR_UUID_BYTES(MVDTP_SVC_UUID_PART)};
constexpr uint8_t kRxUuid[] = {MV_VENDOR_UUID_BYTES(MVDTP_RX_UUID_PART)};
constexpr uint8_t kTxUuid[] = {MV_VENDOR_UUID_BYTES(MVDTP_TX_UUID_PART)};
constexpr uint8_t kAckUuid[] = {MV_VENDOR_UUID_BYTES(MVDTP_ACK_UUID_PART)};
constexpr uint8_t kCccUuid[] = {0x02, 0x29};

constexpr uint8_t kValue = ATTC_SET_UUID_128 | ATTC_SET_REQUIRED;
constexpr uint8_t kCcc = ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR;

constexpr attcDiscChar_t rxChar = {kRxUuid, kValue};
constexpr attcDiscChar_t txChar = {kTxUuid, kValue};
constexpr attcDiscChar_t txCccChar = {kCccUuid, kCcc};
constexpr attcDiscChar_t ackChar = {kAckUuid, kValue};
constexpr attcDiscChar_t ackCccChar = {kCccUuid, kCcc};

constexpr const attcDiscChar_t *mvdtpcCharList[] = {&rxChar, &txChar, &txCccChar, &ackChar,
                                                    &ackCccChar};
static_assert(sizeof(mvdtpcCharList) / sizeof(mvdtpcCharList[0]) == MVDTP_HDL_LIST_LEN,
              "one characteristic per handle list entry");

// ---- Sending ----

// The packet in flight cannot go on.
void endSend()
{
    MvdtpEndSend(&mvdtpcCb.core, MVDTP_STATE_TX_IDLE);
}

// Every send's end. Once the peer has answered for the whole packet, a
// chunk whose write event is still awaited has left: the next send need not
// wait for an event that may never come. Not so after a close, where
// readiness is the next start's to give.
void mvdtpcSendEnded(eMvdtpStatus_t status)
{
    if (mvdtpcCb.started)
    {
        mvdtpcCb.txReady = TRUE;
    }
    if (mvdtpcCb.appTransCback != nullptr)
    {
        mvdtpcCb.appTransCback(status);
    }
}

// The open connection DATA goes to, or DM_CONN_ID_NONE (traced) when there
// is none or no Rx handle to write to.
dmConnId_t dataLink()
{
    const dmConnId_t connId = AppConnIsOpen();
    if (connId == DM_CONN_ID_NONE)
    {
        APP_TRACE_WARN0("MvdtpcSendData() no connection\n");
        return DM_CONN_ID_NONE;
    }
    if (mvdtpcCb.attRxHdl == ATT_HANDLE_NONE)
    {
        APP_TRACE_WARN1("Invalid attRxHdl = 0x%x\n", mvdtpcCb.attRxHdl);
        return DM_CONN_ID_NONE;
    }
    return connId;
}

// The packet layer's data sender: one chunk as a write command to Rx.
void mvdtpcSendData(uint8_t *buf, uint16_t len)
{
    const dmConnId_t connId = dataLink();
    if (connId == DM_CONN_ID_NONE)
    {
        MvdtpChunkRefused(&mvdtpcCb.core);
        return;
    }
    AttcWriteCmd(connId, mvdtpcCb.attRxHdl, len, buf);
    mvdtpcCb.txReady = FALSE;
}

// The packet layer's ack sender: the whole ACK/CONTROL packet as one write
// command to Ack, whether or not a DATA chunk is in flight.
eMvdtpStatus_t mvdtpcSendAck(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK, uint8_t *buf,
                             uint16_t len)
{
    mvdtpCb_t &core = mvdtpcCb.core;
    MvdtpBuildPkt(&core, type, encrypted, enableACK, buf, len);
    const dmConnId_t connId = AppConnIsOpen();
    if (connId == DM_CONN_ID_NONE)
    {
        APP_TRACE_WARN0("MvdtpcSendAck() no connection\n");
        return MVDTP_STATUS_TX_NOT_READY;
    }
    if (mvdtpcCb.attAckHdl == ATT_HANDLE_NONE)
    {
        APP_TRACE_WARN1("Invalid attAckHdl = 0x%x\n", mvdtpcCb.attAckHdl);
        return MVDTP_STATUS_TX_NOT_READY;
    }
    if (core.ackPkt.len == 0)
    {
        return MVDTP_STATUS_TX_NOT_READY;
    }
    AttcWriteCmd(connId, mvdtpcCb.attAckHdl, core.ackPkt.len, core.ackPkt.data);
    return MVDTP_STATUS_SUCCESS;
}

void mvdtpcHandleWriteResponse(const attEvt_t *pEvt)
{
    // A write's event that arrives after a close belongs to a link that is
    // no more: it makes nothing ready.
    if (!mvdtpcCb.started || pEvt->handle == ATT_HANDLE_NONE || pEvt->handle != mvdtpcCb.attRxHdl)
    {
        return;
    }
    if (pEvt->hdr.status != ATT_SUCCESS)
    {
        // The chunk is no longer outstanding, and its packet cannot go on.
        if (MvdtpSendInFlight(&mvdtpcCb.core))
        {
            mvdtpcCb.txReady = TRUE;
            MvdtpChunkRefused(&mvdtpcCb.core);
        }
        return;
    }
    // With no chunk awaiting it, the event is a copy, or came after the ACK
    // timer had given up on it and the packet had ended.
    if (mvdtpcCb.txReady)
    {
        return;
    }
    mvdtpcCb.txReady = TRUE;
    MvdtpSendPacketHandler(&mvdtpcCb.core);
}

void mvdtpcValueNtf(const attEvt_t *pEvt)
{
    mvdtpCb_t &core = mvdtpcCb.core;
    mvdtpPacket_t *pkt;
    if (pEvt->handle == ATT_HANDLE_NONE)
    {
        return;
    }
    if (pEvt->handle == mvdtpcCb.attTxHdl)
    {
        pkt = &core.rxPkt;
    }
    else if (pEvt->handle == mvdtpcCb.attAckHdl)
    {
        pkt = &core.ackPkt;
    }
    else
    {
        // No channel of ours (MVDTP_STATUS_UNKNOWN_ERROR): dropped.
        return;
    }
    MvdtpReceiveValue(&core, pkt, pEvt->valueLen, pEvt->pValue);
}

void mvdtpc_timeout_timer_expired()
{
    mvdtpCb_t &core = mvdtpcCb.core;
    if (MvdtpChunkOverdue(&core))
    {
        APP_TRACE_WARN1("mvdtpc tx rsp overdue, txPktSn = %d", core.txPktSn);
        mvdtpcCb.txReady = TRUE;
        MvdtpSendPacketHandler(&core);
        return;
    }
    APP_TRACE_INFO1("mvdtpc tx timeout, txPktSn = %d", core.txPktSn);
    MvdtpAckTimeout(&core);
}

void mvdtpc_conn_close()
{
    mvdtpCb_t &core = mvdtpcCb.core;
    MvdtpResetLink(&core);
    mvdtpcCb.txReady = FALSE;
    mvdtpcCb.started = FALSE;
    core.rxState = MVDTP_STATE_INIT;
    // Last: the application learns that the send in flight ended, and finds
    // the link reset should it send again.
    endSend();
}

} // namespace

extern "C" void MvdtpcDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    mvdtpcCb.pHdlList = pHdlList;
    // Discovery only reads the lists and the UUID.
    AppDiscFindService(connId, ATT_128_UUID_LEN, const_cast<uint8_t *>(kSvcUuid),
                       MVDTP_HDL_LIST_LEN, const_cast<attcDiscChar_t **>(mvdtpcCharList), pHdlList);
}

extern "C" void mvdtpc_init(wsfHandlerId_t handlerId, mvdtpRecvCback_t recvCback,
                            mvdtpTransCback_t transCback)
{
    std::memset(&mvdtpcCb, 0, sizeof(mvdtpcCb));
    mvdtpcCb.txReady = FALSE;
    mvdtpCb_t &core = mvdtpcCb.core;
    MvdtpInit(&core, handlerId, rxPktBuf, txPktBuf, ackPktBuf);
    core.txState = MVDTP_STATE_TX_IDLE;
    core.rxState = MVDTP_STATE_INIT;
    core.recvCback = recvCback;
    core.transCback = mvdtpcSendEnded;
    mvdtpcCb.appTransCback = transCback;
    core.data_sender_func = mvdtpcSendData;
    core.ack_sender_func = mvdtpcSendAck;
}

extern "C" void mvdtpc_start(uint16_t rxHdl, uint16_t ackHdl, uint8_t timerEvt)
{
    mvdtpCb_t &core = mvdtpcCb.core;
    mvdtpcCb.txReady = TRUE;
    mvdtpcCb.started = TRUE;
    mvdtpcCb.attRxHdl = rxHdl;
    mvdtpcCb.attAckHdl = ackHdl;
    mvdtpcCb.attTxHdl =
        mvdtpcCb.pHdlList != nullptr ? mvdtpcCb.pHdlList[MVDTP_TX_DATA_HDL_IDX] : ATT_HANDLE_NONE;
    core.timeoutTimer.msg.event = timerEvt;
    const dmConnId_t connId = AppConnIsOpen();
    if (connId != DM_CONN_ID_NONE)
    {
        core.attMtuSize = AttGetMtu(connId);
        APP_TRACE_INFO1("MTU size = %d bytes", core.attMtuSize);
    }
    else
    {
        APP_TRACE_INFO0("mvdtpc_start() no connection\n");
    }
}

extern "C" void mvdtpc_proc_msg(wsfMsgHdr_t *pMsg)
{
    switch (pMsg->event)
    {
        case DM_CONN_OPEN_IND:
        case DM_CONN_UPDATE_IND:
            break;
        case DM_CONN_CLOSE_IND:
            mvdtpc_conn_close();
            break;
        case ATTC_WRITE_CMD_RSP:
            mvdtpcHandleWriteResponse(reinterpret_cast<attEvt_t *>(pMsg));
            break;
        case ATTC_HANDLE_VALUE_NTF:
            mvdtpcValueNtf(reinterpret_cast<attEvt_t *>(pMsg));
            break;
        default:
            // The ACK timer's message carries the event mvdtpc_start gave it.
            if (pMsg->event == mvdtpcCb.core.timeoutTimer.msg.event &&
                mvdtpcCb.core.timeoutTimer.msg.event != 0)
            {
                mvdtpc_timeout_timer_expired();
            }
            break;
    }
}

extern "C" eMvdtpStatus_t MvdtpcSendPacket(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                                           uint8_t *buf, uint16_t len)
{
    mvdtpCb_t &core = mvdtpcCb.core;
    const eMvdtpStatus_t refused = MvdtpSendRefused(&core, type, len);
    if (refused != MVDTP_STATUS_SUCCESS)
    {
        return refused;
    }
    if (!mvdtpcCb.txReady)
    {
        APP_TRACE_WARN0("data sending failed, not ready for notification.");
        return MVDTP_STATUS_TX_NOT_READY;
    }
    // Refused here rather than accepted and left with nowhere to go.
    if (dataLink() == DM_CONN_ID_NONE)
    {
        return MVDTP_STATUS_TX_NOT_READY;
    }
    MvdtpBuildPkt(&core, type, encrypted, enableACK, buf, len);
    MvdtpSendPacketHandler(&core);
    return MVDTP_STATUS_SUCCESS;
}

extern "C" void MvdtpcResetState(void)
{
    std::memset(&mvdtpcCb, 0, sizeof(mvdtpcCb));
}

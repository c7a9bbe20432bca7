/*
 * MVDTP client profile: the MVDTP packet layer (mvdtp_common.h) bound to
 * the MVDTP service of a peer (svc_mvdtps.h), found by GATT discovery. DATA
 * chunks go out as write commands to the server's Rx value, ACK/CONTROL
 * packets as write commands to its Ack value; DATA arrives as
 * notifications of Tx, ACK/CONTROL as notifications of Ack.
 *
 * Use. The application calls mvdtpc_init from its handler-init function,
 * MvdtpcDiscover during its discovery (five consecutive entries of its
 * handle list, MVDTP_HDL_LIST_LEN), turns the Tx and Ack notifications on
 * through its configuration list, and once that is done calls mvdtpc_start
 * with the discovered Rx and Ack handles. The profile keeps the handle list
 * given to MvdtpcDiscover and takes the Tx handle from it at mvdtpc_start.
 * Every message of the application's handler goes to mvdtpc_proc_msg.
 * Sends (MvdtpcSendPacket) are paced by the ATT client's ATTC_WRITE_CMD_RSP
 * events, one DATA write in flight at a time; the ACK timer runs from the
 * first chunk on, so a lost event costs a second, not the link. The end of
 * each send comes to the transmit callback with the status of the ACK that
 * ended it.
 *
 * A send that cannot go on (a write refused or failed, no connection, no Rx
 * handle, the link closed) ends: ACK timer stopped, the sending state back
 * to idle, and the transmit callback with MVDTP_STATUS_TX_NOT_READY. Its
 * serial number is used again by the next packet unless the packet may
 * have been delivered (mvdtp_common.h, MvdtpEndSend); a close starts the
 * link's serial numbers from 0.
 *
 * The link is the framework's first open connection. All calls run in the
 * scheduler task.
 */
#ifndef MVDTPC_API_H
#define MVDTPC_API_H

#include "att_api.h"
#include "dm_api.h"
#include "mvdtp_common.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Handle list entries MvdtpcDiscover fills, in order. */
#define MVDTP_RX_HDL_IDX 0          /* Rx value (DATA out) */
#define MVDTP_TX_DATA_HDL_IDX 1     /* Tx value (DATA in) */
#define MVDTP_TX_DATA_CCC_HDL_IDX 2 /* Tx client characteristic configuration */
#define MVDTP_ACK_HDL_IDX 3         /* Ack value (ACK/CONTROL both ways) */
#define MVDTP_ACK_CCC_HDL_IDX 4     /* Ack client characteristic configuration */
#define MVDTP_HDL_LIST_LEN 5

    /* Starts discovery of the peer's MVDTP service into pHdlList
     * (MVDTP_HDL_LIST_LEN entries, kept by the profile for mvdtpc_start);
     * the framework's discovery callback follows. */
    void MvdtpcDiscover(dmConnId_t connId, uint16_t *pHdlList);

    /* Everything back to the start: not ready, sending idle, receiving INIT,
     * serial numbers 0, the ACK timer (1000 ms) addressed to handlerId, no
     * handles. recvCback gets the payload of each DATA packet received
     * intact, transCback the end of each send. */
    void mvdtpc_init(wsfHandlerId_t handlerId, mvdtpRecvCback_t recvCback,
                     mvdtpTransCback_t transCback);

    /* Discovery and configuration are done: sending is ready, the server's
     * Rx and Ack value handles are kept, the Tx handle is taken from the
     * discovered list, the ACK timer's message event becomes timerEvt, and
     * the chunk size comes from the open connection's ATT MTU as it is now
     * (traced "MTU size = %d bytes"; with no connection open
     * "mvdtpc_start() no connection\n" and the MTU unchanged). */
    void mvdtpc_start(uint16_t rxHdl, uint16_t ackHdl, uint8_t timerEvt);

    /* Every message of the application's handler: DM_CONN_CLOSE_IND resets
     * the link (ACK timer stopped, not ready, sending idle, receiving INIT,
     * serial numbers 0, packets empty; the handles stay), the ACK timer's
     * event sends the next chunk when a write's event is overdue (traced
     * "mvdtpc tx rsp overdue, txPktSn = %d") and otherwise a resend request
     * (traced "mvdtpc tx timeout, txPktSn = %d"), restarting the timer,
     * ATTC_WRITE_CMD_RSP paces the chunks of Rx, ATTC_HANDLE_VALUE_NTF on Tx
     * or Ack feeds the packet layer (other handles are ignored). Anything
     * else is ignored. */
    void mvdtpc_proc_msg(wsfMsgHdr_t *pMsg);

    /*
     * Sends one DATA packet of len payload bytes. Checked in this order:
     * MVDTP_STATUS_BUSY while a packet is in flight,
     * MVDTP_STATUS_INVALID_PKT_LENGTH above MVDTP_MAX_PAYLOAD_SIZE,
     * MVDTP_STATUS_INVALID_METADATA_INFO for a type other than
     * MVDTP_PKT_TYPE_DATA (ACK and CONTROL packets are the packet layer's;
     * nothing is sent), MVDTP_STATUS_TX_NOT_READY before mvdtpc_start (or
     * after a close) and
     * when the packet has nowhere to go (no open connection, no Rx handle);
     * else MVDTP_STATUS_SUCCESS with the first chunk on its way, and the
     * transmit callback follows.
     */
    eMvdtpStatus_t MvdtpcSendPacket(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                                    uint8_t *buf, uint16_t len);

    /* The profile as at power-on (test fixture). */
    void MvdtpcResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* MVDTPC_API_H */

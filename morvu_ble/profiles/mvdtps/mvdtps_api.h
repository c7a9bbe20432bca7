/*
 * MVDTP server profile: the MVDTP packet layer (mvdtp_common.h) bound to
 * the MVDTP service (svc_mvdtps.h). The client writes DATA chunks to Rx and
 * ACK/CONTROL packets to Ack (both reach mvdtps_write_cback); this side
 * notifies DATA chunks on Tx and ACK/CONTROL packets on Ack.
 *
 * Use. The application calls mvdtps_init from its handler-init function,
 * registers mvdtps_write_cback as the service group's write callback, and
 * hands every message of its handler to mvdtps_proc_msg. It calls
 * mvdtps_start when the client turns Tx notifications on (the chunk size,
 * MTU - 3, is read then) and mvdtps_stop when they go off. Sends
 * (MvdtpsSendPacket) are paced by the attribute server's ATTS_HANDLE_VALUE_CNF
 * events, one notification of a DATA chunk in flight at a time; the ACK
 * timer runs from the first chunk on, so a lost event costs a second, not
 * the link. The end of each send comes to the transmit callback with the
 * status of the ACK that ended it.
 *
 * A send that cannot go on (a notification refused or failed, no
 * connection, the profile stopped, the link closed) ends: ACK timer
 * stopped, the sending state back to idle (INIT once stopped or closed),
 * and the transmit callback with MVDTP_STATUS_TX_NOT_READY. Its serial
 * number is used again by the next packet unless the packet may have been
 * delivered (mvdtp_common.h, MvdtpEndSend); a close starts the link's
 * serial numbers from 0.
 *
 * The stack serves one link: DATA and ACK/CONTROL packets go to the first
 * started connection. Connection ids outside 1..MVDTPS_MAX_CONN name no
 * connection entry. All calls run in the scheduler task.
 */
#ifndef MVDTPS_API_H
#define MVDTPS_API_H

#include "att_api.h"
#include "dm_api.h"
#include "mvdtp_common.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Connection entries the profile keeps. */
#define MVDTPS_MAX_CONN 8

    /* Server configuration (reserved, not read). */
    typedef struct
    {
        uint32_t reserved;
    } MvdtpsCfg_t;

    /* One connection entry, in use (link_table.h) from mvdtps_start to
     * mvdtps_stop or the close. */
    typedef struct
    {
        dmConnId_t connId; /* the link's id while the entry is in use */
    } mvdtpsConn_t;

    /* Everything back to the start: every connection entry free, not ready,
     * sending state INIT, receiving state RX_IDLE, serial numbers 0, the
     * ACK timer (1000 ms) addressed to handlerId. recvCback gets the payload
     * of each DATA packet received intact, transCback the end of each send.
     * pCfg is not read. */
    void mvdtps_init(wsfHandlerId_t handlerId, MvdtpsCfg_t *pCfg, mvdtpRecvCback_t recvCback,
                     mvdtpTransCback_t transCback);

    /* The client turned Tx notifications on for connId: its entry is taken,
     * the ACK timer's message event becomes timerEvt, sending is idle and
     * ready, and the chunk size comes from the link's ATT MTU as it is now
     * (traced "MTU size = %d bytes"). A send still in flight ends (see
     * above). mvdtpCccIdx is not used. An id outside 1..MVDTPS_MAX_CONN
     * starts nothing. */
    void mvdtps_start(dmConnId_t connId, uint8_t timerEvt, uint8_t mvdtpCccIdx);

    /* Tx notifications off: connId's entry is freed, a send in flight ends,
     * the sending state goes to INIT and sends are refused as not ready. */
    void mvdtps_stop(dmConnId_t connId);

    /* Every message of the application's handler: DM_CONN_OPEN_IND and
     * DM_CONN_UPDATE_IND are traced, DM_CONN_CLOSE_IND resets the link (the
     * entry of the message's connection id freed, ACK timer stopped, sending
     * INIT, receiving RX_IDLE, serial numbers 0, packets empty; readiness
     * stays), the ACK timer's event sends the next chunk when a
     * confirmation is overdue (traced "mvdtps tx cnf overdue, txPktSn = %d")
     * and otherwise a resend request (traced "mvdtps tx timeout, txPktSn =
     * %d"), restarting the timer, ATTS_HANDLE_VALUE_CNF paces the chunks of
     * Tx. Anything else is ignored. */
    void mvdtps_proc_msg(wsfMsgHdr_t *pMsg);

    /* The service group's write callback: a value written to Rx (0x0802)
     * goes to DATA reassembly, one written to Ack (0x0807) to the ack
     * channel; others are dropped. Complete packets are handled at once.
     * Always ATT_SUCCESS. */
    uint8_t mvdtps_write_cback(dmConnId_t connId, uint16_t handle, uint8_t operation,
                               uint16_t offset, uint16_t len, uint8_t *pValue, attsAttr_t *pAttr);

    /*
     * Sends one DATA packet of len payload bytes. Checked in this order:
     * MVDTP_STATUS_TX_NOT_READY before mvdtps_start (or after mvdtps_stop),
     * MVDTP_STATUS_BUSY while a packet is in flight (or after a close until
     * the next start), MVDTP_STATUS_INVALID_PKT_LENGTH above
     * MVDTP_MAX_PAYLOAD_SIZE, MVDTP_STATUS_INVALID_METADATA_INFO for a type
     * other than MVDTP_PKT_TYPE_DATA (ACK and CONTROL packets are the packet
     * layer's; nothing is sent); else MVDTP_STATUS_SUCCESS with the first
     * chunk on its way, and the transmit callback follows.
     */
    eMvdtpStatus_t MvdtpsSendPacket(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                                    uint8_t *buf, uint16_t len);

    /* The profile as at power-on (test fixture). */
    void MvdtpsResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* MVDTPS_API_H */

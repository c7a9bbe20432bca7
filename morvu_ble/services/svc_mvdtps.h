/*
 * The MVDTP service: one primary service over the fixed handles 0x0800 to
 * 0x0808 with three characteristics. The client writes DATA chunks (without
 * response) to Rx and ACK/CONTROL packets to Ack; the server notifies DATA
 * chunks on Tx and ACK/CONTROL packets on Ack. The MVDTP server profile
 * (mvdtps_api.h) is the group's write callback.
 *
 * The Rx and Ack values are not stored: every write goes to the write
 * callback, and while none is registered a write is taken and dropped. The
 * Tx value's type is registered as a 16-bit UUID, so the attribute server
 * reports it as 0x0012 (the client finds Tx by its declaration's 128-bit
 * UUID).
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_MVDTPS_H
#define SVC_MVDTPS_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* UUIDs: the vendor base with these 16-bit values (svc_mv_uuid.h). */
#define MVDTP_SVC_UUID_PART 0x1011 /* the service */
#define MVDTP_RX_UUID_PART 0x0011  /* Rx: client to server, DATA */
#define MVDTP_TX_UUID_PART 0x0012  /* Tx: server to client, DATA */
#define MVDTP_ACK_UUID_PART 0x0013 /* Ack: ACK and CONTROL, both ways */

/* Handles. */
#define MVDTP_SVC_HDL 0x0800         /* service */
#define MVDTPS_RX_CH_HDL 0x0801      /* Rx declaration */
#define MVDTPS_RX_HDL 0x0802         /* Rx value */
#define MVDTPS_TX_CH_HDL 0x0803      /* Tx declaration */
#define MVDTPS_TX_HDL 0x0804         /* Tx value */
#define MVDTPS_TX_CH_CCC_HDL 0x0805  /* Tx client characteristic configuration */
#define MVDTPS_ACK_CH_HDL 0x0806     /* Ack declaration */
#define MVDTPS_ACK_HDL 0x0807        /* Ack value */
#define MVDTPS_ACK_CH_CCC_HDL 0x0808 /* Ack client characteristic configuration */
#define MVDTPS_MAX_HDL 0x0809        /* the first handle after the service */

/* The longest value a client may write to Rx or Ack. */
#define MVDTPS_WRITE_MAX_LEN 512

    /* Adds the group to the attribute server, or takes it away. */
    void SvcMvdtpsAddGroup(void);
    void SvcMvdtpsRemoveGroup(void);

    /* The group's read and write callbacks (null: none); the MVDTP server
     * application registers no read callback and mvdtps_write_cback. */
    void SvcMvdtpsCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback);

    /* The service as at power-on (test fixture). */
    void SvcMvdtpsResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_MVDTPS_H */

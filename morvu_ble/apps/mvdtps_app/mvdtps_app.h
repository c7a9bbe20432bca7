/*
 * The MVDTP server application (xfer_server_demo): a peripheral that
 * advertises the MVDTP service, accepts one connection from an MVDTP
 * client, starts the MVDTP server profile (mvdtps_api.h) when the client
 * turns Tx notifications on, traces the bytes received each second, and on
 * the client's request streams test packets back as fast as the ACKs allow.
 *
 * All calls run in the scheduler task.
 */
#ifndef MVDTPS_APP_H
#define MVDTPS_APP_H

#include "mvdtp_tp_meter.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Indices of the application's CCC table. */
#define MVDTP_GATT_SC_CCC_IDX 0       /* GATT service changed */
#define MVDTP_MVDTPS_TX_CCC_IDX 1     /* MVDTP Tx */
#define MVDTP_MVDTPS_RX_ACK_CCC_IDX 2 /* MVDTP Ack */
#define MVDTP_NUM_CCC_IDX 3

/* The client's test-control payloads (first byte of a DATA packet). */
#define MVDTPS_TEST_CTRL_SEND 1
#define MVDTPS_TEST_CTRL_STOP 2

    /* Entry points of the application pattern: the scheduler handler, its
     * initialiser (called once by the stack bring-up) and the start (GATT
     * groups, callbacks, device reset). */
    void MvdtpHandlerInit(wsfHandlerId_t handlerId);
    void MvdtpHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);
    void MvdtpStart(void);

    /* Sends one test packet and streams from then on: each packet fills one
     * notification of the link (MTU - 11 payload bytes), its first four
     * bytes a 32-bit counter; the next follows each ACK. */
    void MvdtpsSendTestData(void);

    /* The application as at power-on (test fixture). */
    void MvdtpsAppResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* MVDTPS_APP_H */

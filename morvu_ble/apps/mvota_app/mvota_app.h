/*
 * The MVOTA application (ota_server_demo, ota_blinky_demo): a peripheral
 * that advertises as "morvumicro ota" without a time limit, accepts one
 * connection from an update client and serves it the MVOTA update server
 * (mvotas_api.h).
 *
 * The server takes an update only from a bonded peer on a link encrypted
 * with its keys: the Tx CCC and Rx need an encrypted link (the service's
 * permissions), and the application starts the server for a connection
 * when the client turns Tx notifications on over such a link (or when the
 * link gets encrypted with notifications already on). Turning them off
 * stops the replies; the transfer's state stays, so the same header
 * resumes it.
 *
 * All calls run in the scheduler task.
 */
#ifndef MVOTA_APP_H
#define MVOTA_APP_H

#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Indices of the application's CCC table. */
#define MVOTA_GATT_SC_CCC_IDX 0   /* GATT service changed */
#define MVOTA_MVOTAS_TX_CCC_IDX 1 /* MVOTA Tx */
#define MVOTA_NUM_CCC_IDX 2

/* The update server's timer messages. */
#define MVOTA_RESET_TIMER_IND 160
#define MVOTA_DISCONNECT_TIMER_IND 161

    /* Entry points of the application pattern: the scheduler handler, its
     * initialiser (called once by the stack bring-up) and the start (GATT
     * groups, callbacks, device reset). */
    void MvotaHandlerInit(wsfHandlerId_t handlerId);
    void MvotaHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);
    void MvotaStart(void);

    /* The application as at power-on (test fixture). */
    void MvotaAppResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* MVOTA_APP_H */

/*
 * The MVDTP client application (xfer_client_demo): a central that scans for
 * an MVDTP server, connects, discovers the GATT, GAP and MVDTP services,
 * turns on the notifications MVDTP needs, starts the MVDTP client profile
 * (mvdtpc_api.h) and runs throughput tests, driven from the UART menu
 * (ble_menu.h) and the framework's button codes. Once a second it traces
 * the bytes received in that second.
 *
 * All calls run in the scheduler task.
 */
#ifndef MVDTPC_APP_H
#define MVDTPC_APP_H

#include "mvdtp_tp_meter.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Bytes of each test packet; byte 1 holds the test counter. */
#define MVDTPC_TEST_DATA_LEN 236

    /* Entry points of the application pattern: the scheduler handler, its
     * initialiser (called once by the stack bring-up) and the start (GATT
     * groups, callbacks, device reset). */
    void MvdtpcHandlerInit(wsfHandlerId_t handlerId);
    void MvdtpcHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);
    void MvdtpcStart(void);

    /* ---- What the UART menu drives ---- */

    /* Scans with the configured mode, type and duration. */
    void MvdtpcScanStart(void);
    /* Stops scanning. */
    void MvdtpcScanStop(void);
    /* Connects to scan result idx ("MvdtpcConnOpen() devInfo = NULL\n" when
     * there is none). */
    void MvdtpcConnOpen(uint8_t idx);
    /* Sends test packets continuously: one now, the next each time the
     * previous one is acknowledged, until MvdtpcSendTestDataStop or a
     * failure. */
    void MvdtpcSendTestData(void);
    void MvdtpcSendTestDataStop(void);
    /* Asks the server to stream its test packets to us, or to stop. */
    void MvdtpcRequestServerSend(void);
    void MvdtpcRequestServerSendStop(void);

    /* The application as at power-on (test fixture). */
    void MvdtpcAppResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* MVDTPC_APP_H */

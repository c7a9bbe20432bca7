/*
 * The MVDTP client application (xfer_client_demo): a central that scans for
 * an MVDTP server, connects, discovers the GATT, GAP and MVDTP services,
 * turns on the notifications MVDTP needs, starts the MVDTP client profile
 * (mvdtpc_api.h) and runs throughput tests, driven by the framework's
 * button codes and by the functions below, which the image's UART menu
 * (ble_menu.h) calls. Once a second it traces the bytes received in that
 * second.
 *
 * The application knows nothing of the menu: the image gives it its
 * console (MvdtpcConsoleRegister), which the application tells when the
 * device has reset (the image brings its menu up then) and prints its
 * console lines on ("scan stop", " Connection opened").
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

    /* The image's console. */
    typedef struct
    {
        /* The device has reset (after the application's own set-up). */
        void (*pfnReset)(void);
        /* Formats like printf and sends the text on the console. */
        uint32_t (*pfnPrintf)(const char *pcFmt, ...);
    } mvdtpcConsole_t;

    /* Gives the application the image's console (kept by pointer; NULL for
     * none, the default: nothing is shown then). */
    void MvdtpcConsoleRegister(const mvdtpcConsole_t *pConsole);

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

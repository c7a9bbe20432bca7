/*
 * The data client: a central for up to eight links to data servers
 * (dats_api.h). A button starts a scan that connects to the first suitable
 * advertiser (a bonded device, a resolvable private address that resolves,
 * or an advertiser with the data server's manufacturer data, company
 * 0x005F). On each link it asks for an MTU of 247, discovers the peer's
 * GATT, GAP and data services, turns on Service Changed indications and
 * the data notifications, and answers every notification, from any link,
 * with one 50-byte write without response to the link the buttons act on
 * (btnConnId).
 *
 * Buttons (codes of app_ui.h), with a link open:
 *   1 short   the test text to btnConnId     1 medium  btnConnId + 1 (1..8)
 *   1 long    btnConnId's link is closed
 * with no link:
 *   1 short   a scan that connects (or stops the running one)
 *   1 medium  btnConnId + 1 (1..8)            1 long    every bond deleted
 *   1 x-long  RPA-only characteristic in our GAP service
 *   2 x-long  private addresses (900 s), and scanning takes reports
 *             directed at them
 * A new scan, and so a further link, only starts while no link is open.
 *
 * Entry points, in the order an image calls them: DatcHandlerInit from the
 * stack bring-up with the id of DatcHandler's slot, DatcStart once the
 * stack is up (it resets the device).
 *
 * Build setting: the data client's own local identity resolving key
 * (SDK_DATC_LOCAL_IRK, APP_LOCAL_IRK in its sources).
 */
#ifndef DATC_API_H
#define DATC_API_H

#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The test text written: 49 characters and the terminating zero byte. */
#define DATC_TEST_DATA_LEN 50
/* The MTU the client asks for on every link. */
#define DATC_MTU 247

    /* Stores the handler id, installs the configuration records and
     * initialises the central role, discovery and the local IRK. */
    void DatcHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void DatcHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Fills the per-link handle tables, registers the callbacks and the
     * services, then resets the device. */
    void DatcStart(void);

    /* The link the buttons act on (1..8). */
    dmConnId_t DatcBtnConnId(void);

    /* The data handle discovered on connId's link; 0 for a link not open, a
     * link whose discovery has not found it, and any id outside 1..8. */
    uint16_t DatcDataHandle(dmConnId_t connId);

    /* The data client as at power-on (test fixture). */
    void DatcResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* DATC_API_H */

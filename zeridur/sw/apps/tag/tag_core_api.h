/*
 * The proximity tag's core: what the tag (tag_api.h) and the applications
 * built as a tag with more (the beacon scanner) share.
 *
 * A tag offers Link Loss, Immediate Alert and Tx Power; a phone's write of
 * the immediate alert level, or a link lost with a link-loss level armed,
 * raises an alert through the UI. As a client it finds the phone's
 * Immediate Alert service (a button makes the phone ring) and reads the
 * phone's GATT and GAP services. Pairing, bonding, the white list, directed
 * advertising and device privacy are driven from the buttons.
 *
 * An application on the core (its "variant") keeps its own handler, DM
 * callback and message processing, and states what differs:
 *   handler init   TagCoreInit;
 *   start          TagCoreStart with its DM, button and alert-write
 *                  callbacks;
 *   key pair       TagCoreSetup with its advertising data, when it wants
 *                  advertising to begin;
 *   messages       TagCoreProcMsg (after AppProcCommonMsg), then its own
 *                  rows, then the UI action;
 *   buttons        AppPairingBtn first, then its own presses, then
 *                  TagCoreBtn;
 *   alert writes   its trace, then TagCoreIasWrite.
 *
 * Buttons (codes of app_ui.h) that TagCoreBtn handles, with a link open:
 *   1 short   the phone alerts high          1 medium  its alert is cancelled
 *   1 long    the link is closed
 *   2 medium  a public peer goes on the white list, advertising filtered
 * with no link:
 *   1 short   automatic advertising          1 medium  bondable, discoverable
 *   1 long    bonds and resolving list gone  1 x-long  RPA-only to our GAP
 *   2 short   advertising stops              2 medium  white list emptied
 *   2 long    directed advertising to the last peer
 *   2 x-long  device privacy (new address every 900 s)
 * 2 short with a link open is the variant's (the tag: periodic RSSI).
 *
 * The controller refuses changes of its white list and resolving list while
 * it advertises or scans, so the list buttons wait for the radio to stop
 * (stopping advertising, or letting a scan end) and start advertising
 * again after the change.
 *
 * Build setting: the local identity resolving key of the application
 * framework (APP_LOCAL_IRK).
 *
 * All calls run in the scheduler task.
 */
#ifndef TAG_CORE_API_H
#define TAG_CORE_API_H

#include "app_api.h"
#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* The tag's state as at power-on; the handler id for the framework's
     * copies; the configuration records installed (pAdvCfg the variant's
     * advertising durations and intervals, the rest the tag's); the
     * framework's modules initialised: the central role first when central
     * is TRUE (the variant has set pAppMasterCfg), the peripheral role,
     * discovery; then the local IRK set. */
    void TagCoreInit(wsfHandlerId_t handlerId, const appAdvCfg_t *pAdvCfg, bool_t central);

    /* Registers the callbacks (dmCback for the stack's DM events, btnCback
     * for the buttons, iasWriteCback for the alert level writes; ATT, CCC
     * and discovery are the core's), adds the core and proximity services
     * and resets the device. */
    void TagCoreStart(dmCback_t dmCback, appUiBtnCback_t btnCback, attsWriteCback_t iasWriteCback);

    /* The advertising and scan data of both modes (pAdvData, the tag's
     * service list as scan data), then automatic advertising. */
    void TagCoreSetup(const uint8_t *pAdvData, uint8_t advDataLen);

    /* A phone's write of the immediate alert level: the alert it names. */
    uint8_t TagCoreIasWrite(uint16_t len, const uint8_t *pValue);

    /*
     * The tag's rows of message processing: the phone's GATT and GAP values
     * read; the peer of a link's open kept for directed advertising; the
     * link-loss alert at a close; the peer's identity after pairing; an RSSI
     * reading shown. Returns TRUE for the stop of advertising that deleting
     * the bonds asked for: advertising has started again in the mode
     * without bonds, and the variant does nothing more with the stop.
     */
    bool_t TagCoreProcMsg(wsfMsgHdr_t *pMsg);

    /* The buttons of the table above (a pending comparison's answer is the
     * caller's, AppPairingBtn). */
    void TagCoreBtn(uint8_t btn);

    /* The tag's state as at power-on (test fixture). */
    void TagCoreResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* TAG_CORE_API_H */

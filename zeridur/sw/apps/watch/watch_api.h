/*
 * The watch: one device in both roles at once.
 *
 * As a peripheral it advertises to a phone and, once connected, reads and
 * subscribes to the phone's Current Time, Alert Notification and Phone
 * Alert Status services; button 2 then mutes the phone's ringer once
 * (short), toggles its silent mode (medium) or closes the phone's link
 * (long). As a central, button 1 short scans for 4 s for heart-rate
 * sensors and connects to the strongest one heard (the first among
 * equals), reads its Device Information and body sensor location, resets
 * its energy expended and subscribes to its measurements; button 1 long
 * forgets every bond. Without a phone link button 2 advertises (short),
 * bondable and discoverable (medium), or forgets the bonds and advertises
 * (long).
 *
 * Each link is discovered and configured on its own, by the role the watch
 * has on it (recorded when the link opens): the sensor's services on the
 * link where the watch is central, the phone's where it is peripheral.
 *
 * Entry points, in the order an image calls them: WatchHandlerInit from the
 * stack bring-up with the id of WatchHandler's slot, WatchStart once the
 * stack is up (it resets the device; everything else follows).
 */
#ifndef WATCH_API_H
#define WATCH_API_H

#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The longest name a scan report's trace shows. */
#define WATCH_NAME_MAX 31

    /* Stores the handler id, installs the configuration records and
     * initialises both roles and discovery. */
    void WatchHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void WatchHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Registers the callbacks and the services, then resets the device. */
    void WatchStart(void);

    /* The first id of the 8-entry list pConnIdList (AppConnOpenList; 0 for
     * none) whose link the watch holds in `role` (DM_ROLE_MASTER,
     * DM_ROLE_SLAVE), or DM_CONN_ID_NONE. */
    dmConnId_t watchGetConnIdByRole(dmConnId_t *pConnIdList, uint8_t role);

    /* The application as at power-on (test fixture). */
    void WatchResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* WATCH_API_H */

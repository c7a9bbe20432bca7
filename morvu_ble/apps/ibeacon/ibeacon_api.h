/*
 * The iBeacon: a non-connectable advertiser of one fixed iBeacon frame
 * (proximity UUID E2C56DB5-DFFB-48D2-B060-D0F5A71096E0, major 0, minor 0,
 * measured power -59 dBm) every 500 ms, without scan response data. No
 * GATT service of its own, no buttons: the smallest application on the
 * framework (app_dispatch.h).
 *
 * Entry points, in the order an image calls them: iBeaconHandlerInit from
 * the stack bring-up with the id of iBeaconHandler's slot, iBeaconStart
 * once the stack is up (it resets the device; advertising starts from the
 * reset's completion).
 */
#ifndef IBEACON_API_H
#define IBEACON_API_H

#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Stores the handler id, installs the configuration records and
     * initialises the peripheral role. */
    void iBeaconHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void iBeaconHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Registers the device-manager callback, then resets the device. */
    void iBeaconStart(void);

    /* The application as at power-on (test fixture). */
    void iBeaconResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* IBEACON_API_H */

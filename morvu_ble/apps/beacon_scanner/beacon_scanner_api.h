/*
 * The beacon scanner: the proximity tag (tag_core_api.h: the same services,
 * client, pairing, bonding and buttons) that looks for iBeacons between its
 * advertising periods and while a phone is connected, and traces each one
 * it hears with its proximity UUID: its address, RSSI, major and minor.
 *
 * Rhythm: after reset it advertises for 5 s at 35 ms; 10 ms after
 * advertising stops, a 200 ms passive scan (60 ms interval, 30 ms window)
 * starts; when the scan stops, advertising starts again. With a phone
 * connected the first scan starts 3 s after the link opens and each scan's
 * stop schedules the next 1 s later; the link's close stops scanning.
 *
 * A report matches when the first manufacturer-specific element of its
 * data is long enough for an iBeacon frame (a length byte of 25 or more,
 * the whole element inside the report) and carries the UUID at bytes 6..21
 * counted from its length byte; company identifier and beacon type are not
 * compared. A match traces, in order:
 *   "eventType 0x%x", "addrType 0x%x", "addr[0-2] 0x%02x %02x %02x",
 *   "addr[3-5] 0x%02x %02x %02x" (address bytes least significant first),
 *   "rssi %d", "Major %d", "Minor %d" (bytes 22..23 and 24..25, most
 *   significant first).
 *
 * The buttons are the tag's (tag_core_api.h), with two differences: button
 * code 7 (2 short) with a link open does nothing (the scanner has no
 * periodic RSSI reading), and without a link it stops advertising only
 * until the scan that follows every stop has ended.
 *
 * Entry points, in the order an image calls them: BeaconScannerHandlerInit
 * from the stack bring-up with the id of BeaconScannerHandler's slot,
 * BeaconScannerStart once the stack is up.
 *
 * Build settings: the proximity UUID (SDK_BEACON_SCANNER_UUID, default the
 * iBeacon image's E2C56DB5-DFFB-48D2-B060-D0F5A71096E0) and the tag's local
 * identity resolving key (SDK_LOCAL_IRK).
 */
#ifndef BEACON_SCANNER_API_H
#define BEACON_SCANNER_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The scan timer's message event (application ids start at 0xA0). */
#define BEACONSCANNER_SCAN_TIMER_IND 160

    /* Stores the handler id, binds the scan timer to it, installs the
     * configuration records and initialises the central and peripheral
     * roles, discovery and the local IRK. */
    void BeaconScannerHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void BeaconScannerHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Registers the callbacks and the services, then resets the device. */
    void BeaconScannerStart(void);

    /* The proximity group's write callback: the phone wrote the immediate
     * alert level. Always accepted. */
    uint8_t beaconScannerIasWriteCback(dmConnId_t connId, uint16_t handle, uint8_t operation,
                                       uint16_t offset, uint16_t len, uint8_t *pValue,
                                       attsAttr_t *pAttr);

    /* The scanner as at power-on (test fixture). */
    void BeaconScannerResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* BEACON_SCANNER_API_H */

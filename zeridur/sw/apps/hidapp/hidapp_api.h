/*
 * The HID application: a peripheral HID-over-GATT device with three input
 * reports, a consumer remote (report id 1), a keyboard (2) and a mouse
 * (3), and the boot keyboard and boot mouse reports for a host in boot
 * protocol; it serves HID, Device Information and Battery (the level read
 * only, the battery group placed after HID at 0x74..0x77).
 *
 * Without input hardware it sends test keys: with a link open, button 2
 * short selects the next of eleven (remote Play/Pause, Scan Next, Scan
 * Previous, Volume Down, Volume Up; mouse left and right; keyboard up,
 * down, left, right), button 1 short sends the selected key's press and
 * then its release; the other codes of both buttons send the release.
 * Without a link the peripheral buttons of the framework apply
 * (app_common.h).
 *
 * One report is in flight at a time: a report event while one is in
 * flight is kept (a later one of the same kind replaces it) and goes out
 * at the stack's confirmation of the one in flight, whatever that
 * confirmation's status; a report for an input whose CCC is off is
 * dropped. A link's open and close leave nothing in flight or kept.
 *
 * Entry points, in the order an image calls them: HidAppHandlerInit from
 * the stack bring-up with the id of HidAppHandler's slot, HidAppStart once
 * the stack is up (it resets the device; everything else follows).
 */
#ifndef HIDAPP_API_H
#define HIDAPP_API_H

#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Keys of one keyboard report. */
#define HIDAPP_KEYBOARD_KEYS 6

/* Where the battery group is placed (after the HID group). */
#define HIDAPP_BATT_START_HDL 0x0074

    /* Stores the handler id, installs the configuration records, and
     * initialises the peripheral role and the battery profile. */
    void HidAppHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void HidAppHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Registers the callbacks and the services, sets the reports' initial
     * values, then resets the device. */
    void HidAppStart(void);

    /* Report events: each stores its report and sends it on the open link
     * (nothing without one). The keyboard's keys are at most
     * HIDAPP_KEYBOARD_KEYS: more are cut to that many, fewer leave the rest
     * zero. */
    void HidAppRemoteReportEvent(uint8_t buttons);
    void HidAppKeyboardReportEvent(uint8_t modifier, const uint8_t *pKeys, uint8_t count);
    void HidAppMouseReportEvent(uint8_t buttons, uint8_t x, uint8_t y);

    /* The HID profile's information callback: the host's protocol mode and
     * control point (suspend, exit suspend). */
    void hidAppInfoCback(dmConnId_t connId, uint8_t type, uint8_t value);

    /* The application as at power-on (test fixture). */
    void HidAppResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* HIDAPP_API_H */

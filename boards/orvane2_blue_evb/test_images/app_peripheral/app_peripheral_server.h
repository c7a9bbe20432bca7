/*
 * The GATT databases of the peripheral test image. Without one (the
 * default) the image serves GAP and GATT only. Each database adds the
 * services of an application and drives their profiles as that application
 * does:
 *
 *   A: GAP/GATT, Device Information, Heart Rate, Running Speed and Cadence,
 *      Battery, the proximity services, URI configuration (lockable) and the
 *      proprietary data service: heart rate every second while its CCC is
 *      on (button 1 switches the flags between RR intervals and 16-bit rate
 *      with energy expended), the battery level (button 2 lowers it) every
 *      third 30 s period when changed, a running speed measurement at once
 *      and every second while its CCC is on, the proprietary data echoed as
 *      a notification.
 *   B: GAP/GATT, Device Information, HID and Battery (placed after HID, at
 *      0x74): button 1 sends a keyboard report (the boot report in boot
 *      protocol), button 2 a remote report; the host's output (boot
 *      keyboard; the output report is not in the map), feature, control
 *      point and protocol mode writes are traced; the battery level
 *      is notified every 30 s when changed while its CCC is on.
 *
 * The image's ATT and CCC events reach the database as messages. Lines the
 * databases print: "HRS flags 0x%02x", "URI write 0x%04x len %u value %s" (hex; the lock
 * code's without value),
 * "URI lock state %u", "IAS alert %u", "WP write len %u",
 * "HID output id %u len %u", "HID feature id %u len %u",
 * "HID info type %u value %u".
 */
#ifndef APP_PERIPHERAL_SERVER_H
#define APP_PERIPHERAL_SERVER_H

#include <stdint.h>

#include "att_api.h"
#include "wsf_os.h"

#ifdef __cplusplus
extern "C" {
#endif

#define APP_PERIPHERAL_DB_CORE 0
#define APP_PERIPHERAL_DB_A 1
#define APP_PERIPHERAL_DB_B 2

/* The application's handler initialisation and start: the database's
 * profiles, its CCC table (replacing the GAP/GATT one) and its groups. */
void app_peripheral_server_init(wsfHandlerId_t handlerId, uint8_t db);
void app_peripheral_server_start(attsCccCback_t cccCback);

/* Every message of the application's handler, after the image's own
 * handling. */
void app_peripheral_server_proc_msg(wsfMsgHdr_t *pMsg);

/* A button while a link is open. */
void app_peripheral_server_btn(dmConnId_t connId, uint8_t btn);

/* The image's CCC callback: each change as a message to the application's
 * handler (the ATT confirmations come with the image's ATT events). */
void app_peripheral_server_ccc_cback(attsCccEvt_t *pEvt);

/* The report map database B serves. */
extern const uint8_t *const app_peripheral_report_map;
extern const uint16_t app_peripheral_report_map_len;

/* Test hook: the next confirmation of handle reaches the profiles with
 * status (as when the stack could not send the notification). */
void app_peripheral_server_fail_next_cnf(uint16_t handle, uint8_t status);

#ifdef __cplusplus
}
#endif

#endif /* APP_PERIPHERAL_SERVER_H */

/*
 * The peripheral test image's GATT client and server glue: it discovers the
 * central's services (the client profiles the configuration selects, in a
 * fixed order), configures them, hands every value it receives to those
 * profiles, and keeps the attribute server's CCC values in step with the
 * bonds (the framework's server glue).
 *
 *   each discovery callback is traced as
 *            "AppDiscCback connId:<id> status:<APP_DISC_...>"
 *   with a link open:
 *     button 1, short press: the phone's ringer silenced through its control
 *            point (PaspcPassControl), after "Ringer control handle:0x<h>"
 *     button 1, held 1 s: a high alert to its immediate alert service
 *            (FmplSendAlert), after "Alert level handle:0x<h>"
 *     button 2, short press: Service Changed indicated for the whole range
 *            when the link's CCC asks for indications, else "Service
 *            changed: CCC off"
 */
#ifndef APP_PERIPHERAL_GATT_H
#define APP_PERIPHERAL_GATT_H

#include <stdint.h>

#include "att_api.h"
#include "wsf_os.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Client profiles the image discovers (bits of clientProfiles), in the
 * order they are discovered; their handle lists share the link's 20
 * entries, and a profile that no longer fits is left out. */
#define APP_PERIPHERAL_GATT_PROFILE (1u << 0) /* GATT: Service Changed (2 handles) */
#define APP_PERIPHERAL_GAP_PROFILE (1u << 1)  /* GAP (2) */
#define APP_PERIPHERAL_CTS_PROFILE (1u << 2)  /* Current Time (4) */
#define APP_PERIPHERAL_ANS_PROFILE (1u << 3)  /* Alert Notification (7) */
#define APP_PERIPHERAL_PASS_PROFILE (1u << 4) /* Phone Alert Status (5) */
#define APP_PERIPHERAL_HRS_PROFILE (1u << 5)  /* Heart Rate (4) */
#define APP_PERIPHERAL_DIS_PROFILE (1u << 6)  /* Device Information (7) */
#define APP_PERIPHERAL_IAS_PROFILE (1u << 7)  /* Immediate Alert (1) */
#define APP_PERIPHERAL_WP_PROFILE (1u << 8)   /* proprietary data (2) */

/* Handler init: discovery idle; the profiles of the mask are used. */
void app_peripheral_gatt_init(uint16_t clientProfiles);

/* Start: the server glue and the discovery callback are registered. */
void app_peripheral_gatt_start(void);

/* The image's ATT callback: the event is copied into a message for appId. */
void app_peripheral_gatt_forward(attEvt_t *pEvt, wsfHandlerId_t appId);

/* An ATT event the handler received (after the framework's discovery). */
void app_peripheral_gatt_att(attEvt_t *pMsg);

/* A button press while a link is open. */
void app_peripheral_gatt_button(uint8_t btn);

#ifdef __cplusplus
}
#endif

#endif /* APP_PERIPHERAL_GATT_H */

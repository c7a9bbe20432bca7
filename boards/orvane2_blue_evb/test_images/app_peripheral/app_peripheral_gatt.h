/*
 * The peripheral test image's GATT client and server glue: it discovers the
 * central's services (the client profiles the configuration selects, in a
 * fixed order), configures them, hands every value it receives to those
 * profiles, and keeps the attribute server's CCC values in step with the
 * bonds (the framework's server glue).
 *
 *   each discovery callback is traced as
 *            "AppDiscCback connId:<id> status:<APP_DISC_...>"
 *   with a link open, button 2 (short press) indicates Service Changed for
 *            the whole range when the link's CCC asks for indications, and
 *            traces "Service changed: CCC off" when it does not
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
 * order they are discovered. */
#define APP_PERIPHERAL_GATT_PROFILE (1u << 0) /* GATT: Service Changed */
#define APP_PERIPHERAL_CTS_PROFILE (1u << 2)  /* Current Time */
#define APP_PERIPHERAL_PASS_PROFILE (1u << 4) /* Phone Alert Status */
#define APP_PERIPHERAL_HRS_PROFILE (1u << 5)  /* Heart Rate */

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

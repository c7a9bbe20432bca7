/*
 * The peripheral test image's GATT client and server glue: it discovers the
 * central's services with the test images' GATT client (image_gatt_client.h,
 * a refused step asks for security as a slave), and keeps the attribute
 * server's CCC values in step with the bonds (the framework's server glue).
 *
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
#include "image_gatt_client.h"
#include "wsf_os.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Client profiles the image discovers (bits of clientProfiles): the test
 * images' GATT client's. */
#define APP_PERIPHERAL_GATT_PROFILE IMAGE_GATT_PROFILE
#define APP_PERIPHERAL_GAP_PROFILE IMAGE_GAP_PROFILE
#define APP_PERIPHERAL_CTS_PROFILE IMAGE_CTS_PROFILE
#define APP_PERIPHERAL_ANS_PROFILE IMAGE_ANS_PROFILE
#define APP_PERIPHERAL_PASS_PROFILE IMAGE_PASS_PROFILE
#define APP_PERIPHERAL_HRS_PROFILE IMAGE_HRS_PROFILE
#define APP_PERIPHERAL_DIS_PROFILE IMAGE_DIS_PROFILE
#define APP_PERIPHERAL_IAS_PROFILE IMAGE_IAS_PROFILE
#define APP_PERIPHERAL_WP_PROFILE IMAGE_WP_PROFILE

/* Handler init: discovery idle; the profiles of the mask are used. */
void app_peripheral_gatt_init(uint16_t clientProfiles);

/* Start: the server glue and the discovery callback are registered. */
void app_peripheral_gatt_start(void);

/* An ATT event the handler received (after the framework's discovery). */
void app_peripheral_gatt_att(attEvt_t *pMsg);

/* The link closed (DM_CONN_CLOSE_IND): the client forgets its handles. */
void app_peripheral_gatt_closed(dmConnId_t connId);

/* A button press while a link is open. */
void app_peripheral_gatt_button(uint8_t btn);

#ifdef __cplusplus
}
#endif

#endif /* APP_PERIPHERAL_GATT_H */

/*
 * The peripheral test image (a test image, not a product image) for the
 * orvane2_blue_evb: a small application in the shape every application of
 * the SDK has, on the peripheral role of the application framework. Its
 * configuration (advertising states, connection limit, security,
 * connection-parameter updates, the answer to the central's parameter
 * requests, SMP) is chosen per scenario.
 *
 *   reset -> a P-256 key; its data handed over for both modes; automatic
 *            advertising (discoverable and bondable without bonds), with
 *            privacy on the first private address
 *   a numeric comparison is confirmed with button 1 and rejected with
 *            button 2 (a short press each)
 *   with no link open, button 1 restarts automatic advertising (short
 *            press), makes the device bondable and discoverable again
 *            (held 1 s), or deletes every bond (held 3 s)
 *   the framework's UI lines are the image's output
 */
#ifndef APP_PERIPHERAL_H
#define APP_PERIPHERAL_H

#include <stdbool.h>
#include <stdint.h>

#include "app_api.h"
#include "smp_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    appAdvCfg_t adv;
    appSlaveCfg_t slave;
    appSecCfg_t sec;
    appUpdateCfg_t update;
    appReqActCfg_t reqAct;
    smpCfg_t smp;
    uint8_t advDataLen; /* bytes of the advertising data handed over (up to 40) */
    uint16_t clientProfiles; /* APP_PERIPHERAL_..._PROFILE bits: the central's services discovered */
    uint8_t serverDb;        /* APP_PERIPHERAL_DB_... of app_peripheral_server.h */
    /* Device privacy: the image advertises and connects on resolvable
     * private addresses made from localIrk (the IRK it distributes when
     * bonding), a new one every rpaChangeInterval seconds. */
    bool privacy;
    uint16_t rpaChangeInterval;
    uint8_t localIrk[16];
} app_peripheral_config_t;

/* Fast, slow, then endless advertising; one link; bonding with Secure
 * Connections, no input and no output; no parameter updates; the central's
 * GATT, GAP, Current Time, Phone Alert Status, Heart Rate, Immediate Alert
 * and proprietary data services discovered and configured; no privacy
 * (when turned on: a new address every 15 minutes). */
void app_peripheral_default_config(app_peripheral_config_t *pCfg);

/* Brings the stack up and runs the image with pCfg (copied); returns only
 * once app_peripheral_stop has been called. */
void app_peripheral_main(const app_peripheral_config_t *pCfg);
void app_peripheral_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_PERIPHERAL_H */

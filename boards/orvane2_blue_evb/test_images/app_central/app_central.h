/*
 * The central test image (a test image, not a product image) for the
 * orvane2_blue_evb: a small application in the shape every application of
 * the SDK has, on the central role of the application framework, and in
 * its dual-role configuration on both roles at once. Its configuration
 * (scanning, security, SMP, the peer it looks for) is chosen per scenario.
 *
 *   reset -> a P-256 key; then scanning (and, dual-role, automatic
 *            advertising with its name "Central")
 *   a scan report from a bonded peer (by address, or a resolvable private
 *            address one of the bonds' keys resolves) or from an advertiser
 *            whose complete local name is `peerName` (not on a private
 *            address while a bond holds a peer's IRK: that one may be the
 *            bonded peer) ends the scan, and the
 *            link opens at its stop; the framework secures it (a stored key,
 *            or pairing as `sec` says)
 *   `closeAfterMs` after the link is secured the image closes it, and
 *            after every close, or a scan that did not find the peer, it
 *            scans again, until `links` links closed
 *   at every open the peer's services of `clientProfiles` are discovered
 *            and configured (the test images' GATT client: GATT with its
 *            Service Changed indications on, and GAP by default)
 *   dual-role: every event goes to the half of the framework for the
 *            local role on its link, events without a link to both
 *   the framework's UI lines and a few lines of its own are the output:
 *            "Link %d bond record: valid" or "none" (the record the link
 *            was bound to at its open), "Bond keys 0x%02x" (the keys the
 *            link's record holds after a pairing), "Link %d bonded" (the
 *            framework marked the secured link bonded)
 */
#ifndef APP_CENTRAL_H
#define APP_CENTRAL_H

#include <stdbool.h>
#include <stdint.h>

#include "app_api.h"
#include "app_master.h"
#include "image_gatt_client.h"
#include "smp_api.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    appMasterCfg_t master;
    appSecCfg_t sec;
    appReqActCfg_t reqAct;
    smpCfg_t smp;
    uint8_t localIrk[16];
    char peerName[16];   /* the complete local name of the advertiser to connect */
    uint16_t closeAfterMs; /* after the link is secured; 0: the image never closes it */
    uint8_t links;         /* done once this many links closed (0: never) */
    /* Each AppConnOpen is handed a record allocated for another address and
     * never validated, in place of the peer's own. */
    bool staleRecord;
    /* Dual role: also the peripheral role, advertising automatically. */
    bool dualRole;
    appAdvCfg_t adv;
    appSlaveCfg_t slave;
    uint16_t clientProfiles; /* IMAGE_..._PROFILE bits: the peer's services discovered */
} app_central_config_t;

/* Active scanning for 4 s at 60 ms / 30 ms; bonding with Secure
 * Connections, started at open, no input and no output; the peer named
 * "Zeridur" (the peripheral test image); 1 s after the link is secured it
 * closes; never done; central only; the peer's GATT and GAP services
 * discovered and configured. */
void app_central_default_config(app_central_config_t *pCfg);

/* Brings the stack up and runs the image with pCfg (copied); returns once
 * `links` links closed, or app_central_stop was called. */
void app_central_main(const app_central_config_t *pCfg);
void app_central_stop(void);
bool app_central_done(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_CENTRAL_H */

/*
 * The test images' GATT client: it discovers a peer's services (the client
 * profiles an image selects, in a fixed order), configures them (CCC
 * writes, value reads) and hands every value it receives to those
 * profiles, through the framework's discovery.
 *
 *   each discovery callback is traced as
 *            "AppDiscCback connId:<id> status:<APP_DISC_...>"
 *   a configuration step the peer refuses for lack of security asks the
 *            image's role for security (the function given at init)
 *
 * A link's record is taken when its discovery starts (APP_DISC_INIT) and
 * freed when the image says the link closed; a callback, value or handle
 * asked for a link without one finds nothing.
 */
#ifndef IMAGE_GATT_CLIENT_H
#define IMAGE_GATT_CLIENT_H

#include <stdint.h>

#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Client profiles (bits of clientProfiles), in the order they are
 * discovered; their handle lists share the link's 20 entries, and a
 * profile that no longer fits is left out. */
#define IMAGE_GATT_PROFILE (1u << 0) /* GATT: Service Changed (2 handles) */
#define IMAGE_GAP_PROFILE (1u << 1)  /* GAP (2) */
#define IMAGE_CTS_PROFILE (1u << 2)  /* Current Time (4) */
#define IMAGE_ANS_PROFILE (1u << 3)  /* Alert Notification (7) */
#define IMAGE_PASS_PROFILE (1u << 4) /* Phone Alert Status (5) */
#define IMAGE_HRS_PROFILE (1u << 5)  /* Heart Rate (4) */
#define IMAGE_DIS_PROFILE (1u << 6)  /* Device Information (7) */
#define IMAGE_IAS_PROFILE (1u << 7)  /* Immediate Alert (1) */
#define IMAGE_WP_PROFILE (1u << 8)   /* proprietary data (2) */

    /* Asks the peer for security on the link (the image's role's request). */
    typedef void (*imageSecReq_t)(dmConnId_t connId);

    /* Handler init: discovery idle; the profiles of the mask are used. */
    void image_gatt_client_init(uint16_t clientProfiles, imageSecReq_t secReq);

    /* Start: the discovery callback is registered. */
    void image_gatt_client_start(void);

    /* An ATT event the handler received (after the framework's discovery): a
     * value read, notified or indicated goes to the profile whose handle it is. */
    void image_gatt_client_att(attEvt_t *pMsg);

    /* The handle at idx of a selected profile's part of the link's list; 0
     * when the profile is not selected or the link is not open. */
    uint16_t image_gatt_client_handle(dmConnId_t connId, uint16_t bit, uint8_t idx);

    /* The link closed (DM_CONN_CLOSE_IND): its handle list and discovery
     * state are dropped, and nothing more is done for it until its next
     * discovery starts. */
    void image_gatt_client_closed(dmConnId_t connId);

#ifdef __cplusplus
}
#endif

#endif /* IMAGE_GATT_CLIENT_H */

/*
 * Discovery internals: the per-connection discovery record, shared with the
 * framework's tests (which read the progress it keeps).
 */
#ifndef APP_DISC_MAIN_H
#define APP_DISC_MAIN_H

#include "app_api.h"
#include "app_disc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* inProgress of appDiscCb_t. */
#define APP_DISC_IDLE 0        /* no step running */
#define APP_DISC_SVC_BUSY 1    /* discovering a service */
#define APP_DISC_CFG_BUSY 2    /* running the configuration list */

typedef struct
{
    dmConnId_t connId;     /* the link's id while the record is in use (link_table.h) */
    attcDiscCb_t *pDiscCb; /* the stack's block (a pool buffer) while a step needs it */
    uint16_t *pHdlList;    /* the application's handle list of the connection */
    uint8_t connCfgStatus; /* 0, APP_DISC_CFG_CONN_START running, APP_DISC_CFG_CMPL once done */
    uint8_t cmplStatus;    /* last status given to AppDiscComplete */
    uint8_t hdlListLen;    /* entries of pHdlList */
    uint8_t inProgress;    /* APP_DISC_IDLE, APP_DISC_SVC_BUSY, APP_DISC_CFG_BUSY */
    bool_t alreadySecure;  /* the link became secure during this connection */
    bool_t secRequired;    /* a configuration step waits for security */
    bool_t scPending;      /* a service change restarts at the running step's response */
} appDiscCb_t;

/* Entry of connection id n is index n - 1, in use from the link's
 * DM_CONN_OPEN_IND to its DM_CONN_CLOSE_IND. */
extern appDiscCb_t appDiscCb[APP_MAX_CONN];

/* Discovery as at power-on (test fixture). */
void AppDiscResetState(void);

/* The server glue as at power-on (test fixture). */
void AppServerResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_DISC_MAIN_H */

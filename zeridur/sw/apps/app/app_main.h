/*
 * Framework internals shared by its parts (peripheral, central, security,
 * discovery, server glue): the role callbacks, the framework's handler id
 * and one control-block entry per connection, found by appConnCbById.
 */
#ifndef APP_MAIN_H
#define APP_MAIN_H

#include "app_api.h"
#include "app_db.h"
#include "att_api.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Framework message events (the event of a message to appHandlerId). */
#define APP_BTN_POLL_IND 0x00            /* button poll: no effect */
#define APP_UI_TIMER_IND 0x01            /* UI timer: no effect */
#define APP_LOST_CLOSE_IND 0x02          /* closes whose copies were lost, for the roles */
#define APP_SLAVE_MSG_START 0x10         /* 0x10..0x1F: the peripheral role */
#define APP_CONN_UPDATE_TIMEOUT_IND 0x10 /* connection-update timer, param = id */
#define APP_MASTER_MSG_START 0x20        /* 0x20 and up: the central role */

/* Handler event bit: a button went down (AppUiBtnPressed). */
#define APP_BTN_DOWN_EVT 0x10

/* Connection-parameter update states (updateState). */
#define APP_CONN_UPDATE_STATE_IDLE 0
#define APP_CONN_UPDATE_STATE_READING_FEATURES 1 /* reading the peer's features */
#define APP_CONN_UPDATE_STATE_REQUESTING 2       /* checking idleness or requesting */

/* A role's handler of framework messages. */
typedef void (*appMsgHandler_t)(wsfMsgHdr_t *pMsg);
/* A module's handler of the application's device-manager and ATT events. */
typedef void (*appDmHandler_t)(dmEvt_t *pMsg);
typedef void (*appAttHandler_t)(attEvt_t *pMsg);

/* The modules' callbacks, installed by AppSlaveInit, AppMasterInit and
 * AppDiscInit: the framework's own messages to a role, and the
 * application's events the dispatch (AppFrameworkProcMsg) hands on. */
typedef struct
{
    appMsgHandler_t slaveCback;    /* events 0x10..0x1F */
    appMsgHandler_t masterCback;   /* events 0x20 and up */
    appDmHandler_t slaveDmCback;   /* AppSlaveProcDmMsg, AppSlaveSecProcDmMsg */
    appDmHandler_t masterDmCback;  /* AppMasterProcDmMsg, AppMasterSecProcDmMsg */
    appDmHandler_t discDmCback;    /* AppDiscProcDmMsg */
    appAttHandler_t discAttCback;  /* AppDiscProcAttMsg */
    /* appLostCloseTimeout, set by the dispatch once a close copy was lost;
     * a pointer so that the framework's core does not link the dispatch
     * (and the device manager) into programs that use the core alone */
    void (*lostCloseCback)(void);
} appCb_t;

/* Per-connection control block, shared by the framework's parts. */
typedef struct
{
    uint8_t role;           /* AppConnRole: DM_ROLE_..., APP_CONN_ROLE_NONE */
    bool_t closing;         /* its DM_CONN_CLOSE_IND is being handled */
    appDbHdl_t dbHdl;       /* bond record of the peer, or none */
    dmConnId_t connId;      /* DM_CONN_ID_NONE: the entry is free */
    bool_t bonded;          /* pairing with bonding completed, or encrypted with a stored key */
    bool_t bondByLtk;       /* a stored LTK was offered; bonded once it encrypts */
    bool_t bondByPairing;   /* the running pairing distributes bonding keys */
    bool_t initiatingSec;   /* the central started pairing or encryption */
    bool_t setConnectable;  /* paired while advertising discoverably: connectable on close */
    bool_t connWasIdle;     /* idle at the last connection-parameter check */
    uint8_t rcvdKeys;       /* DM_KEY_... bits received in the running pairing */
    uint8_t attempts;       /* connection-parameter update requests sent */
    uint8_t updateState;    /* APP_CONN_UPDATE_STATE_... */
    uint8_t opensOwed;      /* DM_CONN_OPEN_IND copies sent, not yet handled */
    uint8_t closesOwed;     /* DM_CONN_CLOSE_IND copies sent, not yet handled */
    bool_t closeLost;       /* the copy of its close was lost: lostClose goes to the roles */
    hciDisconnectCmplEvt_t lostClose; /* the device manager's own close event */
    wsfTimer_t updateTimer; /* APP_CONN_UPDATE_TIMEOUT_IND to appHandlerId, param = id */
} appConnCb_t;

extern wsfHandlerId_t appHandlerId;
extern appCb_t appCb;

/* Entry of connection id n is index n - 1, in use while its connId holds
 * n; reach it through appConnCbById. */
extern appConnCb_t appConnCb[APP_MAX_CONN];

/*
 * The entry of a link in use (link_table.h): null for DM_CONN_ID_NONE (reset,
 * scan and hardware-error events carry param 0), an id beyond APP_MAX_CONN
 * and an id whose link is not open.
 */
appConnCb_t *appConnCbById(dmConnId_t connId);

/*
 * The framework's link record starts and ends here, and nowhere else: the
 * dispatch opens it at DM_CONN_OPEN_IND (before the roles hear the open;
 * AppConnOpen opens it earlier, for the link it starts) and closes it once
 * the roles, discovery and the application have handled DM_CONN_CLOSE_IND.
 * appConnOpen starts the record afresh (bond record none, role as given,
 * update timer stopped; the counts of copies owed to the handler kept) and
 * returns it; null for an id beyond the table.
 */
appConnCb_t *appConnOpen(dmConnId_t connId, uint8_t role);
void appConnClose(appConnCb_t *pCb);

/*
 * The closes whose copies were lost to an empty pool (AppMsgSendDm keeps the
 * device manager's own event): handed to the roles as the copy would have
 * been, then the record closes. Runs from the framework's timer
 * (APP_LOST_CLOSE_IND), which needs no buffer; while no buffer is free for
 * the roles' commands it waits a little longer.
 */
void appLostCloseTimeout(void);
/* Its timer: started by the dispatch, stopped by the resets here. */
extern wsfTimer_t appLostCloseTimer;

/* A link that is open and not closing: what AppConnIsOpen, AppConnOpenList
 * and the connection counts report. While its close is handled a link's
 * record is still found (its bond record, its role), but the link no longer
 * counts as open. */
bool_t appConnUp(const appConnCb_t *pCb);

/* Open connections whose DmConnRole is role (DM_ROLE_...). */
uint8_t appNumConns(uint8_t role);


/* Helpers both roles use. */

/* Passkeys have six decimal digits: 0 to APP_PASSKEY_RANGE - 1. */
#define APP_PASSKEY_RANGE 1000000u

/* Answers the connection's passkey prompt with passkey (below
 * APP_PASSKEY_RANGE): the three bytes of DmSecAuthRsp, least significant
 * first. */
void appSendPasskey(dmConnId_t connId, uint32_t passkey);




/* Answers a peer's connection-parameter request by the action of pReqAct
 * (APP_ACT_...; none configured accepts). */
void appRemConnParamReqRsp(const appReqActCfg_t *pReqAct, dmConnId_t connId,
                           const hciLeRemConnParamReqEvt_t *pReq);

/* DM_SEC_KEY_IND: while a bonding pairing has a record, the key goes into
 * it and its type into rcvdKeys. */
void appSecKeyInd(dmEvt_t *pMsg, appConnCb_t *pCb);

/* DM_SEC_ENCRYPT_IND: encrypted with the stored key that was offered, the
 * link is bonded (and the central's security start is over). */
void appSecEncryptInd(dmEvt_t *pMsg, appConnCb_t *pCb);

/* The resolving-list events (added, removed, address resolution on or off):
 * the link's bond record marked, the GAP central address resolution value
 * updated. TRUE when pMsg was one of them. */
bool_t appPrivProcDmMsg(dmEvt_t *pMsg);


#ifdef __cplusplus
}
#endif

#endif /* APP_MAIN_H */

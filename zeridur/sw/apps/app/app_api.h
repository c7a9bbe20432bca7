/*
 * Application framework: the layer between the host stack and each
 * application. This header holds its core: the framework's scheduler
 * handler, the configuration records through which an application tunes
 * the framework, the connection helpers and the passkey and
 * numeric-comparison helpers. The bond database (app_db.h), discovery
 * (app_disc.h), the UI hooks (app_ui.h) and the simulated sensors
 * (app_hw.h) come with it: code outside the framework includes this
 * header (or app_dispatch.h, app_common.h and the roles' app_slave.h and
 * app_master.h), never the framework's parts directly.
 *
 * Use. The stack bring-up registers AppHandler and calls AppHandlerInit
 * with its id. The application then fills its configuration records, sets
 * the record pointers below in its handler-init function (a pointer it
 * leaves unset keeps the framework's default), initialises the roles it
 * plays, and forwards every device-manager event to the framework's role
 * handlers before acting on it.
 *
 * All calls run in the scheduler task; nothing here is reentrant.
 */
#ifndef APP_API_H
#define APP_API_H

#include "app_db.h"
#include "app_disc.h"
#include "app_hw.h"
#include "app_slave.h"
#include "app_ui.h"
#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Connections the framework keeps state for, whatever the stack's limit. */
#define APP_MAX_CONN 8

/* Advertising states of appAdvCfg_t (entries of its arrays). */
#define APP_ADV_NUM_STATES 3

/* Answers to a peer's connection-parameter request (appReqActCfg_t). */
#define APP_ACT_ACCEPT 0 /* accept the parameters the peer asked for */
#define APP_ACT_REJECT 1 /* refuse with HCI_ERR_UNSUP_FEAT */
#define APP_ACT_NONE 2   /* leave the answer to the application */

/* ---- Configuration records (owned by the application, read only by the
 * framework, installed by pointer) ---- */

/* Advertising: the time (ms, 0 = no limit) and interval (0.625 ms units,
 * 0 = the state is skipped and advertising stops) of each state. */
typedef struct
{
    uint16_t advDuration[APP_ADV_NUM_STATES];
    uint16_t advInterval[APP_ADV_NUM_STATES];
} appAdvCfg_t;

/* Peripheral role: connectable advertising is not started while connMax
 * peripheral-role connections are open. */
typedef struct
{
    uint8_t connMax;
} appSlaveCfg_t;

/* Central role: scan interval and window (0.625 ms units), duration (ms),
 * discovery mode (DM_DISC_MODE_...) and scan type (DM_SCAN_TYPE_...). */
typedef struct
{
    uint16_t scanInterval;
    uint16_t scanWindow;
    uint16_t scanDuration;
    uint8_t discMode;
    uint8_t scanType;
} appMasterCfg_t;

/* Security: the SMP_AUTH_... flags wanted, the keys the initiator and the
 * responder distribute (SMP_KEY_DIST_...), out-of-band data present, and
 * whether the device starts security itself when a connection opens. */
typedef struct
{
    uint8_t auth;
    uint8_t iKeyDist;
    uint8_t rKeyDist;
    bool_t oob;
    bool_t initiateSec;
} appSecCfg_t;

/* Connection-parameter update: after idlePeriod ms (0 disables updates)
 * the framework asks for these parameters (intervals in 1.25 ms units,
 * latency in events, supervision time-out in 10 ms units), at most
 * maxAttempts times. */
typedef struct
{
    wsfTimerTicks_t idlePeriod;
    uint16_t connIntervalMin;
    uint16_t connIntervalMax;
    uint16_t connLatency;
    uint16_t supTimeout;
    uint8_t maxAttempts;
} appUpdateCfg_t;

/* Discovery: wait until the link is encrypted before discovering. */
typedef struct
{
    bool_t waitForSec;
} appDiscCfg_t;

/* Application settings the applications themselves read. */
typedef struct
{
    bool_t abortDisc;
    bool_t disconnect;
} appCfg_t;

/* Answer to a peer's connection-parameter request (APP_ACT_...). */
typedef struct
{
    uint8_t remConnParamReqAct;
} appReqActCfg_t;

/* The records in use. All are unset (null) after AppHandlerInit except the
 * two request-action pointers, which point at appReqActCfg. */
extern const appAdvCfg_t *pAppAdvCfg;
extern const appSlaveCfg_t *pAppSlaveCfg;
extern const appMasterCfg_t *pAppMasterCfg;
extern const appSecCfg_t *pAppSecCfg;
extern const appUpdateCfg_t *pAppUpdateCfg;
extern const appDiscCfg_t *pAppDiscCfg;
extern const appCfg_t *pAppCfg;
extern const appReqActCfg_t *pAppSlaveReqActCfg;
extern const appReqActCfg_t *pAppMasterReqActCfg;

/* The framework's default answer: APP_ACT_ACCEPT. */
extern const appReqActCfg_t appReqActCfg;

/* ---- Framework handler ---- */

/*
 * Initialises the framework for its scheduler handler id: every connection
 * entry free, no role callbacks, no button callback, the record pointers
 * unset (the request-action pointers at the default), the simulated
 * sensors at their start values and an empty bond database. A device reset
 * keeps no bonds, so a second call after use starts as afresh.
 */
void AppHandlerInit(wsfHandlerId_t handlerId);

/*
 * The framework's scheduler handler. A message goes by its event: 0x20
 * and up to the central role, 0x10..0x1F to the peripheral role (a role
 * not initialised ignores it), below 0x10 to the framework itself (button
 * poll and UI timer, which do nothing in this system). Without a message,
 * event bit APP_BTN_DOWN_EVT calls AppUiBtnPressed.
 */
void AppHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

/* ---- Connections ---- */

/* Closes a connection as the application (DM_CLIENT_ID_APP, reason
 * HCI_ERR_REMOTE_TERMINATED); DM_CONN_CLOSE_IND follows. */
void AppConnClose(dmConnId_t connId);

/* Writes the id of each open connection into pConnIdList (APP_MAX_CONN
 * entries, cleared first) in table order; returns how many are open. */
uint8_t AppConnOpenList(dmConnId_t *pConnIdList);

/* The first open connection in table order, DM_CONN_ID_NONE when none. */
dmConnId_t AppConnIsOpen(void);

/* The connection's bond record; none for no record or an unknown id. */
appDbHdl_t AppDbGetHdl(dmConnId_t connId);

/* The role this device has on the link (DM_ROLE_MASTER or DM_ROLE_SLAVE)
 * from the moment it is being made (AppConnOpen, AppConnAccept) or opens,
 * through its DM_CONN_CLOSE_IND, until its id is taken by another link;
 * APP_CONN_ROLE_NONE for an id the framework has had no link on. */
uint8_t AppConnRole(dmConnId_t connId);

/* AppConnRole of an id without a link the framework knows. */
#define APP_CONN_ROLE_NONE 0xFF

/* ---- Pairing helpers ---- */

/*
 * Answers a DM_SEC_AUTH_REQ_IND. When this device displays the passkey: a
 * random passkey below 1000000 goes to the stack (DmSecAuthRsp, 3 bytes,
 * least significant first) and is shown (AppUiDisplayPasskey); should no
 * random number be available the pairing is cancelled instead, so that no
 * guessable passkey is ever used. Otherwise the user is prompted
 * (APP_UI_PASSKEY_PROMPT) and the application answers DmSecAuthRsp with the
 * passkey the user enters.
 */
void AppHandlePasskey(dmSecAuthReqIndEvt_t *pAuthReq);

/*
 * Shows the six-digit value of a DM_SEC_COMPARE_IND
 * (AppUiDisplayConfirmValue). It does not answer: the application answers
 * DmSecCompareRsp with TRUE only when the user confirms that both devices
 * show the same value, FALSE when the user rejects it; unanswered, the
 * pairing times out.
 */
void AppHandleNumericComparison(dmSecCnfIndEvt_t *pCnfInd);

/* ---- Bonds and addresses, for the roles and the applications ---- */

/* The connection's bonded and bondByLtk flags; FALSE for an unknown id. */
bool_t appCheckBonded(dmConnId_t connId);
bool_t appCheckBondByLtk(dmConnId_t connId);

/* The peer IRK a bond record holds; NULL when it holds none. */
const dmSecIrk_t *appDbPeerIrk(appDbHdl_t hdl);

/* The first valid record from hdl on (hdl included) that holds a peer IRK;
 * none when there is no such record. */
appDbHdl_t appDbRecordWithIrkFrom(appDbHdl_t hdl);

/* A resolvable private address: random (in the host's terms), its most
 * significant byte (the last stored) with 01 in its top two bits. */
bool_t appIsRpa(uint8_t addrType, const uint8_t *pAddr);

/* The core as at power-on (for host programs that run the firmware many times in one process). */
void AppResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_API_H */

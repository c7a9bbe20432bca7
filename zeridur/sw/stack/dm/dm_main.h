/*
 * Device manager internals: the control block (callbacks, roles, own
 * address, filter policies), the advertising and scanning state, and the
 * connection records.
 *
 * Per-link state lives in one record per connection (dmConnCcb_t), in use
 * while its connId holds the id (link_table.h), found by dmConnCcbById() or
 * dmConnCcbByHandle(), which give no record for an unknown id or handle. The security modules keep their per-link state in
 * the record's `sec` member.
 */
#ifndef DM_MAIN_H
#define DM_MAIN_H

#include "dm_api.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

static_assert(DM_CONN_MAX >= 1 && DM_CONN_MAX <= 8, "DM_CONN_MAX is 1 to 8");

#ifdef __cplusplus
extern "C" {
#endif

/* Message events of the DM handler (its timers, the security service's
 * answers). */
#define DM_MSG_ADV_TIMEOUT 1
#define DM_MSG_SCAN_TIMEOUT 2
#define DM_MSG_SEC_ECC_KEY 3    /* a new P-256 key pair */
#define DM_MSG_SEC_CALC_OOB 4   /* the local out-of-band confirm value */
#define DM_MSG_PRIV_RESOLVED 5  /* an address resolution's outcome */
#define DM_MSG_PRIV_RPA_TIMER 6 /* time for a new resolvable private address */
#define DM_MSG_PRIV_RPA_HASH 7  /* the new address, with its hash */

/* Roles enabled by the initialisers. */
#define DM_ROLE_BIT_ADV 0x01
#define DM_ROLE_BIT_SCAN 0x02
#define DM_ROLE_BIT_CONN 0x04
#define DM_ROLE_BIT_MASTER 0x08
#define DM_ROLE_BIT_SLAVE 0x10

/* Link states of a record in use (a free one is left IDLE). */
#define DM_CONN_STATE_IDLE 0
#define DM_CONN_STATE_CONNECTING 1 /* LE Create Connection sent */
#define DM_CONN_STATE_ACCEPTING 2  /* directed advertising */
#define DM_CONN_STATE_CONNECTED 3
#define DM_CONN_STATE_DISCONNECTING 4 /* Disconnect sent */

/* Where a parameter request of the peer came from. */
#define DM_REM_REQ_NONE 0
#define DM_REM_REQ_LL 1  /* controller event (connection parameters request procedure) */
#define DM_REM_REQ_L2C 2 /* L2CAP signalling */

/* Per-link security state; the security modules own it. */
typedef struct
{
    uint8_t secLevel; /* DM_SEC_LEVEL_... of the encrypted link */
    bool_t encrypting;
    bool_t usingLtk;      /* of the encryption running: a stored key */
    uint8_t pendingLevel; /* the level the running encryption gives */
} dmSecConn_t;

typedef struct
{
    bdAddr_t peerAddr;
    uint8_t peerAddrType;
    uint16_t handle;
    dmConnId_t connId; /* the link's id while the record is in use (link_table.h) */
    uint8_t state;
    uint8_t role;
    uint16_t idleMask;
    /* Peripheral's own update request through L2CAP. */
    bool_t updating;      /* a request is out */
    bool_t updateWaiting; /* a second request waits for it */
    hciConnSpec_t waitingSpec;
    /* The peer's parameter request awaiting the application's answer. */
    uint8_t remReqSource; /* DM_REM_REQ_... */
    uint8_t remReqIdentifier;
    dmSecConn_t sec;
} dmConnCcb_t;

/* A DM part's handler of the HCI records that belong to it. */
typedef void (*dmHciCback_t)(hciEvt_t *pEvt);

typedef struct
{
    dmCback_t cback;                       /* DmRegister */
    dmCback_t connCback[DM_CLIENT_ID_MAX]; /* DmConnRegister */
    wsfHandlerId_t handlerId;
    uint8_t roles; /* DM_ROLE_BIT_... */
    uint8_t ownAddrType;
    bdAddr_t randAddr;
    uint8_t advFiltPolicy;
    uint8_t scanFiltPolicy;
    uint8_t initFiltPolicy;
    bool_t resetting;
    /* The security and privacy parts plug in here (their initialisers set
     * them): LTK requests and replies, encryption changes and key refreshes
     * go to secHciCback, the resolving-list answers to privHciCback. Null:
     * those records are dropped. */
    dmHciCback_t secHciCback;
    dmHciCback_t privHciCback;
} dmCb_t;

/* Advertising data being joined from fragments, per location. */
typedef struct
{
    uint8_t buf[HCI_ADV_DATA_LEN];
    uint8_t len;
    bool_t joining; /* a first fragment came, the last has not */
} dmAdvData_t;

/*
 * What each Set Advertising (or Scan) Enable sent is for, in the order the
 * controller answers them: the answers carry no hint of it. Start and stop
 * are reported; the silent ones (a pause around a list change or an
 * address swap, and the pause's end) are not.
 */
#define DM_ENABLE_START 0
#define DM_ENABLE_STOP 1
#define DM_ENABLE_SILENT_OFF 2
#define DM_ENABLE_SILENT_ON 3
#define DM_ENABLE_QUEUE_LEN 8

typedef struct
{
    uint8_t kind[DM_ENABLE_QUEUE_LEN]; /* DM_ENABLE_... */
    uint8_t head;
    uint8_t count;
} dmEnableQueue_t;

#define DM_ADV_STATE_IDLE 0
#define DM_ADV_STATE_STARTING 1
#define DM_ADV_STATE_ADVERTISING 2
#define DM_ADV_STATE_STOPPING 3

typedef struct
{
    uint16_t intervalMin;
    uint16_t intervalMax;
    uint8_t advType;
    uint8_t peerAddrType;
    bdAddr_t peerAddr;
    uint8_t state;          /* DM_ADV_STATE_... */
    dmEnableQueue_t answers; /* the enables sent and not yet answered */
    uint16_t duration;      /* ms of the running start; 0: until stopped */
    bool_t stopWanted;      /* DmAdvStop while starting */
    dmConnId_t acceptingId; /* DmConnAccept's link, while advertising for it */
    wsfTimer_t timer;       /* duration */
    dmAdvData_t data[2];    /* DM_DATA_LOC_ADV, DM_DATA_LOC_SCAN */
} dmAdvCb_t;

#define DM_SCAN_STATE_IDLE 0
#define DM_SCAN_STATE_STARTING 1
#define DM_SCAN_STATE_SCANNING 2
#define DM_SCAN_STATE_STOPPING 3

typedef struct
{
    uint16_t scanInterval;
    uint16_t scanWindow;
    uint8_t discMode;
    uint8_t state;
    uint16_t duration; /* ms of the running scan; 0: until stopped */
    bool_t filterDup;  /* of the running scan */
    dmEnableQueue_t answers;
    bool_t stopWanted;
    wsfTimer_t timer;
} dmScanCb_t;

typedef struct
{
    dmConnCcb_t ccb[DM_CONN_MAX];
    hciConnSpec_t connSpec; /* of DmConnOpen */
    uint16_t scanInterval;  /* of DmConnOpen */
    uint16_t scanWindow;
} dmConnCb_t;

extern dmCb_t dmCb;
extern dmAdvCb_t dmAdvCb;
extern dmScanCb_t dmScanCb;
extern dmConnCb_t dmConnCb;

/* ---- Delivery ---- */

/* An event not about a connection, to the DmRegister callback. */
void dmDevEvt(dmEvt_t *pEvt);

/* ---- Per-module parts of the HCI event handling and of the reset ---- */
void dmAdvHciEvt(hciEvt_t *pEvt);
void dmScanHciEvt(hciEvt_t *pEvt);
void dmConnHciEvt(hciEvt_t *pEvt);
/* A Command Status with an error for one of the commands the DM waits on. */
void dmConnCmdStatusFail(uint16_t opcode, uint16_t handle, uint8_t status);
void dmAdvReset(void);
void dmScanReset(void);
void dmConnReset(void);
void dmAdvTimeout(void);
void dmScanTimeout(void);
/* Advertising ended because a peripheral link opened: no stop event. */
void dmAdvConnOpened(void);
/* Directed advertising for DmConnAccept's link connId. */
void dmAdvAccept(dmConnId_t connId, uint8_t advType, uint16_t duration, uint8_t addrType,
                 uint8_t *pAddr);
bool_t dmAdvIdle(void);

/* ---- The radio paused around a change of the controller's lists ----
 * The controller refuses white-list and resolving-list changes (and address
 * resolution's switch and privacy modes) while it advertises or scans, so
 * every such change is made between dmRadioPause and dmRadioResume: the
 * advertising and scanning that run are switched off before the change and
 * on again after it, unreported (the commands leave in order, so the
 * change finds the radio off). A connection, stop or time-out that ends
 * them meanwhile is respected. dmRadioPauseCmds: the commands a pause and
 * its resume add (for the callers' buffer check). */
uint8_t dmRadioPause(void);
void dmRadioResume(uint8_t paused);
unsigned dmRadioPauseCmds(void);
/* Advertising's or scanning's part of it: TRUE when it was paused. */
bool_t dmAdvPause(void);
void dmAdvResume(void);
bool_t dmScanPause(void);
void dmScanResume(void);
/* The advertising filter policy changed: running advertising takes it. */
void dmAdvFilterPolicyChanged(void);
/* The enable queue: push before sending, pop at the answer (FALSE: none
 * was out, the answer is not ours). */
void dmEnablePush(dmEnableQueue_t *pQ, uint8_t kind);
bool_t dmEnablePop(dmEnableQueue_t *pQ, uint8_t *pKind);

/* ---- Connection records ---- */
dmConnCcb_t *dmConnCcbById(dmConnId_t connId);
dmConnCcb_t *dmConnCcbByHandle(uint16_t handle);
/* The record of the lowest free id, taken (state set), or null. */
dmConnCcb_t *dmConnCcbAlloc(uint8_t state);
void dmConnCcbFree(dmConnCcb_t *pCcb);

/* ---- Own address (dmOwnAddr: dm_api.h) ---- */
/* A new random address; advertising that runs is stopped and started
 * around it without events. */
void dmAdvSetRandAddr(const uint8_t *pAddr);

/* ---- Security and privacy (dm_sec, dm_priv) ---- */
void dmSecMsg(wsfMsgHdr_t *pMsg);
void dmPrivMsg(wsfMsgHdr_t *pMsg);
/* The controller is being reset: its resolving list and address
 * resolution go, unanswered commands are forgotten, device privacy ends. */
void dmPrivDevReset(void);

#ifdef __cplusplus
}
#endif

#endif /* DM_MAIN_H */

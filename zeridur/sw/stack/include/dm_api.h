/*
 * Device manager: the host stack's device, advertising, scanning and
 * connection management, and the events it reports.
 *
 * Events. Every event is a dmEvt_t that lives for the duration of the
 * callback; header `event` is a DM_... number of stack_evt.h, `status` the
 * HCI status where there is one, and `param` the connection id for events
 * about a connection, else 0. An event reaches an application once:
 * - events about a connection (open, close, update, parameter requests,
 *   data length, RSSI, remote features, security) go to the connection
 *   clients of DmConnRegister in the link lifecycle's order: L2CAP, SMP,
 *   ATT, then the application, so the stack's own modules see them first;
 * - every other event (reset, advertising, scanning, privacy lists, keys,
 *   vendor commands, hardware error) goes to the callback of DmRegister.
 * An application registers one function with both.
 *
 * Connections. Each link has an id from 1 to DM_CONN_MAX (a build setting
 * of the image, 1 to 8), lowest free first; DM_CONN_ID_NONE (0) is none.
 * The id is taken when a link is opened or accepted and freed after its
 * DM_CONN_CLOSE_IND has reached every client.
 *
 * All calls run in the scheduler's one task.
 */
#ifndef DM_API_H
#define DM_API_H

#include "hci_api.h"
#include "sec_api.h"
#include "stack_evt.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Links an image can hold at once (1..8). */
#ifndef DM_CONN_MAX
#define DM_CONN_MAX 1
#endif

typedef uint8_t dmConnId_t;
#define DM_CONN_ID_NONE 0

/* ---- Connection clients (DmConnRegister) ----
 * Called in the link lifecycle's order, not in the ids' (DmConnRegister):
 * L2CAP, SMP, ATT, then the application. */
#define DM_CLIENT_ID_ATT 0
#define DM_CLIENT_ID_SMP 1
#define DM_CLIENT_ID_L2C 2
#define DM_CLIENT_ID_APP 3
#define DM_CLIENT_ID_MAX 4

/* ---- Roles ---- */
#define DM_ROLE_MASTER 0
#define DM_ROLE_SLAVE 1

/* ---- Address types ---- */
#define DM_ADDR_PUBLIC 0
#define DM_ADDR_RANDOM 1
#define DM_ADDR_PUBLIC_IDENTITY 2 /* as HCI reports a resolved peer */
#define DM_ADDR_RANDOM_IDENTITY 3

/* ---- Advertising types (legacy) ---- */
#define DM_ADV_CONN_UNDIRECT 0
#define DM_ADV_CONN_DIRECT 1 /* high duty cycle */
#define DM_ADV_SCAN_UNDIRECT 2
#define DM_ADV_NONCONN_UNDIRECT 3
#define DM_ADV_CONN_DIRECT_LO_DUTY 4
#define DM_EXT_ADV_CONN_UNDIRECT 5 /* accepted, advertised as type 0 */

/* The one advertising set of legacy advertising. */
#define DM_ADV_HANDLE_DEFAULT 0

/* Data locations of DmAdvSetData. */
#define DM_DATA_LOC_ADV 0
#define DM_DATA_LOC_SCAN 1

/* Fragment operations of DmAdvSetData: bit 0 first, bit 1 last. */
#define HCI_ADV_DATA_OP_FRAG_INTER 0
#define HCI_ADV_DATA_OP_FRAG_FIRST 1
#define HCI_ADV_DATA_OP_FRAG_LAST 2
#define HCI_ADV_DATA_OP_COMP_FRAG 3

/* AD types the stack edits or looks at. */
#define DM_ADV_TYPE_FLAGS 0x01
#define DM_ADV_TYPE_16_UUID 0x03 /* complete list of 16-bit service UUIDs */
#define DM_ADV_TYPE_SHORT_NAME 0x08
#define DM_ADV_TYPE_LOCAL_NAME 0x09
#define DM_ADV_TYPE_TX_POWER 0x0A
#define DM_ADV_TYPE_MANUFACTURER 0xFF

/* Flags AD element bits. */
#define DM_FLAG_LE_LIMITED_DISC 0x01
#define DM_FLAG_LE_GENERAL_DISC 0x02
#define DM_FLAG_LE_BREDR_NOT_SUP 0x04

/* ---- Scanning ---- */
#define DM_SCAN_TYPE_PASSIVE 0
#define DM_SCAN_TYPE_ACTIVE 1
#define DM_DISC_MODE_NONE 0    /* every report */
#define DM_DISC_MODE_LIMITED 1 /* advertisers in limited discoverable mode */
#define DM_DISC_MODE_GENERAL 2 /* advertisers in either discoverable mode */
#define HCI_INIT_PHY_LE_1M_BIT 0x01
#define HCI_SCAN_PHY_LE_1M_BIT 0x01

/* ---- Filter policies (DmDevSetFilterPolicy) ---- */
#define DM_FILT_POLICY_MODE_ADV 0
#define DM_FILT_POLICY_MODE_SCAN 1
#define DM_FILT_POLICY_MODE_INIT 2
#define HCI_ADV_FILT_NONE 0
#define HCI_ADV_FILT_SCAN 1
#define HCI_ADV_FILT_CONN 2
#define HCI_ADV_FILT_ALL 3
#define HCI_SCAN_FILT_NONE 0
#define HCI_SCAN_FILT_WL 1
#define HCI_FILT_RES_INIT 2
#define HCI_FILT_WL_RES_INIT 3
#define HCI_INIT_FILT_PEER 0
#define HCI_INIT_FILT_WL 1

/* ---- Idle bits of DmConnSetIdle: a set bit means that user is busy ---- */
#define DM_IDLE_SMP_PAIR 0x0001
#define DM_IDLE_DM_ENC 0x0002
#define DM_IDLE_ATTS_DISC 0x0004
#define DM_IDLE_APP_DISC 0x0008
#define DM_IDLE_USER_1 0x0010
#define DM_CONN_IDLE 0
#define DM_CONN_BUSY 1

/* ---- Security levels (DmConnSecLevel) ---- */
#define DM_SEC_LEVEL_NONE 0
#define DM_SEC_LEVEL_ENC 1
#define DM_SEC_LEVEL_ENC_AUTH 2
#define DM_SEC_LEVEL_ENC_LESC 3

/* ---- HCI statuses the device manager reports with its events ---- */
#define HCI_ERR_CMD_DISALLOWED 0x0C
#define HCI_ERR_LIMITED_RESOURCES 0x0D
#define HCI_ERR_UNSUP_FEAT 0x11
#define HCI_ERR_LOW_RESOURCES 0x14
#define HCI_ERR_UNSUP_REMOTE_FEAT 0x1A
#define HCI_ERR_LL_RESP_TIMEOUT 0x22
#define HCI_ERR_UNACCEPT_CONN_INTERVAL 0x3B
#define HCI_ERR_AUTH_FAILURE 0x05
#define HCI_ERR_KEY_MISSING 0x06 /* PIN or key missing: a refused LTK request */

/* ---- Key types of DM_SEC_KEY_IND (bits, as a bond record keeps them) ---- */
#define DM_KEY_LOCAL_LTK 0x01 /* LTK this device uses as peripheral */
#define DM_KEY_PEER_LTK 0x02  /* LTK this device uses as central */
#define DM_KEY_IRK 0x04       /* the peer's IRK and identity address */
#define DM_KEY_CSRK 0x08      /* the peer's signing key */

/* ---- Privacy modes of DmPrivSetPrivacyMode ---- */
#define DM_PRIV_MODE_NETWORK 0
#define DM_PRIV_MODE_DEVICE 1

/* ---- Security event records (filled by the security modules) ----
 *
 * Keys, random numbers, out-of-band data and confirm values in these
 * records are least significant byte first, as SMP and HCI carry them. */

/* Keys as the security modules store them. */
typedef struct
{
    uint8_t key[16];
    uint8_t rand[8];
    uint16_t ediv;
} dmSecLtk_t;

typedef struct
{
    uint8_t key[16];
    bdAddr_t bdAddr;
    uint8_t addrType;
} dmSecIrk_t;

typedef struct
{
    uint8_t key[16];
} dmSecCsrk_t;

typedef union
{
    dmSecLtk_t ltk;
    dmSecIrk_t irk;
    dmSecCsrk_t csrk;
} dmSecKey_t;

/* DM_SEC_PAIR_CMPL_IND: the pairing's auth flags. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t auth;
} dmSecPairCmplIndEvt_t;

/* DM_SEC_ENCRYPT_IND: the link is encrypted; usingLtk TRUE with a stored
 * key, FALSE with a key just made by pairing. */
typedef struct
{
    wsfMsgHdr_t hdr;
    bool_t usingLtk;
} dmSecEncryptIndEvt_t;

/* DM_SEC_AUTH_REQ_IND: a passkey or out-of-band data is wanted. */
typedef struct
{
    wsfMsgHdr_t hdr;
    bool_t oob;
    bool_t display;
} dmSecAuthReqIndEvt_t;

/* DM_SEC_PAIR_IND: the central's pairing request. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t auth;
    bool_t oob;
    uint8_t iKeyDist;
    uint8_t rKeyDist;
} dmSecPairIndEvt_t;

/* DM_SEC_SLAVE_REQ_IND: the peripheral's security request. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t auth;
} dmSecSlaveIndEvt_t;

/* DM_SEC_KEY_IND: a key to store. */
typedef struct
{
    wsfMsgHdr_t hdr;
    dmSecKey_t keyData;
    uint8_t type;
    uint8_t secLevel;
    uint8_t encKeyLen;
} dmSecKeyIndEvt_t;

/* DM_SEC_CALC_OOB_IND: the local out-of-band values. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t confirm[16];
    uint8_t random[16];
} dmSecOobCalcIndEvt_t;

/* DM_SEC_COMPARE_IND: the numeric comparison confirm value. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t confirm[16];
} dmSecCnfIndEvt_t;

/* DM_SEC_KEYPRESS_IND. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t notificationType;
} dmSecKeypressIndEvt_t;

/* Out-of-band data of an LE Secure Connections pairing (DmSecSetOob): this
 * device's random number and confirm value (DM_SEC_CALC_OOB_IND), and the
 * peer's, as its out-of-band channel brought them (all zero: none came). */
typedef struct
{
    uint8_t localRandom[16];
    uint8_t localConfirm[16];
    uint8_t peerRandom[16];
    uint8_t peerConfirm[16];
} dmSecLescOobCfg_t;

/* DM_ADV_NEW_ADDR_IND: the resolvable private address advertising uses
 * from now on (DmAdvPrivStart); firstTime for the first of a start. */
typedef struct
{
    wsfMsgHdr_t hdr;
    bdAddr_t addr;
    bool_t firstTime;
} dmAdvNewAddrIndEvt_t;

/* ---- The event record ----
 *
 * Events that come from the controller reuse the HCI record they came in:
 * DM_CONN_OPEN_IND is the LE Connection Complete record, DM_CONN_CLOSE_IND
 * the Disconnection Complete record, and so on. So `role` of an open and
 * `reason` of a close share an offset (byte 8). */
typedef union
{
    wsfMsgHdr_t hdr;
    hciLeConnCmplEvt_t connOpen;                 /* DM_CONN_OPEN_IND */
    hciDisconnectCmplEvt_t connClose;            /* DM_CONN_CLOSE_IND */
    hciLeConnUpdateCmplEvt_t connUpdate;         /* DM_CONN_UPDATE_IND */
    hciLeAdvReportEvt_t scanReport;              /* DM_SCAN_REPORT_IND */
    hciReadRssiCmdCmplEvt_t readRssi;            /* DM_CONN_READ_RSSI_IND */
    hciLeReadRemoteFeatCmplEvt_t readRemoteFeat; /* DM_REMOTE_FEATURES_IND */
    hciLeRemConnParamReqEvt_t remConnParamReq;   /* DM_REM_CONN_PARAM_REQ_IND */
    hciLeDataLenChangeEvt_t dataLenChange;       /* DM_CONN_DATA_LEN_CHANGE_IND */
    hciVendorSpecCmdCmplEvt_t vendorSpecCmdCmpl; /* DM_VENDOR_SPEC_CMD_CMPL_IND */
    hciLeTestCmdCmplEvt_t leTestCmdCmpl;         /* DM_LE_TEST_CMD_CMPL_IND */
    hciHwErrorEvt_t hwError;                     /* DM_HW_ERROR_IND */
    hciLeAdvSetTermEvt_t advSetStop;             /* DM_ADV_SET_STOP_IND */
    hciLeAddDevToResListCmdCmplEvt_t addDevToResList;
    hciLeRemDevFromResListCmdCmplEvt_t remDevFromResList;
    hciLeClearResListCmdCmplEvt_t clearResList;
    hciLeReadPeerResAddrCmdCmplEvt_t readPeerResAddr;
    hciLeReadLocalResAddrCmdCmplEvt_t readLocalResAddr;
    hciLeSetAddrResEnableCmdCmplEvt_t setAddrResEnable;
    hciLeLtkReqEvt_t ltkReqInd; /* DM_SEC_LTK_REQ_IND */
    dmSecPairCmplIndEvt_t pairCmpl;
    dmSecEncryptIndEvt_t encryptInd;
    dmSecAuthReqIndEvt_t authReq;
    dmSecPairIndEvt_t pairInd;
    dmSecSlaveIndEvt_t slaveInd;
    dmSecKeyIndEvt_t keyInd;
    dmSecOobCalcIndEvt_t oobCalcInd;
    dmSecCnfIndEvt_t cnfInd;
    dmSecKeypressIndEvt_t keypressInd;
    secEccMsg_t eccMsg; /* DM_SEC_ECC_KEY_IND */
    dmAdvNewAddrIndEvt_t advNewAddr;
} dmEvt_t;

#if UINTPTR_MAX == 0xFFFFFFFFu
/* Applications copy events into 100-byte messages on the target. */
#ifdef __cplusplus
static_assert(sizeof(dmEvt_t) == 100, "dmEvt_t is 100 bytes on the target");
#else
_Static_assert(sizeof(dmEvt_t) == 100, "dmEvt_t is 100 bytes on the target");
#endif
#endif

typedef void (*dmCback_t)(dmEvt_t *pDmEvt);

/* ====================================================================
 * Device
 * ==================================================================== */

/* Scheduler handler of the device manager and its initialisation, after the
 * role initialisers below. Registers the DM with the HCI layer. */
void DmHandlerInit(wsfHandlerId_t handlerId);
void DmHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

/* Role initialisers, called during bring-up before DmHandlerInit; each
 * enables its part of the device manager. */
void DmAdvInit(void);
void DmScanInit(void);
void DmConnInit(void);
void DmConnMasterInit(void);
void DmConnSlaveInit(void);

/* Vendor-specific initialisation of the controller layer (HciVsInit). */
void DmDevVsInit(uint8_t param);

/* The callback for events that are not about a connection. */
void DmRegister(dmCback_t cback);

/*
 * The callback of a connection client (DM_CLIENT_ID_...), which receives
 * every event about a connection, in the link lifecycle's order below.
 *
 * The link lifecycle. Each module keeps one record per link, found by the
 * connection id and none for an id not in use; every module opens its
 * record when it hears the link open and frees it when it hears the link
 * close, in this one order, the same for the open, every event of the
 * link and its close:
 *   1. the HCI core: its record (credits, fragments) is taken at LE
 *      Connection Complete, before the device manager hears of the link,
 *      and freed after the device manager has reported the close;
 *   2. the device manager: its record is taken by DmConnOpen or
 *      DmConnAccept (or at the open of an undirected peripheral link) and
 *      freed after every client below has heard DM_CONN_CLOSE_IND;
 *   3. its connection clients: L2CAP (DM_CLIENT_ID_L2C: the signalling
 *      state), SMP (DM_CLIENT_ID_SMP: the pairing record), ATT
 *      (DM_CLIENT_ID_ATT: the link record, then its AttConnRegister
 *      callback, the framework's server glue: CCC values and signing
 *      keys), and last the application (DM_CLIENT_ID_APP);
 *   4. the application's callback copies the event into a message; its
 *      handler's dispatch (AppFrameworkProcMsg, app_dispatch.h) opens the
 *      framework's link record, hands the event to the framework's roles
 *      and discovery (whose record follows the same open and close), then
 *      to the application's processing (its profiles' per-link records),
 *      and after a close frees the framework's link record.
 * Lower modules come first at the close too, so that whatever a module
 * reports while a link ends reaches the application before the close.
 */
void DmConnRegister(uint8_t clientId, dmCback_t cback);

/*
 * Resets the device: every open link is first reported closed
 * (DM_CONN_CLOSE_IND, reason HCI_ERR_LOCAL_TERMINATED) to the connection
 * clients, which free their state; advertising and scanning end without a
 * stop event; then the controller is reset through HciResetSequence(), and
 * DM_RESET_CMPL_IND follows once it is configured. Registrations, the
 * configuration set by the calls below and the other modules' tables stay.
 * A reset called while one runs restarts it; one DM_RESET_CMPL_IND follows.
 */
void DmDevReset(void);

/* Bytes of the event record: how much of a dmEvt_t a copy must take. */
uint16_t DmSizeOfEvt(dmEvt_t *pDmEvt);

/* Sets the controller's random address (LE Set Random Address). */
void DmDevSetRandAddr(uint8_t *pAddr);

/* Adds a device to the controller's white list / empties it. Callable
 * while advertising or scanning: the device manager pauses them around the
 * change (unreported), as for every resolving-list change, address
 * resolution's switch and a privacy mode, which the controller refuses
 * while its radio runs. Initiating is not paused. */
void DmDevWhiteListAdd(uint8_t addrType, uint8_t *pAddr);
void DmDevWhiteListClear(void);

/* Filter policy of advertising, scanning or initiating
 * (DM_FILT_POLICY_MODE_...), used from the next start of that role; a new
 * advertising policy also reaches advertising that runs (paused around its
 * parameters). FALSE for an unknown mode or a policy out of range. */
bool_t DmDevSetFilterPolicy(uint8_t mode, uint8_t policy);

/* ====================================================================
 * Advertising (legacy, one set: DM_ADV_HANDLE_DEFAULT)
 * ==================================================================== */

/* Interval range in 0.625 ms units, used from the next DmAdvConfig. */
void DmAdvSetInterval(uint8_t advHandle, uint16_t intervalMin, uint16_t intervalMax);

/* Advertising type (DM_ADV_...) and, for directed types, the peer; sends
 * the advertising parameters to the controller. */
void DmAdvConfig(uint8_t advHandle, uint8_t advType, uint8_t peerAddrType, uint8_t *pPeerAddr);

/*
 * Advertising or scan-response data (location DM_DATA_LOC_...), whole or in
 * fragments (HCI_ADV_DATA_OP_...): fragments are joined, and the data goes
 * to the controller with the last one. Legacy data holds 31 bytes: data
 * that would exceed it, and fragments that do not follow a first one, are
 * refused (nothing is sent; the next first fragment starts afresh).
 */
void DmAdvSetData(uint8_t advHandle, uint8_t op, uint8_t location, uint8_t len, uint8_t *pData);

/*
 * Starts advertising. pDuration: ms until the DM stops it (0: until
 * DmAdvStop or a connection); pMaxEaEvents is not used by legacy
 * advertising. DM_ADV_START_IND follows with the controller's status. A
 * stop by the duration or by DmAdvStop gives DM_ADV_STOP_IND; a connection
 * that ends advertising gives none (its DM_CONN_OPEN_IND says it).
 */
void DmAdvStart(uint8_t numSets, uint8_t *pAdvHandles, uint16_t *pDuration,
                uint8_t *pMaxEaEvents);
void DmAdvStop(uint8_t numSets, uint8_t *pAdvHandles);

/*
 * Edit AD data in the caller's buffer pAdvData (length *pAdvDataLen,
 * capacity advDataBufLen): the element of type adType is replaced by len
 * bytes of pValue, or appended when there is none. TRUE when done; FALSE
 * when the result would not fit (buffer and length unchanged).
 * DmAdvSetName does this for the complete local name.
 */
bool_t DmAdvSetAdValue(uint8_t adType, uint8_t len, uint8_t *pValue, uint16_t *pAdvDataLen,
                       uint8_t *pAdvData, uint16_t advDataBufLen);
bool_t DmAdvSetName(uint8_t len, uint8_t *pValue, uint16_t *pAdvDataLen, uint8_t *pAdvData,
                    uint16_t advDataBufLen);

/* Own address type (DM_ADDR_PUBLIC or DM_ADDR_RANDOM) for advertising,
 * scanning and initiating alike. */
void DmAdvSetAddrType(uint8_t addrType);

/*
 * The element of type adType in AD data: a pointer to its length byte, or
 * null. Only whole elements inside dataLen count; a length byte of 0 ends
 * the data.
 */
uint8_t *DmFindAdType(uint8_t adType, uint16_t dataLen, uint8_t *pData);

/* ====================================================================
 * Scanning
 * ==================================================================== */

/* Interval and window (0.625 ms units) for the PHYs in scanPhys (1M only). */
void DmScanSetInterval(uint8_t scanPhys, uint16_t *pScanInterval, uint16_t *pScanWindow);

/*
 * Starts scanning: discovery mode DM_DISC_MODE_..., scan type per PHY,
 * duplicate filtering, duration in ms (0: until DmScanStop). Reports come
 * as DM_SCAN_REPORT_IND (advertisers that do not match the discovery mode
 * are left out). DM_SCAN_START_IND follows with the controller's status;
 * DM_SCAN_STOP_IND follows DmScanStop or the duration.
 */
void DmScanStart(uint8_t scanPhys, uint8_t mode, uint8_t *pScanType, bool_t filterDup,
                 uint16_t duration, uint16_t period);
void DmScanStop(void);

/* ====================================================================
 * Connections
 * ==================================================================== */

/* Connection specification of the next DmConnOpen. */
void DmConnSetConnSpec(hciConnSpec_t *pConnSpec);

/*
 * Opens a link to a peer as central; returns its id, or DM_CONN_ID_NONE
 * when no id is free or another open is running. DM_CONN_OPEN_IND follows;
 * an open that fails or is cancelled (DmConnClose) gives DM_CONN_CLOSE_IND
 * with the controller's status, and frees the id.
 */
dmConnId_t DmConnOpen(uint8_t clientId, uint8_t initPhys, uint8_t addrType, uint8_t *pAddr);

/*
 * Directed advertising to a peer (DM_ADV_CONN_DIRECT or _LO_DUTY) for
 * duration ms (high duty: the controller's 1.28 s); returns the id of the
 * link to be, or DM_CONN_ID_NONE. DM_CONN_OPEN_IND when the peer connects,
 * DM_CONN_CLOSE_IND with status HCI_ERR_ADV_TIMEOUT when it does not.
 */
dmConnId_t DmConnAccept(uint8_t clientId, uint8_t advHandle, uint8_t advType, uint16_t duration,
                        uint8_t maxEaEvents, uint8_t addrType, uint8_t *pAddr);

/* Closes a link (or cancels its open) with an HCI reason; DM_CONN_CLOSE_IND
 * follows. */
void DmConnClose(uint8_t clientId, dmConnId_t connId, uint8_t reason);

/*
 * Asks for new connection parameters. A central updates the link itself; a
 * peripheral asks its central over L2CAP, one request at a time (a second
 * waits for the first). DM_CONN_UPDATE_IND follows: status 0 with the new
 * interval; HCI_ERR_UNACCEPT_CONN_INTERVAL when the central rejects,
 * HCI_ERR_UNSUP_REMOTE_FEAT when it does not understand,
 * HCI_ERR_LL_RESP_TIMEOUT when it does not answer in 30 s.
 */
void DmConnUpdate(dmConnId_t connId, hciConnSpec_t *pConnSpec);

/* Answers a DM_REM_CONN_PARAM_REQ_IND: the reply accepts (the link is
 * updated with the values given; DM_CONN_UPDATE_IND follows), the negative
 * reply refuses with an HCI reason. */
void DmRemoteConnParamReqReply(dmConnId_t connId, hciConnSpec_t *pConnSpec);
void DmRemoteConnParamReqNegReply(dmConnId_t connId, uint8_t reason);

/* Marks a user of the link (DM_IDLE_... bit) busy (DM_CONN_BUSY) or idle;
 * DmConnCheckIdle returns the busy bits, 0 when idle or no such link. */
void DmConnSetIdle(dmConnId_t connId, uint16_t idleMask, uint8_t idle);
uint16_t DmConnCheckIdle(dmConnId_t connId);

/* Asks the controller for a data length; DM_CONN_DATA_LEN_CHANGE_IND
 * follows when the link's lengths change. */
void DmConnSetDataLen(dmConnId_t connId, uint16_t txOctets, uint16_t txTime);

/* DM_CONN_READ_RSSI_IND follows with the RSSI (readRssi.rssi). */
void DmConnReadRssi(dmConnId_t connId);

/* DM_REMOTE_FEATURES_IND follows with the peer's LE features. */
void DmReadRemoteFeatures(dmConnId_t connId);

/* Facts of an open link; zeros (an all-zero address) for an unknown id. */
uint8_t *DmConnPeerAddr(dmConnId_t connId);
uint8_t DmConnPeerAddrType(dmConnId_t connId);
uint8_t DmConnRole(dmConnId_t connId);
uint8_t DmConnSecLevel(dmConnId_t connId);

/* The host's address type of an HCI address type: identity types map to
 * public or random. */
uint8_t DmHostAddrType(uint8_t addrType);

/* Id of the link on an HCI handle, or DM_CONN_ID_NONE. */
dmConnId_t DmConnIdByHandle(uint16_t handle);
/* HCI handle of a link, or HCI_HANDLE_NONE. */
uint16_t DmConnHandle(dmConnId_t connId);

/* ====================================================================
 * Security
 *
 * Pairing runs in SMP (smp_api.h); these calls and the DM_SEC_... events
 * are the application's side of it. Every event is about one link: header
 * param is its id.
 * ==================================================================== */

/* Role initialisers: the security part (encryption, LTK requests, keys)
 * and LE Secure Connections. */
void DmSecInit(void);
void DmSecLescInit(void);

/*
 * Central: starts pairing with a Pairing Request. oob: this device has
 * out-of-band data of the peer; auth: SMP_AUTH_... wanted; the key sets
 * (SMP_KEY_DIST_...) this device (iKeyDist) and the peer (rKeyDist) are to
 * distribute. What follows: DM_SEC_AUTH_REQ_IND when a passkey or
 * out-of-band data is needed, DM_SEC_COMPARE_IND for a numeric comparison,
 * DM_SEC_ENCRYPT_IND when the link is encrypted, DM_SEC_KEY_IND for every
 * key, then DM_SEC_PAIR_CMPL_IND with the pairing's auth flags, after the
 * last key; or DM_SEC_PAIR_FAIL_IND with the reason (SMP_ERR_...) at any
 * point, after which no key of the pairing is reported.
 */
void DmSecPairReq(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist, uint8_t rKeyDist);

/* Peripheral: answers DM_SEC_PAIR_IND with a Pairing Response; the key
 * sets are cut to what the central asked for. Events as for DmSecPairReq. */
void DmSecPairRsp(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist, uint8_t rKeyDist);

/* Peripheral: asks the central for security (Security Request);
 * DM_SEC_SLAVE_REQ_IND at the central. */
void DmSecSlaveReq(dmConnId_t connId, uint8_t auth);

/* Ends a pairing (or refuses a DM_SEC_PAIR_IND) with a reason: Pairing
 * Failed goes to the peer, DM_SEC_PAIR_FAIL_IND follows here. */
void DmSecCancelReq(dmConnId_t connId, uint8_t reason);

/*
 * Answers DM_SEC_AUTH_REQ_IND: a passkey (authDataLen SMP_PIN_LEN, the
 * value 0..999999 least significant byte first), legacy out-of-band data
 * (SMP_OOB_LEN bytes), or, for a Secure Connections out-of-band pairing,
 * nothing (authDataLen 0, after DmSecSetOob). Anything else fails the
 * pairing (SMP_ERR_PASSKEY_ENTRY, SMP_ERR_OOB).
 */
void DmSecAuthRsp(dmConnId_t connId, uint8_t authDataLen, uint8_t *pAuthData);

/* Answers DM_SEC_COMPARE_IND: TRUE when the user confirmed that both
 * devices show the same value, FALSE when not (the pairing fails with
 * SMP_ERR_NUMERIC_COMPARISON). Unanswered, the pairing times out. */
void DmSecCompareRsp(dmConnId_t connId, bool_t valid);

/* The six-digit value to show for the confirm field of a
 * DM_SEC_COMPARE_IND (its low 32 bits modulo 1000000). */
uint32_t DmSecGetCompareValue(uint8_t *pConfirm);

/* Central: encrypts the link with a stored key (the peer's LTK, its EDIV
 * and random number); DM_SEC_ENCRYPT_IND (usingLtk TRUE) with the link at
 * secLevel, or DM_SEC_ENCRYPT_FAIL_IND, follows. */
void DmSecEncryptReq(dmConnId_t connId, uint8_t secLevel, dmSecLtk_t *pLtk);

/* Peripheral: answers DM_SEC_LTK_REQ_IND. keyFound TRUE: pKey (16 bytes)
 * encrypts the link at secLevel (DM_SEC_ENCRYPT_IND follows); FALSE: the
 * request is refused and DM_SEC_ENCRYPT_FAIL_IND (HCI_ERR_KEY_MISSING)
 * follows. */
void DmSecLtkRsp(dmConnId_t connId, bool_t keyFound, uint8_t secLevel, uint8_t *pKey);

/* Out-of-band data for the running Secure Connections pairing of the link
 * (copied), given before DmSecAuthRsp(connId, 0, NULL). */
void DmSecSetOob(dmConnId_t connId, dmSecLescOobCfg_t *pConfig);

/*
 * This device's out-of-band values for a Secure Connections pairing: the
 * confirm f4(PKx, PKx, r, 0) of 16 random bytes pRand (r) and the local
 * public key's X coordinate pPubKey (32 bytes, most significant byte
 * first, as DM_SEC_ECC_KEY_IND carries it). DM_SEC_CALC_OOB_IND (through
 * DmRegister) follows with the confirm and the random number.
 */
void DmSecCalcOobReq(uint8_t *pRand, uint8_t *pPubKey);

/* Asks the controller for a new P-256 key pair; DM_SEC_ECC_KEY_IND (through
 * DmRegister) follows with the public key (eccMsg) and a zero private key. */
void DmSecGenerateEccKeyReq(void);

/* The key pair Secure Connections pairing uses (the public key of
 * DM_SEC_ECC_KEY_IND); until it is set, pairing is legacy only. */
void DmSecSetEccKey(secEccKey_t *pKey);

/* This device's identity resolving key (16 bytes), distributed in pairing
 * and used for its resolvable private addresses; all zero until set. */
void DmSecSetLocalIrk(uint8_t *pIrk);
uint8_t *DmSecGetLocalIrk(void);

/* ====================================================================
 * Privacy
 * ==================================================================== */

/* Role initialiser of the privacy part. */
void DmPrivInit(void);

/*
 * Resolves a resolvable private address (6 bytes, as HCI carries it) with
 * an IRK (16 bytes). DM_PRIV_RESOLVED_ADDR_IND (through DmRegister) follows,
 * always after the call has returned, with header param = param and status
 * 0 when the IRK resolves the address, HCI_ERR_AUTH_FAILURE when it does
 * not (or the address is not a resolvable private one), another status
 * when the calculation could not run.
 */
void DmPrivResolveAddr(uint8_t *pAddr, uint8_t *pIrk, uint16_t param);

/*
 * The controller's resolving list: a peer's identity (address type and
 * address), its IRK and the local IRK (16 bytes each). The events
 * DM_PRIV_ADD_DEV_TO_RES_LIST_IND and DM_PRIV_REM_DEV_FROM_RES_LIST_IND
 * follow with the controller's status and header param = param;
 * DM_PRIV_CLEAR_RES_LIST_IND follows the clear. Address resolution, when
 * on, is paused around every change. enableLlPriv: once the device is
 * added, address resolution is turned on (DmPrivSetAddrResEnable).
 */
void DmPrivAddDevToResList(uint8_t addrType, const uint8_t *pIdentityAddr, uint8_t *pPeerIrk,
                           uint8_t *pLocalIrk, bool_t enableLlPriv, uint16_t param);
void DmPrivRemDevFromResList(uint8_t addrType, const uint8_t *pIdentityAddr, uint16_t param);
void DmPrivClearResList(void);

/* Turns the controller's address resolution on or off;
 * DM_PRIV_SET_ADDR_RES_ENABLE_IND follows. DmLlPrivEnabled tells whether it
 * is on (as the controller last confirmed). */
void DmPrivSetAddrResEnable(bool_t enable);
bool_t DmLlPrivEnabled(void);

/* The privacy mode (DM_PRIV_MODE_...) of a peer in the resolving list. */
void DmPrivSetPrivacyMode(uint8_t addrType, const uint8_t *pIdentityAddr, uint8_t mode);

/*
 * Device privacy: this device uses a resolvable private address made from
 * its local IRK, now and every changeInterval seconds, and advertises,
 * scans and connects with it (own address type random).
 * DM_ADV_NEW_ADDR_IND (through DmRegister) reports each address; while
 * advertising, the address is swapped without advertising stop and start
 * events. DmAdvPrivStop ends the changes (the address stays); so does a
 * device reset, which also empties the controller's resolving list and
 * turns its address resolution off.
 */
void DmAdvPrivStart(uint16_t changeInterval);
void DmAdvPrivStop(void);

/* Returns every module of the device manager to its power-on state (test
 * fixture). */
void DmResetState(void);

/* The security and privacy parts as at power-on (test fixture). */
void DmSecResetState(void);
void DmPrivResetState(void);

/* ---- For the stack's own modules (L2CAP, SMP) ----
 *
 * What the device manager offers the modules beside it; applications use
 * the calls above. */

/* An event about a connection, to every connection client in the link
 * lifecycle's order (DmConnRegister). */
void dmConnEvt(dmEvt_t *pEvt);
/* This device's address for its own address type: *pType gets
 * DM_ADDR_PUBLIC or DM_ADDR_RANDOM. */
const uint8_t *dmOwnAddr(uint8_t *pType);
/* LE Secure Connections pairing is allowed (a local P-256 key is set). */
bool_t dmSecLescEnabled(void);
/* Central: LE Start Encryption with a key, EDIV and random number; the
 * link gets secLevel when it is encrypted. */
void dmSecStartEncryption(dmConnId_t connId, const uint8_t *pKey, const uint8_t *pRand,
                          uint16_t ediv, uint8_t secLevel, bool_t usingLtk);
/* Peripheral: answers the controller's LTK request with a key. */
void dmSecLtkReply(dmConnId_t connId, const uint8_t *pKey, uint8_t secLevel, bool_t usingLtk);
/* L2CAP: the answer to a peripheral's update request: 0 accepted (the link
 * update follows), else the HCI status of the failure. */
void dmL2cConnUpdateCnf(uint16_t handle, uint8_t status);
/* L2CAP: a peripheral's update request (valid values) at the central. */
void dmL2cConnUpdateInd(uint8_t identifier, uint16_t handle, hciConnSpec_t *pConnSpec);

#ifdef __cplusplus
}
#endif

#endif /* DM_API_H */

/*
 * ATT of the host stack: the attribute server (the GATT tables of the
 * services, read and written by the peer), notifications and indications,
 * and the attribute client (requests to the peer's server, discovery and
 * configuration of its services). ATT runs on L2CAP channel 4 with a
 * scheduler handler of its own.
 *
 * Events. Every ATT event is an attEvt_t that lives for the duration of the
 * callback registered with AttRegister; header `param` is the connection
 * id, `event` an ATT number of stack_evt.h, `status` 0 or an ATT error (the
 * peer's error code, or one of the stack's own ATT_ERR_ codes 0x70..0x78).
 * Changes of a client characteristic configuration reach the callback of
 * AttsCccRegister as an attsCccEvt_t.
 *
 * Per link: the ATT MTU starts at 23; the local MTU is ATT_MAX_MTU. The stack never
 * exchanges MTUs by itself: a peer's request is answered, and AttcMtuReq
 * sends ours (once per link). ATT_MTU_UPDATE_IND follows each exchange.
 *
 * All calls run in the scheduler's one task.
 */
#ifndef ATT_API_H
#define ATT_API_H

#include "dm_api.h"
#include "stack_evt.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- MTU ---- */
#define ATT_DEFAULT_MTU 23
/* What this device receives: 247 carries in the images' 251-byte ACL
 * packets. A build of the stack may set another receive MTU (the GATT
 * conformance suite builds it with 512, the value its vectors announce);
 * whatever uses it must then be built with the same setting. */
#ifndef ATT_MAX_MTU
#define ATT_MAX_MTU 247
#endif

/* ---- Handles ---- */
#define ATT_HANDLE_NONE 0x0000
#define ATT_HANDLE_START 0x0001
#define ATT_HANDLE_MAX 0xFFFF

/* ---- Status codes: the protocol's error codes ---- */
#define ATT_SUCCESS 0x00
#define ATT_ERR_HANDLE 0x01      /* invalid handle */
#define ATT_ERR_READ 0x02        /* read not permitted */
#define ATT_ERR_WRITE 0x03       /* write not permitted */
#define ATT_ERR_INVALID_PDU 0x04 /* invalid PDU */
#define ATT_ERR_AUTH 0x05        /* insufficient authentication */
#define ATT_ERR_NOT_SUP 0x06     /* request not supported */
#define ATT_ERR_OFFSET 0x07      /* invalid offset */
#define ATT_ERR_AUTHOR 0x08      /* insufficient authorisation */
#define ATT_ERR_QUEUE_FULL 0x09  /* prepare queue full */
#define ATT_ERR_NOT_FOUND 0x0A   /* attribute not found */
#define ATT_ERR_NOT_LONG 0x0B    /* attribute not long */
#define ATT_ERR_KEY_SIZE 0x0C    /* insufficient encryption key size */
#define ATT_ERR_LENGTH 0x0D      /* invalid attribute value length */
#define ATT_ERR_UNLIKELY 0x0E    /* unlikely error */
#define ATT_ERR_ENC 0x0F         /* insufficient encryption */
#define ATT_ERR_GROUP_TYPE 0x10  /* unsupported group type */
#define ATT_ERR_RESOURCES 0x11   /* insufficient resources */
#define ATT_ERR_CCCD 0xFD        /* client characteristic configuration improperly configured */
#define ATT_ERR_IN_PROGRESS 0xFE /* procedure already in progress */
#define ATT_ERR_RANGE 0xFF       /* value out of range */

/* ---- Status codes of the stack itself (never on the air) ---- */
#define ATT_ERR_MEMORY 0x70        /* no buffer, or the link's queue is full */
#define ATT_ERR_TIMEOUT 0x71       /* no response or confirmation in 30 s */
#define ATT_ERR_OVERFLOW 0x72      /* an indication is already outstanding */
#define ATT_ERR_INVALID_RSP 0x73   /* the peer's response is malformed */
#define ATT_ERR_CANCELLED 0x74     /* no such link (or it closed) */
#define ATT_ERR_UNDEFINED 0x75     /* not the event the call expects */
#define ATT_ERR_REQ_NOT_FOUND 0x76 /* a required characteristic is missing */
#define ATT_ERR_MTU_EXCEEDED 0x77  /* value longer than the MTU allows */
#define ATT_CONTINUING 0x78        /* the procedure goes on */

/* ---- PDU opcodes (the `operation` of the attribute callbacks) ---- */
#define ATT_PDU_ERR_RSP 0x01
#define ATT_PDU_MTU_REQ 0x02
#define ATT_PDU_MTU_RSP 0x03
#define ATT_PDU_FIND_INFO_REQ 0x04
#define ATT_PDU_FIND_INFO_RSP 0x05
#define ATT_PDU_FIND_TYPE_REQ 0x06
#define ATT_PDU_FIND_TYPE_RSP 0x07
#define ATT_PDU_READ_TYPE_REQ 0x08
#define ATT_PDU_READ_TYPE_RSP 0x09
#define ATT_PDU_READ_REQ 0x0A
#define ATT_PDU_READ_RSP 0x0B
#define ATT_PDU_READ_BLOB_REQ 0x0C
#define ATT_PDU_READ_BLOB_RSP 0x0D
#define ATT_PDU_READ_MULT_REQ 0x0E
#define ATT_PDU_READ_MULT_RSP 0x0F
#define ATT_PDU_READ_GROUP_TYPE_REQ 0x10
#define ATT_PDU_READ_GROUP_TYPE_RSP 0x11
#define ATT_PDU_WRITE_REQ 0x12
#define ATT_PDU_WRITE_RSP 0x13
#define ATT_PDU_PREP_WRITE_REQ 0x16
#define ATT_PDU_PREP_WRITE_RSP 0x17
#define ATT_PDU_EXEC_WRITE_REQ 0x18
#define ATT_PDU_EXEC_WRITE_RSP 0x19
#define ATT_PDU_VALUE_NTF 0x1B
#define ATT_PDU_VALUE_IND 0x1D
#define ATT_PDU_VALUE_CNF 0x1E
#define ATT_PDU_READ_MULT_VAR_REQ 0x20
#define ATT_PDU_READ_MULT_VAR_RSP 0x21
#define ATT_PDU_MULT_VALUE_NTF 0x23
#define ATT_PDU_WRITE_CMD 0x52
#define ATT_PDU_SIGNED_WRITE_CMD 0xD2

/* Execute Write flags. */
#define ATT_EXEC_WRITE_CANCEL 0x00
#define ATT_EXEC_WRITE_ALL 0x01

/* ---- UUIDs ---- */
#define ATT_16_UUID_LEN 2
#define ATT_128_UUID_LEN 16
#define ATT_UUID_PRIMARY_SERVICE 0x2800
#define ATT_UUID_SECONDARY_SERVICE 0x2801
#define ATT_UUID_INCLUDE 0x2802
#define ATT_UUID_CHARACTERISTIC 0x2803
#define ATT_UUID_CLIENT_CHAR_CONFIG 0x2902

/* The declaration UUIDs as the tables point at them (little-endian). */
extern const uint8_t attPrimSvcUuid[ATT_16_UUID_LEN];
extern const uint8_t attSecSvcUuid[ATT_16_UUID_LEN];
extern const uint8_t attIncUuid[ATT_16_UUID_LEN];
extern const uint8_t attChUuid[ATT_16_UUID_LEN];
extern const uint8_t attCliChCfgUuid[ATT_16_UUID_LEN];

/* ---- Client characteristic configuration values ---- */
#define ATT_CLIENT_CFG_NOTIFY 0x0001
#define ATT_CLIENT_CFG_INDICATE 0x0002

/* ====================================================================
 * Events
 * ==================================================================== */

/*
 * An ATT event. pValue and valueLen carry the value of a read response, a
 * notification or an indication (for discovery responses: the response's
 * parameters after its opcode); handle is the attribute's handle (for an
 * error: the handle the request named); continuing is TRUE when the stack
 * goes on with the procedure by itself and more events of it follow; mtu is
 * the link's ATT MTU.
 */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t *pValue;
    uint16_t valueLen;
    uint16_t handle;
    bool_t continuing;
    uint16_t mtu;
} attEvt_t;

/* A client characteristic configuration changed: the CCC's handle (0 when
 * AttsCccInitTable restores a stored value), its new value and its index
 * in the table of AttsCccRegister. Header event ATTS_CCC_STATE_IND. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t handle;
    uint16_t value;
    uint8_t idx;
} attsCccEvt_t;

#if UINTPTR_MAX == 0xFFFFFFFFu
/* Applications copy these records into messages of these sizes. */
#ifdef __cplusplus
static_assert(sizeof(attEvt_t) == 16, "attEvt_t is 16 bytes on the target");
static_assert(sizeof(attsCccEvt_t) == 10, "attsCccEvt_t is 10 bytes on the target");
#else
_Static_assert(sizeof(attEvt_t) == 16, "attEvt_t is 16 bytes on the target");
_Static_assert(sizeof(attsCccEvt_t) == 10, "attsCccEvt_t is 10 bytes on the target");
#endif
#endif

typedef void (*attCback_t)(attEvt_t *pEvt);
typedef void (*attsCccCback_t)(attsCccEvt_t *pEvt);

/* ====================================================================
 * Set-up
 * ==================================================================== */

/* The ATT handler and its initialisation (after L2cInit): takes L2CAP
 * channel 4 and becomes the device manager's ATT connection client. */
void AttHandlerInit(wsfHandlerId_t handlerId);
void AttHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

/* Enable the server, its notifications and indications, and the client;
 * once each at bring-up. Without AttsInit every request is answered
 * "request not supported"; without AttcInit responses are dropped. */
void AttsInit(void);
void AttsIndInit(void);
void AttcInit(void);

/* The callback of every attEvt_t. */
void AttRegister(attCback_t cback);

/* A second callback of the device manager's connection events (e.g. the
 * framework's server glue): each event about a link ATT serves is passed
 * on after ATT has set the link up and before ATT drops a closing link, so
 * the callback can still read the link's CCC table and sign counter. */
void AttConnRegister(dmCback_t cback);

/* The link's ATT MTU (23 for an unknown id). */
uint16_t AttGetMtu(dmConnId_t connId);

/* ====================================================================
 * Server: attribute tables
 * ==================================================================== */

/* Settings of an attribute. */
#define ATTS_SET_UUID_128 0x01     /* pUuid holds 16 bytes, else 2 */
#define ATTS_SET_WRITE_CBACK 0x02  /* writes go to the group's write callback */
#define ATTS_SET_READ_CBACK 0x04   /* reads call the group's read callback first */
#define ATTS_SET_VARIABLE_LEN 0x08 /* any length up to maxLen; else exactly maxLen */
#define ATTS_SET_ALLOW_OFFSET 0x10 /* the server takes writes at an offset */
#define ATTS_SET_CCC 0x20          /* a client characteristic configuration */

/* Permissions of an attribute. */
#define ATTS_PERMIT_READ 0x01
#define ATTS_PERMIT_READ_AUTH 0x02     /* authenticated link */
#define ATTS_PERMIT_READ_AUTHORIZ 0x04 /* authorisation: always refused */
#define ATTS_PERMIT_READ_ENC 0x08      /* encrypted link */
#define ATTS_PERMIT_WRITE 0x10
#define ATTS_PERMIT_WRITE_AUTH 0x20
#define ATTS_PERMIT_WRITE_AUTHORIZ 0x40
#define ATTS_PERMIT_WRITE_ENC 0x80

/* One attribute: its type (2 bytes, or 16 with ATTS_SET_UUID_128,
 * little-endian), its value and current length, the longest value it
 * holds, settings and permissions. */
typedef struct
{
    const uint8_t *pUuid;
    uint8_t *pValue;
    uint16_t *pLen;
    uint16_t maxLen;
    uint8_t settings;
    uint8_t permissions;
} attsAttr_t;

/*
 * Read callback of an attribute with ATTS_SET_READ_CBACK, called before
 * its value is read (it may update *pAttr->pValue and *pAttr->pLen):
 * operation is the request's opcode, offset where the read starts. Returns
 * 0, or the ATT error to answer.
 */
typedef uint8_t (*attsReadCback_t)(dmConnId_t connId, uint16_t handle, uint8_t operation,
                                   uint16_t offset, attsAttr_t *pAttr);

/*
 * Write callback of an attribute with ATTS_SET_WRITE_CBACK: the value is
 * not stored by the server, the callback takes it. operation is the
 * opcode of the write (ATT_PDU_EXEC_WRITE_REQ for each part of a queued
 * write); the length has been checked. Returns 0, or the ATT error to
 * answer (ignored for write commands).
 */
typedef uint8_t (*attsWriteCback_t)(dmConnId_t connId, uint16_t handle, uint8_t operation,
                                    uint16_t offset, uint16_t len, uint8_t *pValue,
                                    attsAttr_t *pAttr);

/* A group of attributes: pAttr[i] has handle startHandle + i, up to
 * endHandle. The record belongs to the caller and stays installed. */
typedef struct attsGroup_tag
{
    struct attsGroup_tag *pNext;
    attsAttr_t *pAttr;
    attsReadCback_t readCback;
    attsWriteCback_t writeCback;
    uint16_t startHandle;
    uint16_t endHandle;
} attsGroup_t;

/* Installs a group. A group whose range is empty, starts at 0 or overlaps
 * an installed group is refused (a trace says which); adding an installed
 * group again changes nothing. */
void AttsAddGroup(attsGroup_t *pGroup);

/* Removes the group that starts at startHandle, if any. */
void AttsRemoveGroup(uint16_t startHandle);

/* Sets an attribute's value and length: ATT_SUCCESS, ATT_ERR_HANDLE,
 * ATT_ERR_LENGTH when longer than its maximum, or ATT_ERR_WRITE when its
 * value or length record is constant (kept in flash; nothing is written). */
uint8_t AttsSetAttr(uint16_t handle, uint16_t valueLen, uint8_t *pValue);

/* An attribute's current length and value: ATT_SUCCESS or ATT_ERR_HANDLE. */
uint8_t AttsGetAttr(uint16_t handle, uint16_t *pLen, uint8_t **pValue);

/* ====================================================================
 * Server: client characteristic configurations
 * ==================================================================== */

#define ATTS_CCC_MAX 10 /* entries of a CCC table (as many as a bond keeps) */

/* One CCC the application serves: its handle, the bits a client may set
 * (ATT_CLIENT_CFG_...), and the DM_SEC_LEVEL_... a write needs. */
typedef struct
{
    uint16_t handle;
    uint16_t valueRange;
    uint8_t secLevel;
} attsCccSet_t;

/* The CCCs (at most ATTS_CCC_MAX) and the callback of their changes. Each
 * link keeps its own values, by index. A write outside valueRange is
 * answered ATT_ERR_CCCD and stored nowhere; a write below secLevel gets the
 * error a permission would give. */
void AttsCccRegister(uint8_t setLen, attsCccSet_t *pSet, attsCccCback_t cback);

/* The link's values: pCccTbl (setLen values, by index) for a bonded peer,
 * each non-zero one reported to the CCC callback (handle 0), as the peer
 * does not write them again; null for the defaults (0), reported not. */
void AttsCccInitTable(dmConnId_t connId, uint16_t *pCccTbl);

/* The link's values back to 0, without callbacks. */
void AttsCccClearTable(dmConnId_t connId);

/* The link's value of CCC idx (0 when unknown). */
uint16_t AttsCccEnabled(dmConnId_t connId, uint8_t idx);

/* ====================================================================
 * Server: notifications and indications
 * ==================================================================== */

/*
 * Notifies len bytes of pValue on handle. Neither the CCC nor the
 * attribute's maximum is checked (the caller does that), only that the
 * value fits the MTU (len <= MTU - 3). The value is copied. Callable from
 * any callback; it never calls back within the call.
 *
 * One ATTS_HANDLE_VALUE_CNF follows each call: status 0 once the PDU has
 * gone to L2CAP, else ATT_ERR_CANCELLED (no link), ATT_ERR_MTU_EXCEEDED or
 * ATT_ERR_MEMORY (no buffer, or the link's queue full). While the
 * controller's buffers for the link are full, notifications wait in a
 * small queue of the link, in order, and their confirmations with them.
 */
void AttsHandleValueNtf(dmConnId_t connId, uint16_t handle, uint16_t len, uint8_t *pValue);

/*
 * Indicates len bytes of pValue on handle. One indication per link is out
 * at a time: ATTS_HANDLE_VALUE_CNF follows with status 0 when the peer
 * confirms, ATT_ERR_TIMEOUT when it does not in 30 s (no further
 * indications are sent on that link), ATT_ERR_OVERFLOW for a second one
 * while one is out, or the failures of AttsHandleValueNtf.
 */
void AttsHandleValueInd(dmConnId_t connId, uint16_t handle, uint16_t len, uint8_t *pValue);

/* ====================================================================
 * Server: signed writes
 * ==================================================================== */

/*
 * The peer's signing key (16 bytes, as the pairing delivered it); null
 * takes the key off the link. A signed write command is taken only with a
 * key set, a signature that matches and a sign counter at least the one
 * stored, which then becomes the received counter + 1; others are dropped.
 * The counter never wraps: 0xFFFFFFFF is never taken, and a key whose
 * stored counter is 0xFFFFFFFF signs nothing more. Signed writes still
 * waiting for their check under another key are dropped.
 */
void AttsSetCsrk(dmConnId_t connId, uint8_t *pCsrk);
void AttsSetSignCounter(dmConnId_t connId, uint32_t signCounter);
uint32_t AttsGetSignCounter(dmConnId_t connId);

/* ====================================================================
 * Client
 * ==================================================================== */

/*
 * Requests to the peer's server. One request per link is outstanding; later
 * ones wait in order. Each gives one event (ATTC_..._RSP): status 0 with
 * the response, the peer's error code, ATT_ERR_TIMEOUT after 30 s without
 * a response (the link is then closed), ATT_ERR_INVALID_RSP for a
 * malformed response, ATT_ERR_MEMORY without a buffer or with 8 requests
 * already waiting on the link, or ATT_ERR_CANCELLED for an unknown link.
 */
void AttcReadReq(dmConnId_t connId, uint16_t handle);
void AttcWriteReq(dmConnId_t connId, uint16_t handle, uint16_t valueLen, uint8_t *pValue);

/* Find Information, Find By Type Value, Read By Type and Read By Group Type
 * over [startHandle, endHandle]. With continuing TRUE the stack goes on
 * after each response from the handle after the last one returned, each
 * event saying `continuing` until the last; the procedure ends at the end
 * of the range or with ATT_ERR_NOT_FOUND. */
void AttcFindInfoReq(dmConnId_t connId, uint16_t startHandle, uint16_t endHandle,
                     bool_t continuing);
void AttcFindByTypeValueReq(dmConnId_t connId, uint16_t startHandle, uint16_t endHandle,
                            uint16_t uuid16, uint16_t valueLen, uint8_t *pValue,
                            bool_t continuing);
void AttcReadByTypeReq(dmConnId_t connId, uint16_t startHandle, uint16_t endHandle,
                       uint8_t uuidLen, uint8_t *pUuid, bool_t continuing);
void AttcReadByGroupTypeReq(dmConnId_t connId, uint16_t startHandle, uint16_t endHandle,
                            uint8_t uuidLen, uint8_t *pUuid, bool_t continuing);

/* A write command: ATTC_WRITE_CMD_RSP follows once it has gone to L2CAP
 * (or with the failure). Commands wait while the link's controller buffers
 * are full, as notifications do. */
void AttcWriteCmd(dmConnId_t connId, uint16_t handle, uint16_t valueLen, uint8_t *pValue);

/* Asks the peer for an MTU exchange. Sent at most once per link. The
 * request offers this device's one receive MTU, ATT_MAX_MTU, as its answer
 * to a peer's request does, whatever mtu asks for (a device that is client
 * and server offers the same MTU both ways); the link's MTU becomes the
 * smaller of the two, and as with a peer's request never shrinks under
 * PDUs already built for it. ATT_MTU_UPDATE_IND follows with the MTU. */
void AttcMtuReq(dmConnId_t connId, uint16_t mtu);

/* ---- Discovery and configuration ---- */

#define ATTC_SET_UUID_128 0x01   /* the entry's UUID has 16 bytes */
#define ATTC_SET_REQUIRED 0x02   /* discovery fails without it */
#define ATTC_SET_DESCRIPTOR 0x04 /* a descriptor of the characteristic before it */

/* An entry of the characteristic list. */
typedef struct
{
    const uint8_t *pUuid;
    uint8_t settings;
} attcDiscChar_t;

/* An entry of the configuration list: write valueLen bytes of pValue to
 * the handle at hdlIdx of the handle list, or read it when valueLen is 0. */
typedef struct
{
    const uint8_t *pValue;
    uint8_t valueLen;
    uint8_t hdlIdx;
} attcDiscCfg_t;

/*
 * Discovery control block (from the caller's buffer pool): the lists are
 * the caller's; the fields after cfgListLen are the stack's. The handle
 * list has one handle per characteristic list entry, 0 when not found.
 */
typedef struct
{
    attcDiscChar_t **pCharList;
    uint16_t *pHdlList;
    attcDiscCfg_t *pCfgList;
    uint8_t charListLen;
    uint8_t cfgListLen;
    uint16_t svcStartHdl;
    uint16_t svcEndHdl;
    uint8_t charListIdx;
    uint8_t connId;
} attcDiscCb_t;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(attcDiscCb_t) == 20, "attcDiscCb_t is 20 bytes on the target");
#else
_Static_assert(sizeof(attcDiscCb_t) == 20, "attcDiscCb_t is 20 bytes on the target");
#endif
#endif

/* Looks for the service of the UUID (2 or 16 bytes): ATTC_FIND_BY_TYPE_VALUE_RSP
 * follows, to be given to AttcDiscServiceCmpl. */
void AttcDiscService(dmConnId_t connId, attcDiscCb_t *pCb, uint8_t uuidLen, uint8_t *pUuid);
/* ATT_SUCCESS with the service's range in the block, ATT_ERR_NOT_FOUND, or
 * the failure of the request. */
uint8_t AttcDiscServiceCmpl(attcDiscCb_t *pCb, attEvt_t *pMsg);

/* Finds the characteristics and descriptors of the list in the service's
 * range: ATTC_READ_BY_TYPE_RSP and ATTC_FIND_INFO_RSP events follow, each
 * to be given to AttcDiscCharCmpl. */
void AttcDiscCharStart(dmConnId_t connId, attcDiscCb_t *pCb);
/* ATT_CONTINUING while it goes on; at the end ATT_SUCCESS with the handle
 * list filled, or ATT_ERR_REQ_NOT_FOUND when a required entry is missing;
 * or the failure of a request. */
uint8_t AttcDiscCharCmpl(attcDiscCb_t *pCb, attEvt_t *pMsg);

/*
 * Runs the configuration list: Start begins it, Cmpl goes on after each
 * ATTC_READ_RSP or ATTC_WRITE_RSP (whatever its status), Resume sends the
 * current entry again (after security was raised). Each returns
 * ATT_CONTINUING when a request went out, ATT_SUCCESS (0) when the list is
 * done. Entries whose handle is 0 are skipped.
 */
uint8_t AttcDiscConfigStart(dmConnId_t connId, attcDiscCb_t *pCb);
uint8_t AttcDiscConfigCmpl(dmConnId_t connId, attcDiscCb_t *pCb);
uint8_t AttcDiscConfigResume(dmConnId_t connId, attcDiscCb_t *pCb);

/* Power-on state of each part (test fixture): ATT's links and callbacks;
 * the server's groups; the CCC table and its callback. */
void AttResetState(void);
void AttsResetState(void);
void AttsCccResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* ATT_API_H */

/*
 * Bond database: what the device knows about up to three bonded peers (the
 * identity address, the keys exchanged in pairing, the CCC values they set
 * on this device's services, the handles found on theirs, the discovery
 * status and the privacy flags). It lives in RAM only: AppDbInit empties
 * it at every bring-up, and nothing is written to flash.
 *
 * A record is addressed by an opaque handle; APP_DB_HDL_NONE is none. A
 * record is in use once allocated (AppDbNewRecord) and valid once the
 * pairing that made it completed (AppDbValidateRecord). Lookups by address,
 * by LTK request and AppDbCheckBonded consider every record in use;
 * iteration and AppDbRecordInUse consider valid records only.
 *
 * Every call accepts APP_DB_HDL_NONE and any handle that is not one of the
 * three records: reads give none, 0 or FALSE, writes do nothing (the close
 * of a link that never bonded passes none).
 *
 * A record bound to an open connection (the dbHdl of its appConnCb entry)
 * is never replaced by an allocation; deleting a record unbinds it.
 *
 * All calls run in the scheduler task.
 */
#ifndef APP_DB_H
#define APP_DB_H

#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle of a bond record. */
typedef void *appDbHdl_t;
#define APP_DB_HDL_NONE ((appDbHdl_t)0)

#define APP_DB_NUM_RECS 3      /* bonded peers kept */
#define APP_DB_NUM_CCCD 10     /* CCC values per peer, by the application's CCC index */
#define APP_DB_HDL_LIST_LEN 20 /* discovered handles per peer */

/* Empties every record; the next replacement takes the first record.
 * Called by AppHandlerInit. */
void AppDbInit(void);

/*
 * Allocates a record for a peer (address type, 6-byte address): the first
 * record not in use; when all three are in use, the one the replacement
 * order names, skipping records bound to an open connection (the order
 * goes round 1, 2, 3, 1, ... and moves only on replacements). The record
 * starts cleared, in use and not valid. APP_DB_HDL_NONE when all three are
 * bound to open connections: the caller's pairing then keeps no keys.
 */
appDbHdl_t AppDbNewRecord(uint8_t addrType, uint8_t *pAddr);

/* The next valid record after hdl, or the first one for APP_DB_HDL_NONE;
 * none when hdl is not a valid record or no further valid record exists. */
appDbHdl_t AppDbGetNextRecord(appDbHdl_t hdl);

/* Frees the record and unbinds it from its connection. */
void AppDbDeleteRecord(appDbHdl_t hdl);

/* Marks the record valid with the keys in keyMask (DM_KEY_... bits). */
void AppDbValidateRecord(appDbHdl_t hdl, uint8_t keyMask);

/* Deletes the record when it is not valid (its pairing never completed). */
void AppDbCheckValidRecord(appDbHdl_t hdl);

/* TRUE when hdl is one of the three records and that record is valid. */
bool_t AppDbRecordInUse(appDbHdl_t hdl);

/* TRUE when any record is in use (valid or not). */
bool_t AppDbCheckBonded(void);

/* Frees every record and unbinds them from their connections. */
void AppDbDeleteAllRecords(void);

/* The first record in use whose address type is DmHostAddrType(addrType)
 * and whose address is pAddr; none when no record matches. */
appDbHdl_t AppDbFindByAddr(uint8_t addrType, uint8_t *pAddr);

/* The first record in use whose local LTK has this EDIV and random number
 * (8 bytes); none when no record matches. */
appDbHdl_t AppDbFindByLtkReq(uint16_t encDiversifier, uint8_t *pRandNum);

/*
 * A key of the record when its bit is set in the record's key mask:
 * DM_KEY_LOCAL_LTK and DM_KEY_PEER_LTK give a dmSecLtk_t and write the
 * key's security level through pSecLevel (when not null), DM_KEY_IRK a
 * dmSecIrk_t, DM_KEY_CSRK a dmSecCsrk_t. NULL for any other type or a key
 * not in the mask.
 */
dmSecKey_t *AppDbGetKey(appDbHdl_t hdl, uint8_t type, uint8_t *pSecLevel);

/*
 * Stores the key of a DM_SEC_KEY_IND by its type: an LTK with its security
 * level; the peer IRK, whose identity address then becomes the record's
 * address; the peer CSRK, which starts its sign counter at 0. Other types
 * change nothing, and so does the key mask (AppDbValidateRecord sets it).
 */
void AppDbSetKey(appDbHdl_t hdl, dmSecKeyIndEvt_t *pKey);

/* The record's APP_DB_NUM_CCCD CCC values; NULL for none. */
uint16_t *AppDbGetCccTbl(appDbHdl_t hdl);

/* Sets one CCC value; an index of APP_DB_NUM_CCCD or more changes nothing. */
void AppDbSetCccTblValue(appDbHdl_t hdl, uint16_t idx, uint16_t value);

/* Discovery status of the peer (APP_DISC_...); 0 for none. */
uint8_t AppDbGetDiscStatus(appDbHdl_t hdl);
void AppDbSetDiscStatus(appDbHdl_t hdl, uint8_t status);

/* The record's APP_DB_HDL_LIST_LEN discovered handles; NULL for none. */
uint16_t *AppDbGetHdlList(appDbHdl_t hdl);

/* Copies APP_DB_HDL_LIST_LEN handles from pHdlList (a null list changes
 * nothing). */
void AppDbSetHdlList(appDbHdl_t hdl, uint16_t *pHdlList);

/* Last sign counter of the peer. */
uint32_t AppDbGetPeerSignCounter(appDbHdl_t hdl);
void AppDbSetPeerSignCounter(appDbHdl_t hdl, uint32_t signCounter);

/* The peer is in the controller's resolving list. */
bool_t AppDbGetPeerAddedToRl(appDbHdl_t hdl);
void AppDbSetPeerAddedToRl(appDbHdl_t hdl, bool_t peerAddedToRl);

/* The peer uses resolvable private addresses only. */
bool_t AppDbGetPeerRpao(appDbHdl_t hdl);
void AppDbSetPeerRpao(appDbHdl_t hdl, bool_t peerRpao);

/* The peer supports central address resolution. */
bool_t AppDbGetPeerAddrRes(appDbHdl_t hdl);
void AppDbSetPeerAddrRes(appDbHdl_t hdl, bool_t addrRes);

/* The database as at power-on (test fixture). */
void AppDbResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_DB_H */

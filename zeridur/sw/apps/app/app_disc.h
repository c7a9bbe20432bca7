/*
 * GATT discovery and configuration for client applications, and the
 * attribute server's glue to the bond database.
 *
 * Discovery finds the services an application needs on a peer, one service
 * at a time, records the handles of their characteristics and descriptors
 * in the application's handle list, then runs a configuration list (CCC
 * writes, value reads). One callback tells the application what to do
 * next; the progress is kept per connection and in the peer's bond record,
 * so that a bonded peer can skip steps. A configuration step the peer
 * refuses for lack of security waits until the link is secure; a
 * service-changed indication over a discovered handle starts over.
 *
 * The server glue (AppServerConnCback, registered with AttConnRegister)
 * loads a bonded peer's CCC values into the attribute server and hands it
 * the peer's signing key and counter.
 *
 * All calls run in the scheduler task.
 */
#ifndef APP_DISC_H
#define APP_DISC_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Discovery status: callback argument, per-connection progress and the
 * discStatus of a bond record. */
#define APP_DISC_INIT 0           /* new connection */
#define APP_DISC_SEC_REQUIRED 1   /* a configuration step waits for security */
#define APP_DISC_START 2          /* discover the application's services */
#define APP_DISC_CMPL 3           /* a service (or discovery) completed */
#define APP_DISC_FAILED 4         /* a service search failed */
#define APP_DISC_CFG_START 5      /* run the configuration list */
#define APP_DISC_CFG_CONN_START 6 /* run the new-connection configuration */
#define APP_DISC_CFG_CMPL 7       /* configuration completed */

/* Entries of a handle list bound with AppDiscSetHdlList (the handle list
 * of a bond record). */
#define APP_DISC_HDL_LIST_MAX 20

/* Told what to do next for the connection (APP_DISC_...). */
typedef void (*appDiscCback_t)(dmConnId_t connId, uint8_t status);

/* All connections idle, no stack block held. */
void AppDiscInit(void);

/* Installs the application's discovery callback. */
void AppDiscRegister(appDiscCback_t cback);

/* Binds the application's handle list to the connection (lengths above
 * APP_DISC_HDL_LIST_MAX are cut to it). */
void AppDiscSetHdlList(dmConnId_t connId, uint8_t listLen, uint16_t *pHdlList);

/* Discovers one service (2- or 16-byte UUID) and the characteristics of
 * the list, filling pHdlList in list order; the callback follows with
 * APP_DISC_CMPL or APP_DISC_FAILED. Nothing happens without a free
 * buffer. */
void AppDiscFindService(dmConnId_t connId, uint8_t uuidLen, uint8_t *pUuid, uint8_t listLen,
                        attcDiscChar_t **pCharList, uint16_t *pHdlList);

/* Runs a configuration list (status APP_DISC_CFG_START or
 * APP_DISC_CFG_CONN_START); the callback follows with APP_DISC_CFG_CMPL. */
void AppDiscConfigure(dmConnId_t connId, uint8_t status, uint8_t cfgListLen, attcDiscCfg_t *pCfgList,
                      uint8_t hdlListLen, uint16_t *pHdlList);

/* Starts or resumes discovery on the connection now, as the framework does
 * itself at the connection's open or first secure event: nothing while a
 * step runs or for a connection not open. With waitForSec and a link not
 * yet secure the callback gets APP_DISC_SEC_REQUIRED instead, and the first
 * secure event starts it. */
void AppDiscStart(dmConnId_t connId);

/* Ends a discovery or configuration step with the given status. */
void AppDiscComplete(dmConnId_t connId, uint8_t status);

/* A service-changed indication (start and end handle, little-endian):
 * discovery starts over when a discovered handle lies in the range. */
void AppDiscServiceChanged(attEvt_t *pMsg);

/* The device-manager and ATT client events discovery follows. */
void AppDiscProcDmMsg(dmEvt_t *pMsg);
void AppDiscProcAttMsg(attEvt_t *pMsg);

/* Server glue: the attribute server's connection callback. */
void AppServerConnCback(dmEvt_t *pDmEvt);

#ifdef __cplusplus
}
#endif

#endif /* APP_DISC_H */

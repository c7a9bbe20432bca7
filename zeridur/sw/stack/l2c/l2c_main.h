/*
 * L2CAP internals: the fixed channels' callbacks, the roles, and one record
 * per link (link_table.h: taken at the link's open, freed at its close)
 * with the peripheral's outstanding update request and its time-out.
 */
#ifndef L2C_MAIN_H
#define L2C_MAIN_H

#include "dm_api.h"
#include "l2c_api.h"
#include "wsf_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message event of the peripheral handler: an update request timed out. */
#define L2C_MSG_REQ_TIMEOUT 1

#define L2C_NUM_FIXED 2 /* ATT, SMP */

typedef struct
{
    uint16_t cid;
    l2cDataCback_t dataCback;
    l2cCtrlCback_t ctrlCback;
} l2cChan_t;

typedef struct
{
    dmConnId_t connId; /* the link's id while the record is in use (link_table.h) */
    uint8_t pendingId; /* identifier of our update request, 0: none */
    wsfTimer_t reqTimer;
} l2cConn_t;

typedef struct
{
    l2cChan_t chan[L2C_NUM_FIXED];
    l2cConn_t conn[DM_CONN_MAX];
    wsfHandlerId_t handlerId;
    bool_t slave;   /* L2cSlaveInit */
    bool_t master;  /* L2cMasterInit */
    uint8_t lastId; /* last signalling identifier used */
} l2cCb_t;

extern l2cCb_t l2cCb;

/* The link's record, or null for an unknown handle or a closed link. */
l2cConn_t *l2cConnByHandle(uint16_t handle, dmConnId_t *pConnId);

/* A whole signalling PDU (payload of CID 5, len bytes) of the link. */
void l2cSigRecv(uint16_t handle, uint16_t len, const uint8_t *p);

/* Sends one signalling command of len parameter bytes. */
void l2cSigSend(uint16_t handle, uint8_t code, uint8_t identifier, uint16_t len,
                const uint8_t *pParams);

/* Next signalling identifier (never 0). */
uint8_t l2cNextId(void);

/* Role parts of the signalling. FALSE when the command is not for this
 * role (the caller rejects it). */
bool_t l2cSlaveRecvRsp(uint16_t handle, uint8_t identifier, uint16_t len, const uint8_t *p);
bool_t l2cSlaveRecvCmdRej(uint16_t handle, uint8_t identifier);
bool_t l2cMasterRecvReq(uint16_t handle, uint8_t identifier, uint16_t len, const uint8_t *p);

/* A link closed: its request and timer end. */
void l2cSlaveConnClosed(l2cConn_t *pConn);

#ifdef __cplusplus
}
#endif

#endif /* L2C_MAIN_H */

/*
 * ATT internals. One record per link (attCcb_t, indexed by connection id,
 * found by attCcbByConnId() through link_table.h, which gives none for an
 * unknown or closed id)
 * holds everything ATT keeps for the link: its MTU and flow state, the
 * transmit queue of notifications, indications and write commands that
 * wait while the controller's buffers are full, a held response, and the
 * server's (attsCcb_t) and the client's (attcCcb_t) parts.
 *
 * Confirmations of calls that must not call back within the call
 * (notifications, indications, write commands, requests that failed before
 * going out) are posted to a ring of pending events and delivered by the
 * ATT handler (att_tx.cpp).
 */
#ifndef ATT_MAIN_H
#define ATT_MAIN_H

#include "att_api.h"
#include "l2c_api.h"
#include "wsf_queue.h"
#include "wsf_timer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Event bits of the ATT handler. */
#define ATT_EVT_POSTED 0x01 /* events wait in the ring */
#define ATT_EVT_TX 0x02     /* a link's flow came back on: send what waits */

/* Message events of the ATT handler (timers, results); param is the
 * connection id. */
#define ATT_MSG_IND_TIMEOUT 1
#define ATT_MSG_REQ_TIMEOUT 2
#define ATT_MSG_RETRY 3     /* a held response or confirmation */
#define ATT_MSG_SIGN_CMAC 4 /* the CMAC of a signed write (param: see atts_sign) */

/* Seconds of the transaction time-out (indications, client requests). */
#define ATT_TIMEOUT_SEC 30
/* PDUs a link holds while its flow is off. */
#ifndef ATT_TX_QUEUE_MAX
#define ATT_TX_QUEUE_MAX 4
#endif
/* Client requests a link holds waiting behind the outstanding one; more
 * are answered ATT_ERR_MEMORY at once. */
#ifndef ATTC_QUEUE_MAX
#define ATTC_QUEUE_MAX 8
#endif
/* Interval of tries to send a held response when no buffer was free. */
#define ATT_RETRY_MS 10
/* Longest response held when no buffer is free: an error response. */
#define ATT_HELD_RSP_MAX 5
/* Pending events of the ring (runs of equal events count as one). */
#define ATT_POSTED_MAX 16

/* What a queued transmit PDU is. */
#define ATT_TX_NTF 1
#define ATT_TX_IND 2
#define ATT_TX_WRITE_CMD 3

/* Prepare queue of a link: entries (handle, offset, length, value) packed
 * into up to ATTS_PREP_BUFS pool buffers of ATTS_PREP_BUF_LEN bytes. */
#define ATTS_PREP_BUFS 3
#define ATTS_PREP_BUF_LEN 272
#define ATTS_PREP_HDR_LEN 6

/* CMAC signature of a signed write: sign counter and 8 bytes of MAC. */
#define ATT_SIGN_COUNTER_LEN 4
#define ATT_SIGN_MAC_LEN 8
#define ATT_SIGNATURE_LEN (ATT_SIGN_COUNTER_LEN + ATT_SIGN_MAC_LEN)
#define ATT_CSRK_LEN 16
/* Signed writes of a link waiting for their CMACs. */
#define ATTS_SIGN_QUEUE_MAX 4

/* The server's part of a link. */
typedef struct
{
    uint16_t cccTbl[ATTS_CCC_MAX];
    /* Indications: the handle of the one out (or waiting to go), its
     * time-out, and whether one timed out (the link then takes no more). */
    uint16_t indHandle;
    bool_t indOut;
    bool_t indTimedOut;
    wsfTimer_t indTimer;
    /* Prepare queue. */
    uint8_t *pPrepBuf[ATTS_PREP_BUFS];
    uint16_t prepUsed[ATTS_PREP_BUFS];
    /* Signing. */
    uint8_t csrk[ATT_CSRK_LEN];
    bool_t csrkSet;
    uint32_t signCounter;
    wsfQueue_t signQueue; /* signed writes waiting for their CMACs, in order */
    uint8_t signQueued;
} attsCcb_t;

/* The client's part of a link: the outstanding request (opcode 0: none)
 * with what a continuing procedure needs to go on, and the requests that
 * wait for it. */
typedef struct
{
    uint8_t reqOpcode;
    uint16_t reqHandle; /* the handle of a read or write, or the range's start */
    uint16_t reqEnd;
    uint16_t reqType;                   /* Find By Type Value: the attribute type */
    uint8_t reqParam[ATT_128_UUID_LEN]; /* UUID, or the value looked for */
    uint8_t reqParamLen;
    bool_t reqContinuing;
    wsfQueue_t queue;
    uint8_t queued;
    wsfTimer_t reqTimer;
    bool_t mtuReqSent;
    bool_t timedOut;
    bool_t cnfHeld; /* an indication's confirmation waits for a buffer */
} attcCcb_t;

typedef struct
{
    dmConnId_t connId; /* the link's id while the record is in use (link_table.h) */
    uint16_t handle;   /* HCI handle */
    uint16_t mtu;
    bool_t flowDisabled;
    wsfQueue_t txQueue; /* ATT_TX_... PDUs waiting for the flow */
    uint8_t txQueued;
    uint8_t heldRsp[ATT_HELD_RSP_MAX]; /* a response waiting for a buffer */
    uint8_t heldRspLen;
    wsfTimer_t retryTimer;
    attsCcb_t srv;
    attcCcb_t cli;
} attCcb_t;

/* A pending event of the ring: count events alike. */
typedef struct
{
    dmConnId_t connId;
    uint8_t event;
    uint8_t status;
    uint16_t handle;
    uint16_t count;
} attPosted_t;

typedef struct
{
    attCcb_t ccb[DM_CONN_MAX];
    attCback_t cback;
    dmCback_t connCback;
    wsfHandlerId_t handlerId;
    bool_t srvEnabled; /* AttsInit */
    bool_t indEnabled; /* AttsIndInit */
    bool_t cliEnabled; /* AttcInit */
    attPosted_t posted[ATT_POSTED_MAX];
    uint8_t postedHead;
    uint8_t postedCount;
    /* Number of the last CMAC request of a signed write, on any link: it
     * goes on across links, so that a late result is never taken for one
     * of a new link (atts_sign.cpp). */
    uint16_t signSeq;
} attCb_t;

extern attCb_t attCb;

/* ---- Links (att_main.cpp) ---- */
attCcb_t *attCcbByConnId(dmConnId_t connId);
/* The outcome of an MTU exchange: the link's MTU becomes mtu when that is
 * larger (a peer exchanging again never shrinks it under PDUs already
 * built for it). */
void attRaiseMtu(attCcb_t *pCcb, uint16_t mtu);
/* An event to the AttRegister callback. */
void attExecCallback(attEvt_t *pEvt);
/* A filled event record for the link. */
attEvt_t attEvtFor(dmConnId_t connId, uint8_t event, uint8_t status, uint16_t handle);

/* ---- Transmit side (att_tx.cpp) ---- */
/* A message buffer for a PDU of pduLen bytes (the PDU starts at
 * L2C_PAYLOAD_START), or null. */
uint8_t *attMsgAlloc(uint16_t pduLen);
/* Hands a PDU to L2CAP now (responses, requests, confirmations). */
void attL2cSend(attCcb_t *pCcb, uint8_t *pBuf, uint16_t pduLen);
/* Sends a notification, indication or write command, or queues it while
 * the link's flow is off; FALSE (buffer freed) when the queue is full. The
 * hand-over posts its confirmation (ATT_TX_NTF, ATT_TX_WRITE_CMD) or starts
 * the indication's time-out (ATT_TX_IND). */
bool_t attTxSend(attCcb_t *pCcb, uint8_t *pBuf, uint16_t pduLen, uint8_t kind, uint16_t handle);
/* A small response (at most ATT_HELD_RSP_MAX bytes): sent, or held and
 * tried again every ATT_RETRY_MS while no buffer is free. */
void attSendSmall(attCcb_t *pCcb, const uint8_t *pPdu, uint8_t len);
/* The client's confirmation of an indication, held in the same way. */
void attSendCnf(attCcb_t *pCcb);
/* Posts an event for the handler to deliver (it never calls back now). */
void attPostEvt(dmConnId_t connId, uint8_t event, uint16_t handle, uint8_t status);
/* The handler's parts: events posted before the call are delivered; the
 * queues of links whose flow is on are sent; held PDUs are tried again. */
void attDeliverPosted(void);
void attTxResume(void);
void attRetryHeld(attCcb_t *pCcb);
/* The link closed: its queue, held PDUs and posted events go. */
void attTxConnClosed(attCcb_t *pCcb);

/* ---- Server (att_server.cpp and atts_*.cpp) ---- */
/* A request, command or confirmation from the peer (PDU of len bytes). */
void attsRecv(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len);
/* An error response to the request of opcode. */
void attsErrRsp(attCcb_t *pCcb, uint8_t opcode, uint16_t handle, uint8_t err);
void attsProcWrite(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len);
void attsProcPrepWrite(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len);
void attsProcExecWrite(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len);
void attsProcSignedWrite(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len);
void attsProcValueCnf(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len);
void attsSignCmacResult(wsfMsgHdr_t *pMsg);
void attsIndTimeout(attCcb_t *pCcb);
/* The indication's PDU went to L2CAP: its time-out starts. */
void attsIndSent(attCcb_t *pCcb);
/* The link closed: its indication, prepare queue and pending signed
 * write end. */
void attsConnClosed(attCcb_t *pCcb);
void attsSignConnClosed(attCcb_t *pCcb);

/* ---- Client (att_client.cpp) ---- */
/* A response, notification or indication from the peer. */
void attcRecv(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len);
void attcReqTimeout(attCcb_t *pCcb);
void attcConnClosed(attCcb_t *pCcb);

/* TRUE when two UUIDs (2 or 16 bytes, little-endian) name the same type; a
 * 16-bit UUID equals its form in the base UUID. */
bool_t attUuidEqual(const uint8_t *pA, uint8_t aLen, const uint8_t *pB, uint8_t bLen);

#ifdef __cplusplus
}
#endif

#endif /* ATT_MAIN_H */

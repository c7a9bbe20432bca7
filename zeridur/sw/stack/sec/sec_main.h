/*
 * Security service internals: it owns secCb, the queues of requests
 * waiting for an answer of the controller, oldest first, one queue per kind
 * of answer (LE Encrypt, LE Generate DHKey, LE Read Local P-256 Public
 * Key), since the controller answers each kind in the order asked.
 *
 * A request is one message buffer starting with a secQueueBuf_t; the
 * requester's handler id travels in the message's queue header, so that the
 * answer can be sent to it. A multi-step calculation (CMAC, the SMP
 * functions) is one buffer that goes back on the AES queue for each step
 * and becomes the result message at the end, so a calculation holds exactly
 * one buffer and a dropped request frees everything it held.
 */
#ifndef SEC_MAIN_H
#define SEC_MAIN_H

#include "hci_api.h"
#include "sec_api.h"
#include "wsf_os.h"
#include "wsf_queue.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a pending request waits for. */
#define SEC_TYPE_AES 1 /* LE Encrypt Command Complete */
#define SEC_TYPE_DH 2  /* LE Generate DHKey Complete */
#define SEC_TYPE_KEY 3 /* LE Read Local P-256 Public Key Complete */

/* Buffer of a pending ECC request: the record and room for the result
 * message the answer becomes. */
#define SEC_ECC_REQ_BUF_LEN 148

typedef struct secQueueBuf_tag secQueueBuf_t;

/* The answer to one AES block of a request: status 0 and the 16-byte
 * result (FIPS-197 byte order), or a failure status and null; handlerId is
 * the requester's. The request buffer is the callee's again: it queues it
 * for the next step, sends it as the result or frees it. */
typedef void (*secAesCback_t)(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status,
                              const uint8_t *pOut);

struct secQueueBuf_tag
{
    wsfMsgHdr_t hdr;     /* param and event of the result message */
    uint8_t type;        /* SEC_TYPE_... */
    secAesCback_t cback; /* SEC_TYPE_AES: the step that takes the answer */
};

/* A part's handler of the HCI records that belong to it. */
typedef void (*secHciCback_t)(hciEvt_t *pEvt);

typedef struct
{
    wsfQueue_t queue;    /* DH requests */
    wsfQueue_t aesQueue; /* LE Encrypt requests */
    wsfQueue_t keyQueue; /* P-256 key requests */
    /* The parts plug in here (their initialisers set them); null: the
     * records are dropped. */
    secHciCback_t aesHciCback;
    secHciCback_t eccHciCback;
} secCb_t;

extern secCb_t secCb;

/* No request waiting, as at reset (for host programs that run the firmware
 * many times in one process). */
void SecResetState(void);

/*
 * Queues pBuf for one AES-128 of pText under pKey (16 bytes each, FIPS-197
 * order) and sends LE Encrypt; cback gets pBuf back with the answer. FALSE
 * when AES is not enabled or no command buffer was free: pBuf stays the
 * caller's.
 */
bool_t secAesReq(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, const uint8_t *pKey,
                 const uint8_t *pText, secAesCback_t cback);

/* Turns a request buffer into its result message (header param and event
 * kept, status, then len result bytes, zero on failure) and sends it to
 * handlerId. The buffer must hold sizeof(wsfMsgHdr_t) + len bytes. */
void secCalcSend(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pOut,
                 uint8_t len);

/* ---- AES-CMAC engine, for calculations that embed it ---- */

/* The end of a CMAC: status 0 and the MAC, or a failure and null. */
typedef void (*secCmacDone_t)(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status,
                              const uint8_t *pMac);

typedef struct
{
    uint8_t key[SEC_BLOCK_LEN];
    uint8_t x[SEC_BLOCK_LEN]; /* chaining value */
    const uint8_t *pMsg;      /* inside the same buffer */
    uint16_t len;
    uint16_t pos;      /* bytes already chained */
    bool_t haveSubkey; /* L = AES(key, 0) known */
    bool_t lastSent;   /* the final block is at the controller */
    uint8_t l[SEC_BLOCK_LEN];
    secCmacDone_t done;
} secCmac_t;

/* Every buffer that runs a CMAC starts with this. */
typedef struct
{
    secQueueBuf_t q;
    secCmac_t cmac;
} secCmacJob_t;

/* Starts a CMAC of len bytes at pMsg (which must live inside pJob's
 * buffer) under pKey; done gets the buffer back. FALSE: nothing started,
 * the buffer stays the caller's. */
bool_t secCmacStart(secCmacJob_t *pJob, wsfHandlerId_t handlerId, const uint8_t *pKey,
                    const uint8_t *pMsg, uint16_t len, secCmacDone_t done);

/* ---- Parts' record handlers ---- */
void secAesHciEvt(hciEvt_t *pEvt);
void secEccHciEvt(hciEvt_t *pEvt);
/* LE Rand results, and a reset starting (pool emptied). */
void secRandHciEvt(hciEvt_t *pEvt);
void secRandResetStarted(void);
/* The random generator as at reset. */
void SecRandResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SEC_MAIN_H */

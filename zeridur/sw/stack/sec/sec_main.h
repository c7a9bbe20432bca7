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

/* Buffer of a pending ECC request: the record and room for the result
 * message the answer becomes. */
#define SEC_ECC_REQ_BUF_LEN 148

/* Chained requests (secQueueBuf_t, secAesReq, the CMAC engine): sec_api.h. */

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

/*
 * Security service: it owns secCb, the queue of requests waiting for an
 * answer of the controller (LE Encrypt, LE Generate DHKey), oldest first.
 * Each request is a message buffer starting with a secQueueBuf_t; the
 * requester's handler id travels in the message's queue header, so that the
 * answer can be sent to it.
 */
#ifndef SEC_MAIN_H
#define SEC_MAIN_H

#include "sec_api.h"
#include "wsf_os.h"
#include "wsf_queue.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a pending request waits for. */
#define SEC_TYPE_DH 2 /* LE Generate DHKey Complete */

/* Buffer of a pending ECC request: the record and room for the result
 * message the answer becomes. */
#define SEC_ECC_REQ_BUF_LEN 148

typedef struct
{
    wsfMsgHdr_t hdr; /* param and event of the result message */
    uint8_t type;    /* SEC_TYPE_... */
} secQueueBuf_t;

typedef struct
{
    wsfQueue_t queue; /* requests waiting for the controller */
} secCb_t;

extern secCb_t secCb;

/* No request waiting, as at reset (for host programs that run the firmware
 * many times in one process). */
void SecResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SEC_MAIN_H */

/*
 * Messages: pool buffers with a hidden header (queue link and destination
 * handler id) in front of the area the caller sees, which starts with the
 * sender's wsfMsgHdr_t. A sent message belongs to the dispatcher, which frees
 * it after its handler returns.
 */
#ifndef WSF_MSG_H
#define WSF_MSG_H

#include "wsf_os.h"
#include "wsf_queue.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes hidden in front of every message. */
#define WSF_MSG_HDR_HIDDEN_LEN 8u

/* len bytes for the caller, or NULL when no pool has a buffer free. */
void *WsfMsgAlloc(uint16_t len);
/* len + tailroom bytes for the caller, or NULL. */
void *WsfMsgDataAlloc(uint16_t len, uint8_t tailroom);
void WsfMsgFree(void *pMsg);

/* Queues the message for a handler of the task and wakes the dispatcher. A
 * message for an id without a registered handler is freed. */
void WsfMsgSend(wsfHandlerId_t handlerId, void *pMsg);

/* First-in first-out queues of messages. */
void WsfMsgEnq(wsfQueue_t *pQueue, wsfHandlerId_t handlerId, void *pMsg);
void *WsfMsgDeq(wsfQueue_t *pQueue, wsfHandlerId_t *pHandlerId);

#ifdef __cplusplus
}
#endif

#endif /* WSF_MSG_H */

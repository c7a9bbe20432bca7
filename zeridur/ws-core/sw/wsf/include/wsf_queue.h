/*
 * First-in first-out queue head. Messages are queued with WsfMsgEnq() and
 * taken with WsfMsgDeq() (wsf_msg.h); a zeroed queue is empty.
 */
#ifndef WSF_QUEUE_H
#define WSF_QUEUE_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    void *pHead;
    void *pTail;
} wsfQueue_t;

#define WSF_QUEUE_INIT(pQueue) ((pQueue)->pHead = NULL, (pQueue)->pTail = NULL)

/* TRUE when nothing is queued. */
bool_t WsfQueueEmpty(wsfQueue_t *pQueue);

#ifdef __cplusplus
}
#endif

#endif /* WSF_QUEUE_H */

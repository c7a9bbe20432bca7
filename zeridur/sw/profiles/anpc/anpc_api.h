/*
 * Alert Notification client: finds the peer's Alert Notification service
 * and traces the alerts and categories it reads or is notified of.
 *
 * All calls run in the scheduler task.
 */
#ifndef ANPC_API_H
#define ANPC_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order AnpcAnsDiscover fills them. */
#define ANPC_ANS_SNAC_HDL_IDX 0    /* supported new alert category */
#define ANPC_ANS_NA_HDL_IDX 1      /* new alert */
#define ANPC_ANS_NA_CCC_HDL_IDX 2  /* new alert CCC */
#define ANPC_ANS_SUAC_HDL_IDX 3    /* supported unread alert category */
#define ANPC_ANS_UAS_HDL_IDX 4     /* unread alert status */
#define ANPC_ANS_UAS_CCC_HDL_IDX 5 /* unread alert status CCC */
#define ANPC_ANS_ANCP_HDL_IDX 6    /* alert notification control point */
#define ANPC_ANS_HDL_LIST_LEN 7

/* Longest new-alert text kept (the characters after category and count). */
#define ANPC_NA_TEXT_MAX 19

/* Starts the search for the service; pHdlList holds ANPC_ANS_HDL_LIST_LEN
 * handles. */
void AnpcAnsDiscover(dmConnId_t connId, uint16_t *pHdlList);

/* A read response, notification or indication: 0 when its handle is one of
 * the service's values, ATT_ERR_NOT_FOUND otherwise. */
uint8_t AnpcAnsValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg);

#ifdef __cplusplus
}
#endif

#endif /* ANPC_API_H */

/*
 * GAP service client: finds the peer's Central Address Resolution and
 * Resolvable Private Address Only characteristics, and keeps the first in
 * the peer's bond record.
 *
 * All calls run in the scheduler task.
 */
#ifndef GAP_API_H
#define GAP_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order GapDiscover fills them. */
#define GAP_CAR_HDL_IDX 0  /* central address resolution */
#define GAP_RPAO_HDL_IDX 1 /* resolvable private address only */
#define GAP_HDL_LIST_LEN 2

/* Starts the search for the service; pHdlList holds GAP_HDL_LIST_LEN
 * handles. */
void GapDiscover(dmConnId_t connId, uint16_t *pHdlList);

/*
 * A read response, notification or indication. A central address
 * resolution value of 0 or 1 goes to the bond record of the event's
 * connection (when it has one) and answers 0; any other value answers
 * ATT_ERR_RANGE and changes nothing. Other handles answer
 * ATT_ERR_NOT_FOUND.
 */
uint8_t GapValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg);

#ifdef __cplusplus
}
#endif

#endif /* GAP_API_H */

/*
 * Current Time client: finds the peer's Current Time service and traces
 * its current time, local time information and reference time information.
 *
 * All calls run in the scheduler task.
 */
#ifndef TIPC_API_H
#define TIPC_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order TipcCtsDiscover fills them. */
#define TIPC_CTS_CT_HDL_IDX 0     /* current time */
#define TIPC_CTS_CT_CCC_HDL_IDX 1 /* current time CCC */
#define TIPC_CTS_LTI_HDL_IDX 2    /* local time information */
#define TIPC_CTS_RTI_HDL_IDX 3    /* reference time information */
#define TIPC_CTS_HDL_LIST_LEN 4

/* Value lengths: the fields the traces show. Current time: year (2 bytes),
 * month, day, hours, minutes, seconds, day of week, 1/256 s, adjust reason.
 * Local time information: time zone, DST offset. Reference time
 * information: source, accuracy, days and hours since the update. */
#define TIPC_CT_LEN 10
#define TIPC_LTI_LEN 2
#define TIPC_RTI_LEN 4

/* Starts the search for the service; pHdlList holds TIPC_CTS_HDL_LIST_LEN
 * handles. */
void TipcCtsDiscover(dmConnId_t connId, uint16_t *pHdlList);

/* A read response, notification or indication: 0 when its handle is one of
 * the service's values, ATT_ERR_NOT_FOUND otherwise. */
uint8_t TipcCtsValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg);

#ifdef __cplusplus
}
#endif

#endif /* TIPC_API_H */

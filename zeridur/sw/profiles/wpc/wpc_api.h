/*
 * Proprietary data client: finds the peer's proprietary data service (the
 * data server's) and its data characteristic.
 *
 * All calls run in the scheduler task.
 */
#ifndef WPC_API_H
#define WPC_API_H

#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order WpcP1Discover fills them. */
#define WPC_P1_DAT_HDL_IDX 0     /* data characteristic */
#define WPC_P1_DAT_CCC_HDL_IDX 1 /* data characteristic CCC */
#define WPC_P1_HDL_LIST_LEN 2

/* Starts the search for the service; pHdlList holds WPC_P1_HDL_LIST_LEN
 * handles. */
void WpcP1Discover(dmConnId_t connId, uint16_t *pHdlList);

#ifdef __cplusplus
}
#endif

#endif /* WPC_API_H */

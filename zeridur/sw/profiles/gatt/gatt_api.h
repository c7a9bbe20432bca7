/*
 * GATT service client: finds the peer's Service Changed characteristic and
 * hands its indications to discovery, which starts over when a discovered
 * handle lies in the changed range.
 *
 * All calls run in the scheduler task.
 */
#ifndef GATT_API_H
#define GATT_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order GattDiscover fills them. */
#define GATT_SC_HDL_IDX 0     /* service changed */
#define GATT_SC_CCC_HDL_IDX 1 /* service changed CCC */
#define GATT_HDL_LIST_LEN 2

/* Starts the search for the service; pHdlList holds GATT_HDL_LIST_LEN
 * handles. */
void GattDiscover(dmConnId_t connId, uint16_t *pHdlList);

/* A read response, notification or indication: 0 when its handle is the
 * service-changed value (given to AppDiscServiceChanged), ATT_ERR_NOT_FOUND
 * otherwise. */
uint8_t GattValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg);

#ifdef __cplusplus
}
#endif

#endif /* GATT_API_H */

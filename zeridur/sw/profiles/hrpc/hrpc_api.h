/*
 * Heart Rate client: finds the peer's Heart Rate service and traces its
 * measurements and body sensor location.
 *
 * All calls run in the scheduler task.
 */
#ifndef HRPC_API_H
#define HRPC_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order HrpcHrsDiscover fills them. */
#define HRPC_HRS_HRM_HDL_IDX 0     /* heart rate measurement */
#define HRPC_HRS_HRM_CCC_HDL_IDX 1 /* heart rate measurement CCC */
#define HRPC_HRS_BSL_HDL_IDX 2     /* body sensor location */
#define HRPC_HRS_HRCP_HDL_IDX 3    /* heart rate control point */
#define HRPC_HRS_HDL_LIST_LEN 4

/* Heart rate measurement flags (its first byte). */
#define HRPC_HRM_FLAG_VAL_16BIT 0x01 /* the heart rate has 16 bits */
#define HRPC_HRM_FLAG_ENERGY 0x08    /* energy expended follows */
#define HRPC_HRM_FLAG_RR 0x10        /* RR intervals follow */

/* Body sensor locations below this are the defined ones. */
#define HRPC_BSL_LOCATION_COUNT 7

/* Starts the search for the service; pHdlList holds HRPC_HRS_HDL_LIST_LEN
 * handles. */
void HrpcHrsDiscover(dmConnId_t connId, uint16_t *pHdlList);

/* A read response, notification or indication: 0 when its handle is one of
 * the service's values, ATT_ERR_NOT_FOUND otherwise. */
uint8_t HrpcHrsValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg);

#ifdef __cplusplus
}
#endif

#endif /* HRPC_API_H */

/*
 * Device Information client: finds the peer's Device Information service
 * and traces the strings and system ID it reads.
 *
 * All calls run in the scheduler task.
 */
#ifndef DIS_API_H
#define DIS_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order DisDiscover fills them. */
#define DIS_MFNS_HDL_IDX 0 /* manufacturer name string */
#define DIS_MNS_HDL_IDX 1  /* model number string */
#define DIS_SNS_HDL_IDX 2  /* serial number string */
#define DIS_HRS_HDL_IDX 3  /* hardware revision string */
#define DIS_FRS_HDL_IDX 4  /* firmware revision string */
#define DIS_SRS_HDL_IDX 5  /* software revision string */
#define DIS_SID_HDL_IDX 6  /* system ID */
#define DIS_HDL_LIST_LEN 7

/* Longest string traced; longer ones are cut. */
#define DIS_STRING_MAX 20

/* Length of a system ID. */
#define DIS_SID_LEN 8

/* Starts the search for the service; pHdlList holds DIS_HDL_LIST_LEN
 * handles. */
void DisDiscover(dmConnId_t connId, uint16_t *pHdlList);

/* A read response, notification or indication: 0 when its handle is one of
 * the service's values, ATT_ERR_NOT_FOUND otherwise. */
uint8_t DisValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg);

#ifdef __cplusplus
}
#endif

#endif /* DIS_API_H */

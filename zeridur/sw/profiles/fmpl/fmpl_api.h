/*
 * Find Me locator: finds the peer's Immediate Alert service and writes its
 * alert level.
 *
 * All calls run in the scheduler task.
 */
#ifndef FMPL_API_H
#define FMPL_API_H

#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order FmplIasDiscover fills them. */
#define FMPL_IAS_AL_HDL_IDX 0 /* alert level */
#define FMPL_IAS_HDL_LIST_LEN 1

/* Alert levels. */
#define FMPL_ALERT_NONE 0
#define FMPL_ALERT_MILD 1
#define FMPL_ALERT_HIGH 2

/* Starts the search for the service; pHdlList holds FMPL_IAS_HDL_LIST_LEN
 * handles. */
void FmplIasDiscover(dmConnId_t connId, uint16_t *pHdlList);

/* Writes the alert level to the alert level handle, without response;
 * nothing when the handle is 0 (the peer has none). */
void FmplSendAlert(dmConnId_t connId, uint16_t handle, uint8_t alert);

#ifdef __cplusplus
}
#endif

#endif /* FMPL_API_H */

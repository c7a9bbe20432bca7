/*
 * Phone Alert Status client: finds the peer's Phone Alert Status service,
 * traces its alert status and ringer setting, and writes its ringer control
 * point.
 *
 * All calls run in the scheduler task.
 */
#ifndef PASPC_API_H
#define PASPC_API_H

#include "att_api.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handle list entries, in the order PaspcPassDiscover fills them. */
#define PASPC_PASS_AS_HDL_IDX 0     /* alert status */
#define PASPC_PASS_AS_CCC_HDL_IDX 1 /* alert status CCC */
#define PASPC_PASS_RS_HDL_IDX 2     /* ringer setting */
#define PASPC_PASS_RS_CCC_HDL_IDX 3 /* ringer setting CCC */
#define PASPC_PASS_RCP_HDL_IDX 4    /* ringer control point */
#define PASPC_PASS_HDL_LIST_LEN 5

/* Ringer control point commands. */
#define PASPC_RCP_SILENT_MODE 1
#define PASPC_RCP_MUTE_ONCE 2
#define PASPC_RCP_CANCEL_SILENT_MODE 3

/* Starts the search for the service; pHdlList holds PASPC_PASS_HDL_LIST_LEN
 * handles. */
void PaspcPassDiscover(dmConnId_t connId, uint16_t *pHdlList);

/* A read response, notification or indication: 0 when its handle is one of
 * the service's values, ATT_ERR_NOT_FOUND otherwise. */
uint8_t PaspcPassValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg);

/* Writes the command to the ringer control point (handle), without
 * response; nothing when the handle is 0 (the peer has none). */
void PaspcPassControl(dmConnId_t connId, uint16_t handle, uint8_t command);

#ifdef __cplusplus
}
#endif

#endif /* PASPC_API_H */

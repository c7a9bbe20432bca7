/*
 * Battery service server profile: measures the battery level (AppHwBattRead)
 * every `count` timer periods of `period` seconds and notifies it to each
 * connection that measures, has enabled the level's CCC and was not sent
 * that level last. One notification is in flight at a time; the next goes
 * out when the stack confirms the previous one.
 *
 * The application forwards DM_CONN_OPEN_IND, ATTS_HANDLE_VALUE_CNF and the
 * profile's timer message to BasProcMsg, starts measuring when the peer
 * enables the CCC (or at connection open) and stops at close. The level is
 * notified on the Battery service's level handle as placed
 * (SvcBattLevelHdl). Connection ids 1 to BAS_NUM_CONN have entries; other
 * ids are ignored.
 *
 * All calls run in the scheduler task.
 */
#ifndef BAS_API_H
#define BAS_API_H

#include "att_api.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BAS_NUM_CONN 8

/* An unknown level (nothing measured, or nothing sent yet). */
#define BAS_LEVEL_NONE 0xFF

typedef struct
{
    wsfTimerTicks_t period; /* timer period, seconds */
    uint16_t count;         /* timer periods per measurement */
    uint8_t threshold;      /* kept, not used */
} basCfg_t;

/* The handler the timer's message goes to, and the configuration (copied). */
void BasInit(wsfHandlerId_t handlerId, basCfg_t *pCfg);

/* connId measures from now on, its CCC at battCccIdx of the application's
 * CCC table; the first measuring connection starts the timer, whose
 * message has the event timerEvt. */
void BasMeasBattStart(dmConnId_t connId, uint8_t timerEvt, uint8_t battCccIdx);

/* connId stops measuring; the timer stops with the last one. */
void BasMeasBattStop(dmConnId_t connId);

/* DM_CONN_OPEN_IND, ATTS_HANDLE_VALUE_CNF (an attEvt_t) and the timer's
 * message; others are ignored. */
void BasProcMsg(wsfMsgHdr_t *pMsg);

/* Notifies level on the level handle when connId's CCC at idx is enabled. */
void BasSendBattLevel(dmConnId_t connId, uint8_t idx, uint8_t level);

/* Read callback of the Battery service: the level read now. */
uint8_t BasReadCback(dmConnId_t connId, uint16_t handle, uint8_t operation, uint16_t offset,
                     attsAttr_t *pAttr);

/* The profile as at power-on (test fixture). */
void BasResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* BAS_API_H */

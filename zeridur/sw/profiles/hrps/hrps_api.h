/*
 * Heart rate sensor server profile: every `period` ms it reads the
 * simulated heart rate (AppHwHrmRead) and notifies the measurement to each
 * connection that measures and has enabled the measurement's CCC, one
 * notification in flight at a time (the next goes out at the stack's
 * confirmation of the previous one); the energy expended counts the
 * periods. The control point's "reset energy expended" (1) sets it to 0.
 *
 * The application forwards DM_CONN_OPEN_IND, ATTS_HANDLE_VALUE_CNF and the
 * profile's timer message to HrpsProcMsg and registers HrpsWriteCback as
 * the Heart Rate service's write callback. Connection ids 1 to
 * HRPS_NUM_CONN have entries; other ids are ignored.
 *
 * All calls run in the scheduler task.
 */
#ifndef HRPS_API_H
#define HRPS_API_H

#include "att_api.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HRPS_NUM_CONN 8

/* Flags of the measurement. */
#define CH_HRM_FLAGS_VALUE_16BIT 0x01 /* heart rate as 2 bytes */
#define CH_HRM_FLAGS_ENERGY_EXP 0x08  /* energy expended present */
#define CH_HRM_FLAGS_RR_INTERVAL 0x10 /* RR intervals present */

/* Control point values, and its error for any other. */
#define CH_HRCP_RESET_ENERGY_EXP 0x01
#define HRPS_ERR_CP_NOT_SUP 0x80

typedef struct
{
    wsfTimerTicks_t period; /* measurement period, ms */
} hrpsCfg_t;

/* The handler the timer's message goes to, and the period (copied). */
void HrpsInit(wsfHandlerId_t handlerId, hrpsCfg_t *pCfg);

/* connId measures from now on, its CCC at hrmCccIdx of the application's
 * CCC table; the first measuring connection starts the timer, whose
 * message has the event timerEvt. */
void HrpsMeasStart(dmConnId_t connId, uint8_t timerEvt, uint8_t hrmCccIdx);

/* connId stops measuring; the timer stops with the last one. */
void HrpsMeasStop(dmConnId_t connId);

/* DM_CONN_OPEN_IND, ATTS_HANDLE_VALUE_CNF (an attEvt_t) and the timer's
 * message; others are ignored. */
void HrpsProcMsg(wsfMsgHdr_t *pMsg);

/* The flags of the next measurements (CH_HRM_FLAGS_...). */
void HrpsSetFlags(uint8_t flags);

/* Write callback of the Heart Rate service (the control point). */
uint8_t HrpsWriteCback(dmConnId_t connId, uint16_t handle, uint8_t operation, uint16_t offset,
                       uint16_t len, uint8_t *pValue, attsAttr_t *pAttr);

/* The profile as at power-on (test fixture). */
void HrpsResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* HRPS_API_H */

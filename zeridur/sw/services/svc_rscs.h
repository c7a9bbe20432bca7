/*
 * The Running Speed and Cadence service, handles 0x4A0 to 0x4A7: the
 * feature (set by the running speed profile), the measurement (notified
 * only) with its CCC, and the sensor location (other, 0). Feature and
 * location are read, and the CCC written, on an encrypted link only.
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_RSCS_H
#define SVC_RSCS_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RSCS_START_HDL 0x04A0
#define RSCS_RSF_HDL 0x04A2        /* RSC Feature */
#define RSCS_RSM_HDL 0x04A4        /* RSC Measurement */
#define RSCS_RSM_CH_CCC_HDL 0x04A5 /* its CCC */
#define RSCS_SL_HDL 0x04A7         /* Sensor Location */
#define RSCS_END_HDL 0x04A7

/* Adds the group to the attribute server, or takes it away. */
void SvcRscsAddGroup(void);
void SvcRscsRemoveGroup(void);

/* The service as at power-on (test fixture). */
void SvcRscsResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_RSCS_H */

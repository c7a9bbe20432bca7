/*
 * The Heart Rate service, handles 0x20 to 0x27: the heart rate measurement
 * (notified only, never read) with its CCC, the body sensor location
 * (chest, 2) and the control point, whose writes go to the write callback.
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_HRS_H
#define SVC_HRS_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HRS_START_HDL 0x0020
#define HRS_HRM_HDL 0x0022        /* Heart Rate Measurement */
#define HRS_HRM_CH_CCC_HDL 0x0023 /* its CCC */
#define HRS_SL_HDL 0x0025         /* Body Sensor Location */
#define HRS_CP_HDL 0x0027         /* Heart Rate Control Point */
#define HRS_END_HDL 0x0027

/* Adds the group to the attribute server, or takes it away. */
void SvcHrsAddGroup(void);
void SvcHrsRemoveGroup(void);

/* The group's read and write callbacks (null: none). */
void SvcHrsCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback);

/* The service as at power-on (test fixture). */
void SvcHrsResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_HRS_H */

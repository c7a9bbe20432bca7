/*
 * Running speed and cadence sensor server profile: the application sets
 * the supported features and the fields of the next measurement, then
 * sends it; a sent measurement starts again from zero.
 *
 * The measurement (on RSCS_RSM_HDL): flags, speed (2 bytes), cadence, then
 * the stride length (2 bytes) when its flag is set and the total distance
 * (4 bytes) when its flag is set, all little-endian. The application checks
 * the CCC before sending.
 *
 * All calls run in the scheduler task.
 */
#ifndef RSCPS_API_H
#define RSCPS_API_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Measurement flag bits. */
#define RSCPS_ISLP_FLAG_INDEX 0 /* instantaneous stride length present */
#define RSCPS_TDP_FLAG_INDEX 1  /* total distance present */
#define RSCPS_WRS_FLAG_INDEX 2  /* walking (0) or running (1) */
#define RSCPS_NUM_FLAGS 3

/* Parameter types of RscpsSetParameter. */
#define RSCPS_SM_PARAM_SPEED 0
#define RSCPS_SM_PARAM_CADENCE 1
#define RSCPS_SM_PARAM_STRIDE_LENGTH 2
#define RSCPS_SM_PARAM_TOTAL_DISTANCE 3
#define RSCPS_SM_PARAM_STATUS 4

/* The RSC Feature value (bits of the features supported). */
void RscpsSetFeatures(uint16_t features);

/* One field of the next measurement: speed, cadence, stride length (sets
 * its flag), total distance (sets its flag), walking or running (the flag
 * set for non-zero, cleared for 0). Other types are ignored. */
void RscpsSetParameter(uint8_t type, uint32_t value);

/* Notifies the measurement to connId, then clears every field. */
void RscpsSendSpeedMeasurement(dmConnId_t connId);

/* The profile as at power-on (test fixture). */
void RscpsResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* RSCPS_API_H */

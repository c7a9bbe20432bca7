/*
 * Simulated sensors of the application framework: a battery level and a
 * heart rate with its RR intervals, for the applications that serve them.
 */
#ifndef APP_HW_H
#define APP_HW_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Start values of the simulated sensors. */
#define APP_HW_BATT_LEVEL_START 100 /* percent */
#define APP_HW_HEART_RATE_START 78  /* beats per minute */

/* RR intervals of one reading. */
#define APP_HW_NUM_RR_INTERVALS 2

/* A heart-rate measurement; the heart-rate profile builds its
 * characteristic value from it. */
typedef struct
{
    uint16_t *pRrInterval; /* RR intervals in 1/1024 s */
    uint8_t numIntervals;
    uint16_t energyExp;
    uint8_t heartRate; /* beats per minute */
    uint8_t flags;
} appHrm_t;

/* Both sensors back at their start values. Called by AppHandlerInit, as a
 * device reset starts them afresh. */
void AppHwInit(void);

/* Writes the battery level (percent) through pLevel. */
void AppHwBattRead(uint8_t *pLevel);

/*
 * Fills a measurement: the heart rate, and two RR intervals of
 * 61440 / heart rate each (0 at a heart rate of 0) in the sensor's own
 * array, which pRrInterval then points at. energyExp and flags are left as
 * the caller set them.
 */
void AppHwHrmRead(appHrm_t *pHrm);

/* Sets the simulated heart rate (beats per minute). */
void AppHwHrmTest(uint8_t heartRate);

/* Sets the simulated battery level (percent). */
void AppHwBattTest(uint8_t level);

/* The sensors as at power-on (test fixture). */
void AppHwResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_HW_H */

/*
 * The fitness sensor: a peripheral that serves Heart Rate, Running Speed
 * and Cadence, Device Information and Battery, and notifies a connected
 * collector of each measurement it has turned on (its CCC written to
 * notify):
 *   heart rate     every 100 ms, from the framework's simulated sensor,
 *                  with the energy expended (one more each measurement);
 *   running speed  at once, then every second, alternating walking and
 *                  running (speed 1, cadence 2, stride 3, distance 4);
 *   battery level  every 30 s.
 * Any other CCC value turns the measurement off; a close stops all three.
 * With a link open, button 1 short raises the simulated heart rate by one,
 * button 2 short lowers it, button 1 long closes the link; without one the
 * peripheral buttons of the framework apply (app_common.h).
 *
 * Entry points, in the order an image calls them: FitHandlerInit from the
 * stack bring-up with the id of FitHandler's slot, FitStart once the stack
 * is up (it resets the device; everything else follows from there).
 */
#ifndef FIT_API_H
#define FIT_API_H

#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The application's own message ids: the heart-rate and battery profiles'
 * timers (handed to them) and the running speed timer. */
#define FIT_HR_TIMER_IND 0xA0
#define FIT_BATT_TIMER_IND 0xA1
#define FIT_RUNNING_TIMER_IND 0xA2

    /* Stores the handler id, installs the configuration records, and
     * initialises the peripheral role and the heart-rate and battery
     * profiles. */
    void FitHandlerInit(wsfHandlerId_t handlerId);

    /* The application's scheduler handler. */
    void FitHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Registers the callbacks and the services, then resets the device. */
    void FitStart(void);

    /* The application as at power-on (test fixture). */
    void FitResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* FIT_API_H */

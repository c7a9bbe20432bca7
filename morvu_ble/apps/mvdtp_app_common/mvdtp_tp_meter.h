/*
 * What the MVDTP client and server applications share: their timer message
 * ids and the throughput meter. The meter counts the payload bytes received
 * and, from the first packet on, traces "throughput : %d Bytes/s\n" once a
 * second with the count of that second (0 once transfers end), for the rest
 * of the run.
 *
 * All calls run in the scheduler task.
 */
#ifndef MVDTP_TP_METER_H
#define MVDTP_TP_METER_H

#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Message ids of the applications' timers. */
#define MVDTP_TIMER_IND 160         /* the MVDTP profile's ACK timer */
#define MVDTP_MEAS_TP_TIMER_IND 161 /* the throughput meter */

    typedef struct
    {
        int gTotalDataBytesRecev; /* bytes since the last line */
        bool_t measTpStarted;     /* the first packet has come */
        wsfTimer_t measTpTimer;
    } mvdtpTpMeter_t;

    /* Nothing counted; the meter's timer addressed to the application's
     * handler with MVDTP_MEAS_TP_TIMER_IND. */
    void MvdtpTpMeterInit(mvdtpTpMeter_t *pMeter, wsfHandlerId_t handlerId);

    /* A payload of len bytes received; the first starts the once-a-second
     * line. */
    void MvdtpTpMeterCount(mvdtpTpMeter_t *pMeter, uint16_t len);

    /* The meter's timer expired (MVDTP_MEAS_TP_TIMER_IND): the line for the
     * second past, and the next second. */
    void MvdtpTpMeterExpired(mvdtpTpMeter_t *pMeter);

#ifdef __cplusplus
}
#endif

#endif /* MVDTP_TP_METER_H */

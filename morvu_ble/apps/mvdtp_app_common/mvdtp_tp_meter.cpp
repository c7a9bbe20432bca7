// The MVDTP applications' throughput meter; see mvdtp_tp_meter.h.
#include "mvdtp_tp_meter.h"

#include "wsf_trace.h"

namespace
{
// The meter's period: each traced count covers one second, so it reads directly as bytes per
// second.
constexpr uint8_t kPeriodSec = 1;
}

extern "C" void MvdtpTpMeterInit(mvdtpTpMeter_t *pMeter, wsfHandlerId_t handlerId)
{
    *pMeter = mvdtpTpMeter_t{};
    pMeter->measTpTimer.handlerId = handlerId;
    pMeter->measTpTimer.msg.event = MVDTP_MEAS_TP_TIMER_IND;
}

extern "C" void MvdtpTpMeterCount(mvdtpTpMeter_t *pMeter, uint16_t len)
{
    pMeter->gTotalDataBytesRecev += len;
    // Only the first payload starts the timer; later ones just add to the count, so the period is
    // not pushed back by every packet.
    if (!pMeter->measTpStarted)
    {
        pMeter->measTpStarted = TRUE;
        WsfTimerStartSec(&pMeter->measTpTimer, kPeriodSec);
    }
}

extern "C" void MvdtpTpMeterExpired(mvdtpTpMeter_t *pMeter)
{
    APP_TRACE_INFO1("throughput : %d Bytes/s\n", pMeter->gTotalDataBytesRecev);
    // Cleared after tracing so each line covers one second; the timer is rearmed unconditionally,
    // so seconds without data trace 0.
    pMeter->gTotalDataBytesRecev = 0;
    WsfTimerStartSec(&pMeter->measTpTimer, kPeriodSec);
}

/*
 * Real-time-clock oscillator selection and stop.
 */
#ifndef MV_HAL_RTC_H
#define MV_HAL_RTC_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C"
{
#endif

    /* true sets, false clears the RTC oscillator select bit. */
    void mv_hal_rtc_osc_select(bool bOscSel);
    /* Stops the RTC oscillator. */
    void mv_hal_rtc_osc_disable(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_RTC_H */

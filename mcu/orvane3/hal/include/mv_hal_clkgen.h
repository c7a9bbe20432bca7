/*
 * Clock generator: system clock, oscillators, high-frequency adjust and the
 * RTC oscillator.
 */
#ifndef MV_HAL_CLKGEN_H
#define MV_HAL_CLKGEN_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ 0u
#define MV_HAL_CLKGEN_CONTROL_XTAL_START 1u
#define MV_HAL_CLKGEN_CONTROL_LFRC_START 2u
#define MV_HAL_CLKGEN_CONTROL_XTAL_STOP 3u
#define MV_HAL_CLKGEN_CONTROL_LFRC_STOP 4u
#define MV_HAL_CLKGEN_CONTROL_SYSCLK_24MHZ 5u
#define MV_HAL_CLKGEN_CONTROL_OSC_REWRITE 6u
#define MV_HAL_CLKGEN_CONTROL_RTC_SEL_LFRC 7u
#define MV_HAL_CLKGEN_CONTROL_HFADJ_ENABLE 8u
#define MV_HAL_CLKGEN_CONTROL_HFADJ_DISABLE 9u

/* High-frequency adjust word written when request 8 gets no argument. */
#define MV_HAL_CLKGEN_HFADJ_DEFAULT 0x0025B801u

typedef struct
{
    uint32_t ui32SysclkFreq;
    uint32_t eRTCOSC;
    bool bXtalFailure;
} mv_hal_clkgen_status_t;

uint32_t mv_hal_clkgen_control(uint32_t request, void *pArgs);
uint32_t mv_hal_clkgen_status_get(mv_hal_clkgen_status_t *pStatus);
void mv_hal_rtc_osc_disable(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_CLKGEN_H */

/*
 * Clock generator: system clock, oscillator stop bits, clock output and the
 * UART clock enables.
 */
#ifndef MV_HAL_CLKGEN_H
#define MV_HAL_CLKGEN_H

#include <stdint.h>

#include "orvane2_regs.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* System clock settings; only 48 MHz is accepted by the select call. */
#define MV_HAL_CLKGEN_SYSCLK_48MHZ 0u
#define MV_HAL_CLKGEN_SYSCLK_24MHZ 1u

/* Oscillator stop bits. */
#define MV_HAL_CLKGEN_OSC_XT 0x1u
#define MV_HAL_CLKGEN_OSC_LFRC 0x2u

/* UART clock field values. */
#define MV_HAL_CLKGEN_UARTEN_DIS ORVANE2_CLKGEN_UARTEN_DIS
#define MV_HAL_CLKGEN_UARTEN_EN ORVANE2_CLKGEN_UARTEN_EN

    void mv_hal_clkgen_sysclk_select(uint32_t ui32ClockSetting);
    uint32_t mv_hal_clkgen_sysclk_get(void);
    void mv_hal_clkgen_osc_start(uint32_t ui32OscFlags);
    void mv_hal_clkgen_osc_stop(uint32_t ui32OscFlags);
    void mv_hal_clkgen_clkout_enable(uint32_t ui32Signal);
    void mv_hal_clkgen_clkout_disable(void);
    void mv_hal_clkgen_uarten_set(uint32_t ui32Module, uint32_t ui32UartEn);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_CLKGEN_H */

/*
 * Instrumentation trace unit: the debug print channel on stimulus port 0 and
 * the other stimulus ports.
 *
 * Every wait on the trace unit is bounded: a port that stays busy (trace
 * stopped by a debugger, trace never enabled) costs the output, never the
 * device.
 */
#ifndef MV_HAL_ITM_H
#define MV_HAL_ITM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_ITM_PORT_COUNT 32u
#define MV_HAL_ITM_SYNC_PORT 23u
#define MV_HAL_ITM_SYNC_WORD 0xF8F8F8F8u

void mv_hal_itm_enable(void);
/* Writes the text byte by byte to stimulus port 0. */
void mv_hal_itm_print(const char *pcString);

void mv_hal_itm_disable(void);
void mv_hal_itm_not_busy(void);
void mv_hal_itm_print_not_busy(void);
void mv_hal_itm_stimulus_not_busy(uint32_t ui32StimReg);
/* Ports above 31 are ignored. */
void mv_hal_itm_stimulus_reg_byte_write(uint32_t ui32StimReg, uint8_t ui8Value);
void mv_hal_itm_stimulus_reg_short_write(uint32_t ui32StimReg, uint16_t ui16Value);
void mv_hal_itm_stimulus_reg_word_write(uint32_t ui32StimReg, uint32_t ui32Value);
void mv_hal_itm_sync_send(void);
/* Set / clear the privilege bit of the port's group of eight. */
void mv_hal_itm_trace_port_enable(uint32_t ui32StimPort);
void mv_hal_itm_trace_port_disable(uint32_t ui32StimPort);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_ITM_H */

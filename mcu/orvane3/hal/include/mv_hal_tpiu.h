/*
 * Trace port interface unit: sends the ITM output as serial-wire output.
 */
#ifndef MV_HAL_TPIU_H
#define MV_HAL_TPIU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

typedef struct
{
    uint32_t ui32BaudRate;     /* 0: the raw settings below */
    uint32_t ui32McuTraceCtrl; /* trace-port control value */
    uint32_t ui32Protocol;
    uint32_t ui32PortWidth; /* 1..32 */
    uint32_t ui32Prescaler;
} mv_hal_tpiu_config_t;

#define MV_HAL_TPIU_BAUD_57600 57600u
#define MV_HAL_TPIU_BAUD_1M 1000000u
#define MV_HAL_TPIU_BAUD_DEFAULT MV_HAL_TPIU_BAUD_1M

/* A port width outside 1..32 leaves the port size register as it is. */
void mv_hal_tpiu_enable(const mv_hal_tpiu_config_t *psConfig);
void mv_hal_tpiu_configure(const mv_hal_tpiu_config_t *psConfig);
void mv_hal_tpiu_disable(void);
void mv_hal_tpiu_clock_enable(void);
void mv_hal_tpiu_clock_disable(void);
void mv_hal_tpiu_port_width_set(uint32_t ui32PortWidth);
uint32_t mv_hal_tpiu_port_width_get(void);
uint32_t mv_hal_tpiu_supported_port_width_get(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_TPIU_H */

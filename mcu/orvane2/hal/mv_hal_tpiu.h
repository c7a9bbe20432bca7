/*
 * Trace port interface unit set-up for the serial-wire output.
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
        uint32_t ui32BaudRate;     /* nonzero: serial-wire output at this rate */
        uint32_t ui32McuTraceCtrl; /* the following four apply when the rate is 0 */
        uint32_t ui32Protocol;
        uint32_t ui32PortWidth; /* 1..32 */
        uint32_t ui32Prescaler;
    } mv_hal_tpiu_config_t;

    void mv_hal_tpiu_enable(const mv_hal_tpiu_config_t *psConfig);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_TPIU_H */

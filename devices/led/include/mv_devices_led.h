/*
 * An LED of a board table: its pad and how it is driven. The board support
 * uses only the pad.
 */
#ifndef MV_DEVICES_LED_H
#define MV_DEVICES_LED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct
    {
        uint32_t ui32GPIONumber;
        uint32_t ui32Polarity;
    } mv_devices_led_t;

#ifdef __cplusplus
}
#endif

#endif /* MV_DEVICES_LED_H */

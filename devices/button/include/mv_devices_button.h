/*
 * Debounced push-buttons.
 *
 * A button is a pad that reads `ui32Polarity` while released. Each tick
 * samples it (the pad's input is enabled only for the sample); a press or a
 * release is accepted after four consecutive samples that differ from the
 * debounced state, and bChanged is set for exactly the tick that accepts it.
 * One sample equal to the debounced state restarts the count. The examples
 * tick every 10 ms, so a change takes 40 ms to be seen.
 *
 * Records are changed only by init and tick, from one context.
 */
#ifndef MV_DEVICES_BUTTON_H
#define MV_DEVICES_BUTTON_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* Consecutive differing samples that change the debounced state. */
#define MV_DEVICES_BUTTON_DEBOUNCE_SAMPLES 4u

    typedef struct
    {
        uint32_t ui32GPIONumber; /* pad */
        uint32_t ui32Polarity;   /* input level while released */
        uint32_t ui32Count;      /* consecutive samples differing from bPressed */
        bool bPressed;           /* debounced state */
        bool bChanged;           /* set for the one tick that changed bPressed */
    } mv_devices_button_t;

/* A released button record for a table. */
#define MV_DEVICES_BUTTON(pad, polarity)                                                           \
    {                                                                                              \
        (pad), (polarity), 0u, false, false                                                        \
    }

    /* Pad to GPIO with its input off; count, bPressed and bChanged cleared. */
    void mv_devices_button_init(mv_devices_button_t *psButton);
    void mv_devices_button_array_init(mv_devices_button_t *psButtons, uint32_t ui32NumButtons);

    /* One debounce step. */
    void mv_devices_button_tick(mv_devices_button_t *psButton);
    void mv_devices_button_array_tick(mv_devices_button_t *psButtons, uint32_t ui32NumButtons);

#ifdef __cplusplus
}
#endif

#endif /* MV_DEVICES_BUTTON_H */
